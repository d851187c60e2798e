'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

test('tool service: sessions, tools, views, acknowledgement and presses', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const tool = s.urls.tool;
  const token = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
  const open = async () =>
    (await call(tool, 'POST', '/api/embed/session', {
      token, body: { pageId: null, companyId: 'velmora-demo', pieces: { current: 0, limit: -1 }, locale: 'en' } })).json.id;

  await t.test('a session needs a bearer token and the member\'s company', async () => {
    const anonymous = await call(tool, 'POST', '/api/embed/session', { body: { companyId: 'velmora-demo' } });
    assert.equal(anonymous.status, 401);
    assert.equal(anonymous.json.error.code, 'TOKEN_NOT_FOUND');
    const other = await call(tool, 'POST', '/api/embed/session', { token, body: { companyId: 'someone-else' } });
    assert.equal(other.status, 403);
    assert.equal(typeof (await open()), 'string');
  });

  await t.test('an unknown session is 404, so the client opens a new one', async () => {
    const r = await call(tool, 'GET', '/api/sessions/ts-gone/tools', { token });
    assert.equal(r.status, 404);
    assert.equal(r.json.error.code, 'session_not_found');
  });

  await t.test('tools are listed without an envelope and opened with their document', async () => {
    const sid = await open();
    const tools = (await call(tool, 'GET', `/api/sessions/${sid}/tools`, { token })).json.tools;
    assert.deepEqual(tools.map((x) => x.id), ['attendance', 'site-report', 'sales-log', 'wall-board']);
    assert.equal(tools[0].needsAck, true);
    const run = (await call(tool, 'GET', `/api/sessions/${sid}/tools/sales-log/run?theme=dark`, { token })).json;
    assert.equal(run.id, 'sales-log');
    assert.match(run.document, /<button data-action="log">/);
    assert.match(run.document, /background:#111827/);
    // Its buttons post presses with a fresh key and it shows the client's answers.
    assert.match(run.document, /window\.postMessage\(\{ source: 'torvel-tool', type: 'action'/);
    assert.match(run.document, /m\.source !== 'torvel-tool-host'/);
    assert.deepEqual(run.views, [{ id: 'week', kind: 'table' }]);
  });

  await t.test('a press before the acknowledgement is refused with its issue path, then recorded once per key', async () => {
    const sid = await open();
    const pressPath = `/api/sessions/${sid}/tools/attendance/actions/check-in`;
    const fix = { lat: 37.5, lng: 127.0, accuracy: 12 };
    const refused = await call(tool, 'POST', pressPath, { token, body: { key: 'k1', inputs: {}, fix } });
    assert.equal(refused.status, 400);
    assert.deepEqual(refused.json.error.issues, [{ path: 'ack_required' }]);
    assert.equal(refused.json.error.code, 'tool_refused');
    assert.equal((await call(tool, 'POST', `/api/sessions/${sid}/tools/attendance/ack`, { token })).status, 200);
    const noFix = await call(tool, 'POST', pressPath, { token, body: { key: 'k0', inputs: {} } });
    assert.deepEqual(noFix.json.error.issues, [{ path: 'location_required' }]);
    const pressed = await call(tool, 'POST', pressPath, { token, body: { key: 'k1', inputs: {}, fix } });
    assert.equal(pressed.status, 200);
    assert.equal(pressed.json.place.kind, 'fix');
    const repeat = await call(tool, 'POST', pressPath, { token, body: { key: 'k1', inputs: {}, fix } });
    assert.deepEqual(repeat.json, pressed.json);
    const view = (await call(tool, 'POST', `/api/sessions/${sid}/tools/attendance/views/today/query`, { token, body: { offset: 0 } })).json;
    assert.equal(view.viewId, 'today');
    assert.equal(view.rows.length, 1);
  });

  await t.test('a photo press arrives as a multipart form with the body as JSON text', async () => {
    const sid = await open();
    const form = new FormData();
    form.append('body', JSON.stringify({ key: 'p1', inputs: { note: 'gate' } }));
    form.append('photo', new Blob([Buffer.from([0xff, 0xd8, 0xff, 0xd9])], { type: 'image/jpeg' }), 'photo.jpg');
    const res = await fetch(`${tool}/api/sessions/${sid}/tools/site-report/actions/report`, {
      method: 'POST', headers: { authorization: `Bearer ${token}` }, body: form });
    assert.equal(res.status, 200);
    const json = await res.json();
    assert.deepEqual(json.place, { kind: 'none' });
    assert.deepEqual(json.photo, { size: 4 });
    const withoutPhoto = await call(tool, 'POST', `/api/sessions/${sid}/tools/site-report/actions/report`, { token, body: { key: 'p2', inputs: {} } });
    assert.deepEqual(withoutPhoto.json.error.issues, [{ path: 'photo_required' }]);
  });
});
