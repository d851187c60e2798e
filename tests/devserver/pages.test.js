'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');
const { boardTables } = require('../../devserver/src/board_tables');

test('page tree, layouts, favourite and recent pages', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const owner = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
  const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const get = (path, token = owner) => call(api, 'GET', path, { token });
  const put = (token, key, value) => call(api, 'PUT', '/api/user-preference', { token, body: { key, value } });

  await t.test('the tree holds nested, inactive and hidden pages in order', async () => {
    const r = await get('/api/builder/pages?page=1&limit=200&sortBy=order&sortOrder=asc');
    assert.equal(r.status, 200);
    const items = r.json.data.items;
    const byId = Object.fromEntries(items.map((p) => [p.id, p]));
    assert.deepEqual(
      items.map((p) => p.order),
      [...items.map((p) => p.order)].sort((a, b) => a - b),
    );
    assert.equal(byId['p-ops-archive'].parentId, 'p-ops-inventory');
    assert.equal(byId['p-old'].isActive, false);
    assert.equal(byId['p-old-child'].parentId, 'p-old');
    assert.equal(byId['p-drafts'].isVisible, false);
    assert.equal(byId['p-work'].isSelectorBox, true);
    assert.equal(byId['p-home'].isActive, true);
  });

  await t.test('layouts carry widgets of the types the client dispatches on', async () => {
    const r = await get('/api/builder/layout/p-dashboard');
    const types = r.json.data.widgets.map((w) => w.type);
    for (const type of ['gridBoard', 'barChart', 'pieChart', 'textDesign', 'imageDesign', 'tabDesign', 'noteExplorer', 'sidebarDesign']) {
      assert.ok(types.includes(type), type);
    }
    assert.ok(r.json.data.widgets.some((w) => w.dataTableInactive === true));
    const sales = await get('/api/builder/layout/p-sales');
    assert.deepEqual(sales.json.data.widgets.map((w) => w.type), ['gridBoard', 'kanbanBoard']);
    assert.equal((await get('/api/builder/layout/p-work')).status, 404);
    // The dashboard's picture is served to a signed-in member only.
    const uri = r.json.data.widgets.find((w) => w.type === 'imageDesign').properties.fileUri;
    const image = await call(api, 'GET', `/api/file/image?uri=${encodeURIComponent(uri)}`, { token: member });
    assert.equal(image.status, 200);
    assert.equal((await call(api, 'GET', `/api/file/image?uri=${encodeURIComponent(uri)}`)).status, 400);
  });

  await t.test('text widgets give their line under "content", also inside tabs', async () => {
    const tree = (await get('/api/builder/pages?page=1&limit=200&sortBy=order&sortOrder=asc')).json.data.items;
    const texts = [];
    for (const page of tree) {
      const r = await get(`/api/builder/layout/${page.id}`);
      if (r.status !== 200) continue;
      for (const w of r.json.data.widgets) {
        if (w.type === 'textDesign') texts.push([w.id, w.properties]);
        for (const tab of w.type === 'tabDesign' ? w.properties.tabs : [])
          if (tab.widget?.subtype === 'textDesign') texts.push([`${w.id}/${tab.id}`, tab.widget.properties]);
      }
    }
    assert.ok(texts.length >= 2);
    for (const [id, properties] of texts) {
      assert.equal(typeof properties.content, 'string', id);
      assert.notEqual(properties.content.trim(), '', id);
      assert.equal(properties.text, undefined, id);
    }
  });

  await t.test('the dashboard shows every widget set up: charts on real columns, served media, tabs', async () => {
    const r = await get('/api/builder/layout/p-dashboard');
    const widgets = r.json.data.widgets;
    const meta = await get('/api/viewer/meta/101');
    const columnIds = new Set(meta.json.data.columns.map((c) => c.columnId));
    const charts = widgets.filter((w) => /Chart$/.test(w.type));
    assert.deepEqual(charts.map((w) => w.type).sort(), ['barChart', 'cardChart', 'gaugeChart', 'pieChart']);
    for (const chart of charts) {
      const p = chart.properties;
      const ids = [p.labelColumnField, p.singleColumnField, p.columnField, ...(p.valueColumns ?? []).map((v) => v.columnField)]
        .filter((id) => id !== undefined);
      assert.ok(ids.length > 0, `${chart.id} names no column`);
      for (const id of ids) assert.ok(columnIds.has(id), `${chart.id}: column ${id}`);
    }
    for (const type of ['imageDesign', 'videoDesign']) {
      const uri = widgets.find((w) => w.type === type).properties.fileUri;
      const file = await call(api, 'GET', `/api/file/image?uri=${encodeURIComponent(uri)}`, { token: member });
      assert.equal(file.status, 200, type);
    }
    const shortcut = widgets.find((w) => w.type === 'shortcutDesign').properties;
    assert.equal(shortcut.action, 'go');
    assert.equal((await get(`/api/builder/layout/${shortcut.targetId}`)).status, 200);
    const tabs = widgets.find((w) => w.type === 'tabDesign').properties.tabs;
    assert.ok(tabs.length >= 2 && tabs.every((tab) => tab.id && tab.name && tab.widget?.subtype));
    const html = (await get('/api/builder/layout/p-home')).json.data.widgets.find((w) => w.type === 'torvelHtml');
    assert.ok(html.properties.js.includes('vl.rows(101'));
    assert.deepEqual(html.properties.dataAccess.map((a) => a.tableId), [101]);
  });

  await t.test("company home's HTML widget has buttons that open its dialog, ask to confirm and show a toast", async () => {
    const html = (await get('/api/builder/layout/p-home', member)).json.data.widgets.find((w) => w.type === 'torvelHtml');
    const { properties: p } = html;
    const buttons = [...p.html.matchAll(/<button[^>]*\bid='([^']+)'[^>]*>([^<]+)<\/button>/g)].map((m) => m[1]);
    // What each button's click handler calls, as far as the next handler.
    const calls = {};
    for (const part of p.js.split(/document\.getElementById\('/).slice(1)) {
      const [id, rest] = part.split(/'\)\.addEventListener\('click',/);
      if (rest !== undefined) calls[id] = [...rest.matchAll(/\bvl\.(\w+)\(/g)].map((m) => m[1]);
    }
    for (const method of ['openDialog', 'confirm', 'toast']) {
      assert.ok(buttons.some((id) => (calls[id] ?? [])[0] === method), `no button calls vl.${method}: ${JSON.stringify(calls)}`);
    }
    // The dialog it opens is declared, and its widget reads a table the member can open.
    const opened = [...p.js.matchAll(/vl\.openDialog\('([^']+)'\)/g)].map((m) => m[1]);
    assert.ok(opened.length > 0);
    for (const id of opened) {
      const dialog = p.dialogs.find((d) => d.id === id);
      assert.ok(dialog && dialog.widgetId && dialog.title, id);
      assert.match(dialog.id, /^[a-z][a-z0-9-]{0,29}$/);
      const table = await get(`/api/viewer/meta/${dialog.widget.dataTableId}`, member);
      assert.equal(table.status, 200, `${id}: table ${dialog.widget.dataTableId}`);
    }
  });

  await t.test('the roadmap and handbook pages show a timeline, a feed, one-row widgets and a note, all set up', async () => {
    const tree = (await get('/api/builder/pages?page=1&limit=200&sortBy=order&sortOrder=asc')).json.data.items;
    for (const id of ['p-roadmap', 'p-handbook']) assert.ok(tree.some((p) => p.id === id && p.isActive && p.isVisible), id);
    const widgetsOf = async (pageId) => (await get(`/api/builder/layout/${pageId}`, member)).json.data.widgets;
    const columnsOf = async (tableId) => (await get(`/api/viewer/meta/${tableId}`, member)).json.data.columns;
    const roadmap = await widgetsOf('p-roadmap');
    const handbook = await widgetsOf('p-handbook');
    assert.deepEqual(roadmap.map((w) => w.type), ['timelineBoard', 'block', 'feedBoard']);
    assert.deepEqual(handbook.map((w) => w.type), ['noteExtended', 'longTextExtended']);
    // Every column a widget names is a column of its table.
    const named = {
      timelineBoard: (p) => [p.timelineColumnField, p.timelineLabelColumnField],
      feedBoard: (p) => [p.feedRepImageColumnField, p.feedRepInfoColumnField],
      block: (p) => p.columnIds,
      noteExtended: (p) => [p.columnId],
      longTextExtended: (p) => [p.columnId],
    };
    for (const w of [...roadmap, ...handbook]) {
      const ids = new Set((await columnsOf(w.dataTableId)).map((c) => c.columnId));
      const wanted = named[w.type](w.properties);
      assert.ok(wanted.length > 0 && wanted.every((id) => ids.has(id)), `${w.id}: ${wanted}`);
    }

    // The timeline, asked as the client asks: a year either side of today's month.
    const timeline = roadmap[0];
    const today = new Date(s.clock.t);
    const ymd = (d) => d.toISOString().slice(0, 10);
    const from = ymd(new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth() - 12, 1)));
    const to = ymd(new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth() + 13, 0)));
    const column = timeline.properties.timelineColumnField;
    const query = `timelineColumnId=${column}&startDate=${from}&endDate=${to}&offset=0&limit=30`;
    const rows = (await get(`/api/viewer/data/${timeline.dataTableId}/timeline?${query}`, member)).json.data.rows;
    assert.ok(rows.length >= 4);
    const periods = rows.map((r) => r.cells[column].split('~').map((d) => d.trim()));
    assert.ok(periods.some(([start, end = start]) => start <= ymd(today) && ymd(today) <= end), 'a period runs today');
    assert.ok(periods.some(([start, end]) => end !== undefined && start < end), 'a period of several days');

    // The feed's posts have text, and the photos attached to a post are served.
    const feed = roadmap[2];
    const posts = (await get(`/api/viewer/data/${feed.dataTableId}?offset=0&limit=30`, member)).json.data.rows;
    assert.ok(posts.length >= 3 && posts.every((r) => r.cells[feed.properties.feedRepInfoColumnField]));
    let photos = 0;
    for (const post of posts) {
      const identifier = `${feed.properties.feedRepImageColumnField}_${post.rowNum}`;
      const files = (await get(`/api/file?category=${feed.dataTableId}&identifier=${identifier}`, member)).json.data.files;
      for (const f of files) {
        const image = await call(api, 'GET', `/api/file/image?uri=${encodeURIComponent(f.uri)}`, { token: member });
        assert.equal(image.status, 200, f.uri);
        photos++;
      }
    }
    assert.ok(photos >= 2);
    // Row attachments are no file group of their own.
    const groups = (await get('/api/file/groups', member)).json.data.groups;
    assert.ok(!groups.some((g) => g.category === String(feed.dataTableId)));

    // The one-row widgets find their row, and the note cell is a document with a title and blocks.
    for (const w of handbook) {
      const row = (await get(`/api/viewer/data/${w.dataTableId}/row/${w.properties.specificRowId}`, member)).json.data;
      const cell = row.cells.find((c) => c.columnField === w.properties.columnId).cellValue;
      assert.ok(typeof cell === 'string' && cell.trim() !== '', w.id);
      if (w.type !== 'noteExtended') continue;
      const doc = JSON.parse(cell);
      assert.ok(doc.title && Array.isArray(doc.content) && doc.content.length >= 3);
      assert.ok(doc.content.every((block) => typeof block.type === 'string'));
    }
    assert.ok((await get(`/api/viewer/data/${roadmap[1].dataTableId}/rowFields`, member)).json.data.rowFields.length > 0);
  });

  await t.test('favourite and recent pages are stored per member, one key at a time', async () => {
    let r = await get('/api/user-preference', member);
    assert.deepEqual(JSON.parse(r.json.data.preferences.favoritePages), ['p-sales']);
    assert.equal((await put(member, 'favoritePages', JSON.stringify(['p-sales', 'p-dashboard']))).status, 200);
    const recent = JSON.stringify([
      { pageId: 'p-dashboard', viewedAt: '2026-03-01T09:00:00.000' },
      { pageId: 'p-sales', viewedAt: '2026-02-28T17:30:12.345' },
    ]);
    assert.equal((await put(member, 'recentPages', recent)).status, 200);
    r = await get('/api/user-preference', member);
    assert.deepEqual(JSON.parse(r.json.data.preferences.favoritePages), ['p-sales', 'p-dashboard']);
    assert.equal(r.json.data.preferences.recentPages, recent);
    // The owner's lists are their own.
    r = await get('/api/user-preference', owner);
    assert.deepEqual(JSON.parse(r.json.data.preferences.favoritePages), ['p-sales', 'p-notes']);
    assert.equal(r.json.data.preferences.recentPages, undefined);
    // Without a session nothing is read or written.
    assert.equal((await call(api, 'PUT', '/api/user-preference', { body: { key: 'favoritePages', value: '[]' } })).status, 400);
  });
});

test('the launch plan stays around the day the services start', () => {
  // Periods inside the timeline's window of the start's month a year either side, and one running that day.
  for (const start of ['2026-03-01T09:00:00Z', '2028-02-29T23:30:00Z', '2031-12-31T00:00:00Z']) {
    const t = Date.parse(start);
    const day = new Date(t);
    const ymd = (d) => d.toISOString().slice(0, 10);
    const from = ymd(new Date(Date.UTC(day.getUTCFullYear(), day.getUTCMonth() - 12, 1)));
    const to = ymd(new Date(Date.UTC(day.getUTCFullYear(), day.getUTCMonth() + 13, 0)));
    const plan = boardTables(t).find((table) => table.name === 'Launch plan');
    const periods = plan.rows.map((r) => r.cells[2]).filter((p) => p !== null).map((p) => p.split(' ~ '));
    assert.ok(periods.length >= 4, start);
    for (const [first, last = first] of periods) {
      assert.match(first, /^\d{4}-\d{2}-\d{2}$/);
      assert.ok(from <= first && first <= last && last <= to, `${start}: ${first} ~ ${last}`);
    }
    assert.ok(periods.some(([first, last = first]) => first <= ymd(day) && ymd(day) <= last), start);
  }
});
