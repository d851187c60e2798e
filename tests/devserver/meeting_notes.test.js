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

test('meeting notes: chunk faults and the received audio for tests', async (t) => {
  const s = await startTestServices({ VL_DEV_MEETING_CHUNK_FAULT: 'fail', VL_DEV_TEST_HOOKS: '1' });
  t.after(() => s.close());
  const api = s.urls.api;
  const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const start = { format: 'pcm16le/16000/1', attendeeUserIds: [], attendeePermissionIds: [], tagPermissionIds: [], recordingNoticeConfirmed: true };
  const id = (await call(api, 'POST', '/api/meeting-notes', { token: member, body: start })).json.data.id;
  const a = Uint8Array.from([1, 2, 3, 4]);
  const b = Uint8Array.from([5, 6]);
  const c = Uint8Array.from([7, 8]);

  assert.equal((await putChunk(api, member, `/api/meeting-notes/${id}/chunks/0?segment=0`, a)).status, 503);
  await call(api, 'POST', '/api/dev/meeting-notes/chunk-fault', { token: member, body: { mode: 'stall' } });
  const stalled = await Promise.race([
    putChunk(api, member, `/api/meeting-notes/${id}/chunks/0?segment=0`, a).then(() => 'answered'),
    new Promise((resolve) => setTimeout(() => resolve('stalled'), 300)),
  ]);
  assert.equal(stalled, 'stalled');
  await call(api, 'POST', '/api/dev/meeting-notes/chunk-fault', { token: member, body: { mode: '' } });
  await putChunk(api, member, `/api/meeting-notes/${id}/chunks/0?segment=1`, c);
  await putChunk(api, member, `/api/meeting-notes/${id}/chunks/1?segment=0`, b);
  await putChunk(api, member, `/api/meeting-notes/${id}/chunks/0?segment=0`, a);
  const res = await fetch(`${api}/api/dev/meeting-notes/${id}/audio`, { headers: { authorization: `Bearer ${member}` } });
  assert.deepEqual([...new Uint8Array(await res.arrayBuffer())], [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.throws(() => require('../../devserver/src/meeting_note_dev_routes').chunkFaultSetting({ VL_DEV_MEETING_CHUNK_FAULT: 'slow' }));
});
