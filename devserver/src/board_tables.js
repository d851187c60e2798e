'use strict';

// Larger data tables for the boards: enough rows to page through in 30s, a table grouped by its own
// viewer setting (with rows of no value), the formulas the changes route recalculates, and the tables behind
// the roadmap and handbook pages (a timeline, a feed and note documents).

const STATUSES = ['Open', 'Waiting', 'Closed'];
const PEOPLE = ['Hana Kim', 'Minjun Lee', 'Sora Park', 'Jiwoo Choi'];
const TOPICS = ['Login fails', 'Invoice copy', 'Export to CSV', 'Slow search', 'New seat', 'Password reset'];

function pad(n) {
  return String(n).padStart(2, '0');
}

// Tasks under the first three tickets (keys are the tickets' data row ids, 10000 + row number).
function ticketSubRows() {
  const out = {};
  for (let ticket = 1; ticket <= 3; ticket++) {
    out[10000 + ticket] = [];
    for (let i = 1; i <= ticket + 1; i++) {
      out[10000 + ticket].push({ rowNum: i, cells: { 1: `Step ${i} of ticket #${1000 + ticket}`, 2: i === 1 ? 'Done' : 'Doing', 3: PEOPLE[i % PEOPLE.length] } });
    }
  }
  return out;
}

// 75 tickets: three pages of a grid, one of them half full.
function supportTickets() {
  const rows = [];
  for (let i = 1; i <= 75; i++) {
    const hours = (i % 8) + 1;
    rows.push({
      rowNum: i,
      cells: {
        1: `#${1000 + i} ${TOPICS[i % TOPICS.length]}`,
        2: STATUSES[i % STATUSES.length],
        3: hours,
        4: `2026-03-${pad((i % 28) + 1)}`,
        5: PEOPLE[i % PEOPLE.length],
        6: hours * 40,
      },
      ...(i % 25 === 0 ? { setting: { rowState: { locked: true } } } : {}),
    });
  }
  return {
    tableId: 104,
    name: 'Support tickets',
    description: 'Requests from customers, newest last',
    writableByRoles: [1, 2, 3],
    columns: [
      { columnId: 1, columnName: 'Subject', columnType: 1, blockType: 'text_block' },
      { columnId: 2, columnName: 'Status', columnType: 5, blockType: 'single_selection_block', setting: { options: STATUSES } },
      { columnId: 3, columnName: 'Hours', columnType: 2, blockType: 'number_block' },
      { columnId: 4, columnName: 'Opened', columnType: 3, blockType: 'date_block' },
      { columnId: 5, columnName: 'Assignee', columnType: 1, blockType: 'text_block' },
      { columnId: 6, columnName: 'Cost', columnType: 2, blockType: 'number_block', automation: { mode: 'formula', expression: '{3} * 40' } },
    ],
    rows,
    // Each of the first tickets owns a few of the team's tasks, found by the ticket's data row id.
    viewerSetting: { subGridSharedConfig: { subGridField: 105, showIdColumn: true } },
    subgrids: ticketSubRows(),
    lastUpdates: [{ columnName: 'Status', value: 'Closed', rowNum: 75, minutesAgo: 12 }],
  };
}

// 45 tasks grouped by stage; every seventh has no stage and lands in the empty group.
function teamTasks() {
  const stages = ['Doing', 'Review', 'Done'];
  const rows = [];
  for (let i = 1; i <= 45; i++) {
    rows.push({
      rowNum: i,
      cells: { 1: `Task ${i}`, 2: i % 7 === 0 ? null : stages[i % stages.length], 3: PEOPLE[i % PEOPLE.length] },
    });
  }
  return {
    tableId: 105,
    name: 'Team tasks',
    description: 'What the team works on this sprint',
    writableByRoles: [1, 2, 3],
    viewerSetting: { useRowGrouping: true, rowGroupingColumnField: 2, defaultExpandedGroupValue: 'Doing' },
    columns: [
      { columnId: 1, columnName: 'Task', columnType: 1, blockType: 'text_block' },
      { columnId: 2, columnName: 'Stage', columnType: 5, blockType: 'single_selection_block', setting: { options: stages } },
      { columnId: 3, columnName: 'Owner', columnType: 1, blockType: 'text_block' },
    ],
    rows,
    lastUpdates: [],
  };
}

const DAY = 24 * 60 * 60 * 1000;

// The date `offset` days from the services' start, as a date cell holds it.
function dayFrom(start, offset) {
  return new Date(start + offset * DAY).toISOString().slice(0, 10);
}

// A launch plan for the timeline board. Its periods lie around the day the services start, so they stay
// inside the board's window of a year either side of today however long ago the seed was written.
function launchPlan(start) {
  const plan = [
    ['Beta sign-ups', -40, -12, 'Sora Park', 'Done'],
    ['Pricing page', -14, 3, 'Hana Kim', 'Doing'],
    ['Mobile release', -2, 9, 'Minjun Lee', 'Doing'],
    ['Launch webinar', 12, 12, 'Jiwoo Choi', 'Planned'],
    ['Partner onboarding', 15, 45, 'Hana Kim', 'Planned'],
    ['Press kit', null, null, 'Sora Park', 'Planned'],
    ['Launch retrospective', 50, 50, 'Minjun Lee', 'Planned'],
  ];
  const statuses = ['Planned', 'Doing', 'Done'];
  const rows = plan.map(([name, from, to, owner, status], i) => {
    let period = null;
    if (from !== null) period = from === to ? dayFrom(start, from) : `${dayFrom(start, from)} ~ ${dayFrom(start, to)}`;
    return { rowNum: i + 1, cells: { 1: name, 2: period, 3: owner, 4: status } };
  });
  return {
    tableId: 106,
    name: 'Launch plan',
    description: 'Milestones of the spring product launch',
    writableByRoles: [1, 2, 3],
    columns: [
      { columnId: 1, columnName: 'Milestone', columnType: 1, blockType: 'text_block' },
      { columnId: 2, columnName: 'Period', columnType: 3, blockType: 'period_block' },
      { columnId: 3, columnName: 'Owner', columnType: 1, blockType: 'text_block' },
      { columnId: 4, columnName: 'Status', columnType: 5, blockType: 'single_selection_block', setting: { options: statuses } },
    ],
    rows,
    lastUpdates: [{ columnName: 'Status', value: 'Doing', rowNum: 3, minutesAgo: 25 }],
  };
}

// Posts for the feed board: a text each, and photos attached to some (the files are in the content seed).
function teamUpdates(start) {
  const posts = [
    ['Hana Kim', 'Pricing page draft is up for review. Comments welcome until Thursday.', [], -1],
    ['Minjun Lee', 'Mobile build 3.2 passed the store review. Photos from the device lab attached.', ['device-lab-1.png', 'device-lab-2.png'], -2],
    ['Sora Park', 'Beta sign-ups closed at 1,240 teams. Thanks to everyone who shared the link!', ['beta-board.png'], -5],
    ['Jiwoo Choi', 'Webinar slides are in the shared folder; the run-through is on Monday at 15:00.', [], -6],
  ];
  return {
    tableId: 107,
    name: 'Team updates',
    description: 'Short news from the launch team',
    writableByRoles: [1, 2, 3],
    columns: [
      { columnId: 1, columnName: 'Author', columnType: 1, blockType: 'text_block' },
      { columnId: 2, columnName: 'Update', columnType: 1, blockType: 'long_text_block' },
      { columnId: 3, columnName: 'Photos', columnType: 1, blockType: 'image_block' },
      { columnId: 4, columnName: 'Posted', columnType: 3, blockType: 'date_block' },
    ],
    rows: posts.map(([author, text, photos, offset], i) => ({
      rowNum: i + 1,
      cells: { 1: author, 2: text, 3: photos.length ? JSON.stringify(photos.map((fileName) => ({ fileName }))) : null, 4: dayFrom(start, offset) },
    })),
    lastUpdates: [],
  };
}

// A note document as a note cell holds it: a title and its blocks.
function note(title, blocks) {
  return JSON.stringify({ title, content: blocks });
}
const para = (...spans) => ({ type: 'paragraph', content: spans.map((s) => (typeof s === 'string' ? { type: 'text', text: s, styles: {} } : s)) });
const heading = (level, text) => ({ type: 'heading', props: { level }, content: [{ type: 'text', text, styles: {} }] });
const item = (type, text, props = {}) => ({ type, props, content: [{ type: 'text', text, styles: {} }] });

// The team handbook: each row a note document with a short summary beside it.
function teamHandbook() {
  const onboarding = note('Onboarding checklist', [
    heading(2, 'Your first week'),
    para('Welcome aboard! Work through this list with your buddy; ', { type: 'text', text: 'ask early', styles: { bold: true } }, ', nobody minds.'),
    item('checkListItem', 'Sign in on the desktop and the mobile app', { checked: true }),
    item('checkListItem', 'Join the General and Launch channels', { checked: true }),
    item('checkListItem', 'Book a coffee with your team lead', { checked: false }),
    heading(3, 'Useful links'),
    item('bulletListItem', 'Expense claims: use the form on the Meeting notes page'),
    {
      type: 'paragraph',
      content: [
        { type: 'text', text: 'The full guide is on the ', styles: {} },
        { type: 'link', href: 'https://example.com/handbook/onboarding', content: [{ type: 'text', text: 'handbook site', styles: {} }] },
        { type: 'text', text: '.', styles: {} },
      ],
    },
    { type: 'quote', content: [{ type: 'text', text: 'Small steps every day beat a big push on Friday.', styles: { italic: true } }] },
    // One picture stored on the service (a path) and one from the web; "{web}" becomes the web service's
    // origin once its port is known.
    { type: 'image', props: { url: 'files/viewer/108/2_1/team-desk.png', caption: 'Where the team sits' } },
    { type: 'image', props: { url: '{web}/pictures/office-map.png', caption: 'The office, floor 3' } },
  ]);
  const expenses = note('Expense policy', [
    heading(2, 'What we pay back'),
    item('numberedListItem', 'Taxis after 22:00 and to customer visits'),
    item('numberedListItem', 'Meals on business trips, up to 30,000 won a day'),
    item('numberedListItem', 'Books and courses agreed with your lead'),
    para('Claims older than 60 days are not paid.'),
  ]);
  return {
    tableId: 108,
    name: 'Team handbook',
    description: 'How we work, one document per topic',
    writableByRoles: [1],
    columns: [
      { columnId: 1, columnName: 'Topic', columnType: 1, blockType: 'text_block' },
      { columnId: 2, columnName: 'Document', columnType: 1, blockType: 'note_block' },
      { columnId: 3, columnName: 'Summary', columnType: 1, blockType: 'long_text_block' },
      { columnId: 4, columnName: 'Maintained by', columnType: 1, blockType: 'text_block' },
    ],
    rows: [
      {
        rowNum: 1,
        cells: {
          1: 'Onboarding',
          2: onboarding,
          3: 'Everything a new member needs in the first week:\naccounts, channels, people to meet.',
          4: 'Hana Kim',
        },
      },
      { rowNum: 2, cells: { 1: 'Expenses', 2: expenses, 3: 'What the company pays back, and how to claim it.', 4: 'Minjun Lee' } },
    ],
    lastUpdates: [],
  };
}

function boardTables(start) {
  return [supportTickets(), teamTasks(), launchPlan(start), teamUpdates(start), teamHandbook()];
}

// The formulas of the form "{column} * factor" that read the changed column, computed again for the
// row; each gives one recalculated cell (a value that is not a number gives a null cell).
function recalculate(table, row, changedColumnId) {
  const out = [];
  for (const column of table.columns) {
    const match = /^\{(\d+)\}\s*\*\s*(-?\d+(?:\.\d+)?)$/.exec(column.automation?.expression ?? '');
    if (column.automation?.mode !== 'formula' || !match || Number(match[1]) !== changedColumnId) continue;
    const raw = row.cells[match[1]];
    const value = raw === null || raw === undefined || raw === '' ? NaN : Number(raw) * Number(match[2]);
    row.cells[column.columnId] = Number.isFinite(value) ? value : null;
    if (row.formulaMeta && Number.isFinite(value)) delete row.formulaMeta[column.columnId];
    out.push({ tableId: table.tableId, columnField: column.columnId, rowField: row.rowNum, value: Number.isFinite(value) ? String(value) : null });
  }
  return out;
}

module.exports = { boardTables, recalculate };
