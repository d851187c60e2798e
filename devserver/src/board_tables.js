'use strict';

// Larger data tables for the boards: enough rows to page through in 30s, a table grouped by its own
// viewer setting (with rows of no value), and the formulas the changes route recalculates.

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

function boardTables() {
  return [supportTickets(), teamTasks()];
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
