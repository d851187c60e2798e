'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

async function putChunk(api, token, path, bytes) {
  const res = await fetch(api + path, {
    method: 'PUT',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/octet-stream' },
    body: bytes,
  });
  return { status: res.status, json: await res.json() };
}

test('meeting notes: start, chunks, finish, status, list and delete', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const start = { format: 'pcm16le/16000/1', attendeeUserIds: [1], attendeePermissionIds: [3], tagPermissionIds: [], recordingNoticeConfirmed: true };

  await t.test('a recording takes chunks once per segment and number, then transcribes with progress', async () => {
    const id = (await call(api, 'POST', '/api/meeting-notes', { token: member, body: start })).json.data.id;
    assert.equal(typeof id, 'number');
    assert.equal((await call(api, 'POST', '/api/meeting-notes', { token: member, body: start })).json.error, 'RECORDING_IN_PROGRESS');
    const second = new Uint8Array(32000 * 20); // 20 s of audio
    const first = await putChunk(api, member, `/api/meeting-notes/${id}/chunks/1?segment=0`, second);
    assert.deepEqual([first.json.data.received, first.json.data.stopped], [true, false]);
    await putChunk(api, member, `/api/meeting-notes/${id}/chunks/1?segment=0`, second); // a resend
    assert.equal((await putChunk(api, member, `/api/meeting-notes/${id}/chunks/2`, second)).status, 400);
    const finished = await call(api, 'POST', `/api/meeting-notes/${id}/finish`, { token: member });
    assert.equal(finished.json.data.status, 'processing');
    const status = (await call(api, 'GET', `/api/meeting-notes/${id}/status`, { token: member })).json.data;
    assert.deepEqual(status.sttProgress, { done: 0, total: 2, queuePos: 1, etaSec: 2 });
    const late = await putChunk(api, member, `/api/meeting-notes/${id}/chunks/3?segment=0`, second);
    assert.deepEqual([late.json.data.received, late.json.data.stopped], [false, true]);
    s.advance(2);
    const done = (await call(api, 'GET', `/api/meeting-notes/${id}/status`, { token: member })).json.data;
    assert.deepEqual(done, { status: 'done', statusReason: null, sttProgress: null });
  });

  await t.test('the list shows own and attended notes; only the recorder deletes', async () => {
    const items = (await call(api, 'GET', '/api/meeting-notes', { token: member })).json.data.items;
    assert.ok(items.length >= 3);
    for (const item of items) assert.equal(typeof item.createdByUserId, 'number');
    const owners = items.find((x) => x.createdByUserId === 1);
    assert.equal((await call(api, 'DELETE', `/api/meeting-notes/${owners.id}`, { token: member })).status, 403);
    const own = items.find((x) => x.createdByUserId === 2);
    assert.equal((await call(api, 'DELETE', `/api/meeting-notes/${own.id}`, { token: member })).status, 200);
    const gone = await call(api, 'GET', `/api/meeting-notes/${own.id}/status`, { token: member });
    assert.equal(gone.status, 404);
    assert.equal(gone.json.error, 'NOTE_NOT_FOUND');
  });

  await t.test('a recording left open by a member is listed as recording', async () => {
    const busy = (await signin(api, 'busy@velmora.test', { confirmEvictSessionIds: ['seed-busy-web'] })).json.auth.accessToken;
    const items = (await call(api, 'GET', '/api/meeting-notes', { token: busy })).json.data.items;
    assert.ok(items.some((x) => x.status === 'recording' && x.createdByUserId === 4));
  });
});
