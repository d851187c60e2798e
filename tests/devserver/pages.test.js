'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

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
