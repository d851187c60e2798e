'use strict';

// The boards' tables of the dev services: paging through a long table, groups with an empty value,
// rows added and deleted, and recalculated cells.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

test('board tables of the API service', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const token = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const get = (path) => call(api, 'GET', path, { token });
  const post = (path, body) => call(api, 'POST', path, { token, body });
  const rowNums = (r) => r.json.data.rows.map((x) => x.rowNum);

  await t.test('a long table pages in thirties', async () => {
    const pages = [];
    for (const offset of [0, 30, 60]) {
      const r = await get(`/api/viewer/data/104?offset=${offset}&limit=30`);
      assert.equal(r.json.data.totalRows, 75);
      pages.push(rowNums(r));
    }
    assert.deepEqual(pages.map((p) => p.length), [30, 30, 15]);
    assert.deepEqual(pages.flat(), Array.from({ length: 75 }, (_, i) => i + 1));
    const r = await get('/api/viewer/data/104?offset=0&limit=30&search=%23101');
    assert.deepEqual(rowNums(r), [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
    const locked = (await get('/api/viewer/data/104?offset=24&limit=1')).json.data.rows[0];
    assert.deepEqual(locked.setting, { rowState: { locked: true } });
  });

  await t.test('a grouped table names its grouping and answers the empty group', async () => {
    let r = await get('/api/viewer/meta/105?widgetId=w1');
    assert.equal(r.json.data.viewerSetting.useRowGrouping, true);
    assert.equal(r.json.data.viewerSetting.rowGroupingColumnField, 2);
    assert.equal(r.json.data.viewerSetting.defaultExpandedGroupValue, 'Doing');
    r = await get('/api/viewer/data/105/grouped?groupByCol=2');
    const groups = Object.fromEntries(r.json.data.groups.map((g) => [g.groupValue, g.rowCount]));
    assert.deepEqual(groups, { Doing: 13, Review: 13, '': 6, Done: 13 });
    assert.equal(r.json.data.totalRows, 45);
    r = await get('/api/viewer/data/105/grouped/?groupByCol=2&offset=0&limit=30');
    assert.deepEqual(rowNums(r), [7, 14, 21, 28, 35, 42]);
    r = await get('/api/viewer/data/105/grouped/Doing?groupByCol=2&offset=10&limit=30');
    assert.equal(r.json.data.rows.length, 3);
  });

  await t.test('the first tickets own tasks in their sub-table', async () => {
    let r = await get('/api/viewer/meta/104');
    assert.equal(r.json.data.viewerSetting.subGridSharedConfig.subGridField, 105);
    r = await get('/api/viewer/data/104/subgrid/10002?offset=0&limit=30');
    assert.equal(r.json.data.totalRows, 3);
    assert.equal(r.json.data.rows[0].cells['1'], 'Step 1 of ticket #1002');
    r = await get('/api/viewer/data/104/subgrid/10040?offset=0&limit=30');
    assert.equal(r.json.data.totalRows, 0);
  });

  await t.test('added rows come last, deleted rows leave, formulas are computed again', async () => {
    let r = await post('/api/viewer/104/post', { targetType: 'rowSettings', createInfo: { cellModelList: [] } });
    assert.deepEqual(r.json.data, { success: true, field: 76, recalculatedCells: [] });
    r = await get('/api/viewer/data/104?offset=60&limit=30');
    assert.equal(r.json.data.totalRows, 76);
    assert.equal(rowNums(r).at(-1), 76);

    const put = (rowNum, columnId, cellValue) => ({ targetType: 'cell', changeType: 'put', targetField: { columnId, rowNum }, changeInfo: { field: 'cell', cellValue } });
    r = await post('/api/viewer/104/changes', { changes: [put(76, 3, '2.5')] });
    assert.deepEqual(r.json.data.recalculatedCells, [{ tableId: 104, columnField: 6, rowField: 76, value: '100' }]);
    r = await post('/api/viewer/104/changes', { changes: [put(76, 3, 'many')] });
    assert.deepEqual(r.json.data.recalculatedCells, [{ tableId: 104, columnField: 6, rowField: 76, value: null }]);
    r = await post('/api/viewer/104/changes', { changes: [put(76, 1, 'New ticket')] });
    assert.deepEqual(r.json.data.recalculatedCells, []);

    r = await post('/api/viewer/104/changes', { changes: [{ targetType: 'rowSettings', changeType: 'delete', targetField: 5, changeInfo: { field: 'rowDeleted' } }] });
    assert.equal(r.json.data.success, true);
    r = await get('/api/viewer/data/104?offset=0&limit=30');
    assert.equal(r.json.data.totalRows, 75);
    assert.ok(!rowNums(r).includes(5));
  });

  await t.test('newest rows by creation time: a number freed by a delete is given again, the id never', async () => {
    const newest = async (limit) => (await get(`/api/viewer/data/104?offset=0&limit=${limit}&sortCol=_createdAt&sortDir=desc`)).json.data.rows;
    const add = (title) => post('/api/viewer/104/post', { targetType: 'rowSettings', createInfo: { cellModelList: [{ columnField: 1, cellValue: title }] } });
    let r = await add('Toner low');
    const first = (await newest(1))[0];
    assert.equal(first.rowNum, r.json.data.field, 'the row made last comes first');
    const del = (rowNum) => ({ targetType: 'rowSettings', changeType: 'delete', targetField: rowNum, changeInfo: { field: 'rowDeleted' } });
    r = await post('/api/viewer/104/changes', { changes: [del(first.rowNum)] });
    assert.equal(r.json.data.success, true);
    r = await add('Printer jam');
    assert.equal(r.json.data.field, first.rowNum, 'the freed number is given again');
    const [made] = await newest(1);
    assert.equal(made.rowNum, first.rowNum);
    assert.ok(made.dataRowId > first.dataRowId, 'a new id above every id held before');
    assert.equal(made.cells['1'], 'Printer jam', 'the values sent with the add');
  });

  await t.test('a sort the service does not name leaves the rows in its own order', async () => {
    const ids = async (query) => (await get(`/api/viewer/data/104?offset=0&limit=5${query}`)).json.data.rows.map((x) => x.dataRowId);
    const own = await ids('');
    assert.deepEqual(await ids('&sortCol=_dataRowId&sortDir=desc'), own);
    assert.deepEqual(await ids('&sortCol=_rowId&sortDir=asc'), own);
  });

  await t.test('a computed value ends the cell\'s cannot-compute state', async () => {
    const put = { targetType: 'cell', changeType: 'put', targetField: { columnId: 3, rowNum: 5 }, changeInfo: { field: 'cell', cellValue: '1000' } };
    let r = await post('/api/viewer/101/changes', { changes: [put] });
    assert.deepEqual(r.json.data.recalculatedCells, [{ tableId: 101, columnField: 6, rowField: 5, value: '500' }]);
    r = await get('/api/viewer/data/101?offset=4&limit=1');
    assert.deepEqual(r.json.data.rows[0].formulaMeta, {});
  });

  await t.test('the onboarding note shows a stored picture and one from the web, both served', async () => {
    const r = await get('/api/viewer/data/108?offset=0&limit=30');
    const pictures = JSON.parse(r.json.data.rows[0].cells['2']).content.filter((b) => b.type === 'image');
    assert.equal(pictures.length, 2);
    const [stored, web] = pictures.map((b) => b.props.url);
    assert.ok(!/^https?:/.test(stored));
    assert.equal((await get(`/api/file/image?uri=${encodeURIComponent(stored)}`)).status, 200);
    assert.ok(web.startsWith(`${s.urls.web}/pictures/`), web);
    const answer = await fetch(web);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'image/png');
  });
});
