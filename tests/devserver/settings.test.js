'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

async function tokenOf(api, email) {
  const r = await signin(api, email);
  assert.equal(r.status, 200);
  return r.json.auth.accessToken;
}

test('settings forms, records and roles of the API service', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const owner = await tokenOf(api, 'owner@velmora.test');
  const member = await tokenOf(api, 'member@velmora.test');
  const get = (path, token = owner) => call(api, 'GET', path, { token });
  const history = (entry, formId, token = member) =>
    get(`/api/input-store/settings-form%3A${entry}/history?pageId=settings&widgetType=user-form&formId=${formId}`, token);

  await t.test('every endpoint needs a session', async () => {
    for (const [method, path] of [
      ['GET', '/api/builder/settings/forms'],
      ['GET', '/api/builder/forms/f-emergency'],
      ['POST', '/api/input-store/save'],
      ['DELETE', '/api/input-store/1?tableId=201'],
      ['GET', '/api/roles'],
    ]) {
      const r = await call(api, method, path);
      assert.equal(r.status, 400, `${method} ${path}`);
      assert.equal(r.json.error, 'TOKEN_NOT_FOUND', `${method} ${path}`);
    }
  });

  await t.test('the roles list is refused to members who manage neither users nor permissions', async () => {
    assert.equal((await get('/api/roles?includeAuth=true', member)).status, 403);
    assert.equal((await get('/api/roles?includeAuth=true', member)).json.error, 'PERMISSION_DENIED');
    const r = await get('/api/roles?includeAuth=true');
    assert.equal(r.status, 200);
    assert.deepEqual(r.json.data.roles.map((x) => [x.name, x.isSystem, x.isDefault]), [['Owner', true, false], ['Member', true, true], ['Sales', false, false]]);
    assert.equal((await get('/api/roles')).json.data.roles[0].permissions, undefined, 'permissions only with includeAuth');
  });

  await t.test('a form of every field type, with its visibility rules', async () => {
    let r = await get('/api/builder/settings/forms', member);
    assert.deepEqual(r.json.data.settingsForms.map((f) => [f.id, f.formId]), [[7, 'f-emergency'], [8, 'f-equipment'], [9, 'f-work-profile']]);
    assert.ok(r.json.data.settingsForms.every((f) => f.tableId === undefined), 'table ids stay on the service');
    r = await get('/api/builder/forms/f-work-profile', member);
    const fields = r.json.data.form.fields;
    const types = new Set(fields.map((f) => f.type));
    for (const type of ['text-input', 'number-input', 'checkbox', 'switch', 'radio-button', 'dropdown-single', 'dropdown-multi', 'date-picker', 'date-range-picker', 'image-uploader']) {
      assert.ok(types.has(type), type);
    }
    const operators = new Set(fields.flatMap((f) => (f.visibilityConditions ?? []).map((c) => c.operator)));
    assert.deepEqual([...operators].sort(), ['!=', '==', '>', 'includes']);
    assert.equal((await get('/api/builder/forms/nope', member)).status, 404);
  });

  await t.test('records: save, update, read back in order, delete', async () => {
    let r = await history(7, 'f-emergency');
    assert.deepEqual(r.json.data, { tableId: 201, items: [], totalCount: 0 });
    const save = { pageId: 'settings', widgetId: 'settings-form:7', widgetType: 'user-form', managementCycle: 'none', dataMode: 'individual', fields: [{ fieldName: 'fld-name', value: 'Yuna Lee' }], formId: 'f-emergency' };
    r = await call(api, 'POST', '/api/input-store/save', { token: member, body: save });
    assert.equal(r.json.data.isNewRecord, true);
    const rowNum = r.json.data.rowNum;
    assert.equal(rowNum, 2);
    r = await call(api, 'POST', '/api/input-store/save', { token: member, body: { ...save, rowNum, fields: [{ fieldName: 'fld-phone', value: '010-1' }] } });
    assert.equal(r.json.data.isNewRecord, false);
    r = await history(7, 'f-emergency');
    assert.deepEqual(r.json.data.items[0].fields, { 'fld-name': 'Yuna Lee', 'fld-phone': '010-1' });
    r = await call(api, 'POST', '/api/input-store/save', { token: member, body: { ...save, fields: [{ fieldName: 'fld-unknown', value: 'x' }] } });
    assert.equal(r.status, 400, 'a field the form does not have is refused');
    r = await call(api, 'POST', '/api/input-store/save', { token: member, body: { ...save, fields: [{ fieldName: 'fld-name', value: 3 }] } });
    assert.equal(r.status, 400, 'values travel as text');
    r = await call(api, 'POST', '/api/input-store/save', { token: member, body: { ...save, formId: 'f-equipment' } });
    assert.equal(r.status, 400, 'the form id must match the entry');
    r = await call(api, 'DELETE', '/api/input-store/1?tableId=201&groupId=201', { token: member });
    assert.equal(r.status, 404, "the owner's record is not the member's to delete");
    r = await call(api, 'DELETE', `/api/input-store/${rowNum}?tableId=201&groupId=201`, { token: member });
    assert.deepEqual(r.json.data, { deletedRowNum: rowNum, deletedFields: 2 });
    r = await call(api, 'DELETE', `/api/input-store/${rowNum}?tableId=0&groupId=0`, { token: member });
    assert.equal(r.status, 404);
  });
});
