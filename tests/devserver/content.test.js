'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

async function tokenOf(api, email) {
  const r = await signin(api, email);
  assert.equal(r.status, 200);
  return r.json.auth.accessToken;
}

test('content endpoints of the API service', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const owner = await tokenOf(api, 'owner@velmora.test');
  const member = await tokenOf(api, 'member@velmora.test');
  const get = (path, token = owner) => call(api, 'GET', path, { token });

  await t.test('every content endpoint needs a session', async () => {
    for (const [method, path] of [
      ['GET', '/api/notification'],
      ['GET', '/api/viewer/tables'],
      ['GET', '/api/viewer/data/101'],
      ['GET', '/api/file?category=form&identifier=12'],
      ['GET', '/api/builder/settings/forms'],
      ['PUT', '/api/user/name'],
      ['POST', '/api/profile'],
    ]) {
      const r = await call(api, method, path);
      assert.equal(r.status, 400, `${method} ${path}`);
      assert.equal(r.json.error, 'TOKEN_NOT_FOUND', `${method} ${path}`);
    }
  });

  await t.test('members by standing and roles with their permissions', async () => {
    const pending = await get('/api/auth/pending-users');
    assert.deepEqual(pending.json.data.users.map((u) => u.id), [31, 32]);
    assert.equal(pending.json.data.users[1].phone, null);
    const approved = await get('/api/auth/approved-users');
    const hana = approved.json.data.users.find((u) => u.id === 1);
    assert.equal(hana.isOwner, true);
    assert.equal(hana.isActive, true);
    assert.equal(typeof hana.roleName, 'string');
    const rejected = await get('/api/auth/rejected-users');
    assert.equal(rejected.json.data.users[0].email, 'sora.han@example.test');
    const roles = await get('/api/roles?includeAuth=true');
    assert.deepEqual(roles.json.data.roles[0].permissions, ['user_manage', 'page_manage', 'table_manage']);
    assert.ok(roles.json.data.roles.every((r) => Number.isInteger(r.id) && typeof r.name === 'string'));
  });

  await t.test('the inbox: read marks, deleting read ones, switches, consent and the digest', async () => {
    let r = await get('/api/notification', member);
    assert.equal(r.json.data.unreadCount, 1);
    assert.deepEqual(r.json.data.items[0].payload, { pageId: 'p-sales', rowNum: 2 });
    r = await call(api, 'PUT', '/api/notification/511/read', { token: member });
    assert.equal(r.status, 200);
    r = await call(api, 'PUT', '/api/notification/501/read', { token: member });
    assert.equal(r.status, 404, 'another member\'s notification');
    r = await get('/api/notification', member);
    assert.equal(r.json.data.unreadCount, 0);
    r = await call(api, 'DELETE', '/api/notification/read', { token: member });
    assert.deepEqual(r.json.data, { deleted: 2 });
    r = await get('/api/notification', owner);
    assert.equal(r.json.data.items.length, 13, 'the owner keeps theirs');

    r = await call(api, 'PUT', '/api/notification/prefs', { token: member, body: { app: { collab: false } } });
    assert.equal(r.status, 200);
    r = await get('/api/notification/prefs', member);
    assert.equal(r.json.data.app.collab, false);
    assert.equal(r.json.data.app.billing, true);
    r = await call(api, 'PUT', '/api/notification/prefs', { token: member, body: { app: { collab: 'no' } } });
    assert.equal(r.status, 400);

    r = await get('/api/user/consent/marketing', member);
    assert.equal(r.json.data.agreed, false);
    await call(api, 'PUT', '/api/user/consent/marketing', { token: member, body: { agreed: true, channel: 'mobile' } });
    r = await get('/api/user/consent/marketing', member);
    assert.equal(r.json.data.agreed, true);
    r = await call(api, 'POST', '/api/mail/daily-digest', { token: member });
    assert.equal(r.json.data.queued, true);
  });

  await t.test('pages carry their widgets', async () => {
    const r = await get('/api/builder/layout/p-sales');
    assert.deepEqual(r.json.data.widgets.map((w) => w.id), ['w-sales-grid', 'w-sales-kanban']);
  });

  await t.test('viewer reads: meta, pages of rows, search, sort, filters, groups', async () => {
    let r = await get('/api/viewer/meta/101?widgetId=w-sales-grid');
    assert.equal(r.json.data.group.groupName, 'Sales leads');
    assert.equal(r.json.data.columns.length, 6);
    r = await get('/api/viewer/data/101?offset=1&limit=2');
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [2, 3]);
    assert.equal(r.json.data.totalRows, 5);
    r = await get('/api/viewer/data/101?offset=0&limit=30&search=harbor');
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [2, 4]);
    r = await get('/api/viewer/data/101?offset=0&limit=1&sortCol=3&sortDir=desc');
    assert.equal(r.json.data.rows[0].rowNum, 5);
    const filters = encodeURIComponent(JSON.stringify([{ columnId: 2, operator: '==', value: 'Proposal' }]));
    r = await get(`/api/viewer/data/101?offset=0&limit=30&filters=${filters}`);
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [1, 5]);
    r = await get('/api/viewer/data/101/grouped?groupByCol=2');
    assert.deepEqual(r.json.data.groups.map((g) => [g.groupValue, g.rowCount]), [['Proposal', 2], ['Lead', 1], ['Won', 1], ['Lost', 1]]);
    r = await get('/api/viewer/data/101/grouped/Proposal?groupByCol=2&offset=1&limit=30');
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [5]);
    r = await get('/api/viewer/data/101/subgrid/7?offset=0&limit=30');
    assert.equal(r.json.data.totalRows, 2);
    r = await get('/api/viewer/data/999');
    assert.equal(r.status, 404);
  });

  await t.test('board views: one row, row numbers, kanban, calendar, timeline, latest changes', async () => {
    let r = await get('/api/viewer/data/101/row/3');
    assert.equal(r.json.data.rowNum, 3);
    assert.deepEqual(r.json.data.cells[0], { columnField: 1, cellValue: 'Seoul Bakery Co.' });
    r = await get('/api/viewer/data/101/rowFields');
    assert.deepEqual(r.json.data.rowFields, [1, 2, 3, 4, 5]);
    r = await get(`/api/viewer/data/101/kanban?kanbanColumnField=2&kanbanColumns=${encodeURIComponent('["Won","Lost"]')}`);
    assert.deepEqual(r.json.data.columns.map((c) => c.columnValue), ['Won', 'Lost']);
    assert.deepEqual(r.json.data.cards.map((c) => c.rowField), [3, 4]);
    r = await get('/api/viewer/data/102/calendar?year=2026&month=3&limit=1000&dateColumn=2&gridStart=2026-03-01&gridEnd=2026-04-04');
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [1, 2]);
    r = await get('/api/viewer/data/101/timeline?timelineColumnId=4&startDate=2026-03-01&endDate=2026-03-31&offset=0&limit=30');
    assert.deepEqual(r.json.data.rows.map((x) => x.rowNum), [1, 2, 5]);
    r = await get('/api/viewer/last-update/101?offset=0&limit=2');
    assert.deepEqual(r.json.data.items.map((u) => u.columnName), ['Stage', 'Amount']);
  });

  await t.test('tables, write access and writes', async () => {
    let r = await get('/api/viewer/tables', member);
    assert.deepEqual(r.json.data.groups.map((g) => [g.tableId, g.canWriteData]), [[101, true], [102, true], [103, false], [104, true], [105, true], [106, true], [107, true], [108, false]]);
    r = await get('/api/viewer/groups', member);
    assert.equal(r.json.data.groups.length, 8, 'the older path answers too');
    r = await call(api, 'POST', '/api/viewer/tables/write-access', { token: member, body: { tableIds: [101, 103, 555] } });
    assert.deepEqual(r.json.data, { 101: true, 103: false });
    r = await call(api, 'POST', '/api/viewer/tables/write-access', { token: member, body: { tableIds: Array.from({ length: 201 }, (_, i) => i + 1) } });
    assert.equal(r.status, 400, 'batches hold at most 200 ids');

    r = await call(api, 'POST', '/api/viewer/102/post', {
      token: member,
      body: { targetType: 'rowSettings', createInfo: { cellModelList: [{ columnField: 1, cellValue: 'Minjun Lee' }] } },
    });
    assert.deepEqual(r.json.data, { success: true, field: 3, recalculatedCells: [] });
    r = await call(api, 'POST', '/api/viewer/103/post', { token: member, body: { targetType: 'rowSettings', createInfo: { cellModelList: [] } } });
    assert.equal(r.status, 403);

    const put = { targetType: 'cell', changeType: 'put', targetField: { columnId: 3, rowNum: 2 }, changeInfo: { field: 'cell', cellValue: '5000' }, widgetId: 'w-sales-grid' };
    r = await call(api, 'POST', '/api/viewer/101/changes', { token: member, body: { changes: [put] } });
    assert.equal(r.json.data.success, true);
    assert.deepEqual(r.json.data.recalculatedCells, [{ tableId: 101, columnField: 6, rowField: 2, value: '2500' }]);
    const computed = { ...put, targetField: { columnId: 6, rowNum: 2 } };
    r = await call(api, 'POST', '/api/viewer/101/changes', { token: member, body: { changes: [computed] } });
    assert.deepEqual([r.json.data.success, r.json.data.errorCode], [false, 'COLUMN_AUTOMATED']);
    r = await call(api, 'POST', '/api/viewer/103/changes', { token: member, body: { changes: [] } });
    assert.deepEqual([r.json.data.success, r.json.data.errorCode], [false, 'TABLE_WRITE_DENIED']);
    r = await call(api, 'POST', '/api/viewer/102/changes', {
      token: member,
      body: { changes: [{ targetType: 'rowSettings', changeType: 'delete', targetField: 3, changeInfo: { field: 'rowDeleted' } }] },
    });
    assert.equal(r.json.data.success, true);
    r = await get('/api/viewer/data/102/rowFields');
    assert.deepEqual(r.json.data.rowFields, [1, 2]);
  });

  await t.test('files: groups, a group\'s files and image bytes', async () => {
    let r = await get('/api/file/groups');
    assert.deepEqual(r.json.data.groups.map((g) => [g.category, g.identifier, g.fileCount]), [['form', '12', 3], ['viewer', '101', 1], ['form', '15', 0]]);
    r = await get('/api/file?category=form&identifier=12');
    assert.deepEqual(r.json.data.files.map((f) => f.name), ['receipt-0301.png', 'taxi.PNG', 'summary.pdf']);
    const res = await fetch(`${api}/api/file/image?uri=${encodeURIComponent('files/form/12/taxi.PNG')}`, { headers: { authorization: `Bearer ${owner}` } });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    r = await get(`/api/file/image?uri=${encodeURIComponent('files/form/12/summary.pdf')}`);
    assert.equal(r.status, 404);
  });
});
