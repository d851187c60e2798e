'use strict';

// What the one-row widgets ask of the dev services: the newest row by a system time, a row by number,
// and a missing row.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

test('one-row answers of the API service', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const token = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
  const get = (path) => call(api, 'GET', path, { token });
  const post = (path, body) => call(api, 'POST', path, { token, body });
  const newest = async (field) =>
    (await get(`/api/viewer/data/101?offset=0&limit=1&sortCol=${field}&sortDir=desc`)).json.data.rows[0].rowNum;

  await t.test('seeded rows order by number, edited and added rows come first', async () => {
    assert.equal(await newest('_createdAt'), 5);
    assert.equal(await newest('_updatedAt'), 5);
    const change = { targetType: 'cell', changeType: 'put', targetField: { columnId: 5, rowNum: 2 }, changeInfo: { field: 'cell', cellValue: 'Jiwoo Park' } };
    assert.equal((await post('/api/viewer/101/changes', { changes: [change] })).json.data.success, true);
    assert.equal(await newest('_updatedAt'), 2);
    const added = await post('/api/viewer/101/post', { targetType: 'rowSettings', createInfo: { cellModelList: [{ columnField: 1, cellValue: 'Fabrikam' }] } });
    assert.equal(await newest('_createdAt'), added.json.data.field);
  });

  await t.test('a row by number, and a row that does not exist', async () => {
    const r = await get('/api/viewer/data/101/row/1');
    assert.equal(r.json.data.rowNum, 1);
    assert.equal((await get('/api/viewer/data/101/row/999')).status, 404);
  });
});
