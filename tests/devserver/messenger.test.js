'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin, multipart, requireDev } = require('./helpers');
const { io: connect } = requireDev('socket.io-client');

function openSocket(url, token) {
  const socket = connect(url, { transports: ['websocket'], forceNew: true, reconnection: false, auth: { token } });
  return new Promise((resolve, reject) => {
    socket.once('connect', () => resolve(socket));
    socket.once('connect_error', (err) => {
      socket.close();
      reject(err);
    });
  });
}

function nextEvent(socket, name) {
  return new Promise((resolve) => socket.once(name, resolve));
}

test('messenger: REST channels and the realtime connection', async (t) => {
  const s = await startTestServices();
  const sockets = [];
  t.after(async () => {
    for (const x of sockets) x.close();
    await s.close();
  });
  const owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
  const m = s.urls.messenger;

  await t.test('channels list only the member\'s channels, in the data envelope', async () => {
    const r = await call(m, 'GET', '/v1/channels', { token: owner });
    assert.equal(r.status, 200);
    const ids = r.json.data.channels.map((c) => c.id).sort();
    assert.deepEqual(ids, ['c-general', 'c-owner-member']);
    const general = r.json.data.channels.find((c) => c.id === 'c-general');
    assert.equal(general.myRole, 'operator');
    assert.ok(general.lastMessage && general.unreadCount > 0);
    assert.equal((await call(m, 'GET', '/v1/channels/c-sales', { token: owner })).status, 404);
  });

  await t.test('message pages follow the before and after cursors', async () => {
    const all = (await call(m, 'GET', '/v1/channels/c-general/messages?limit=40', { token: owner })).json.data;
    assert.equal(all.messages.length, 4);
    assert.equal(all.hasMore, false);
    const ids = all.messages.map((x) => x.id);
    const older = (await call(m, 'GET', `/v1/channels/c-general/messages?before=${ids[2]}&limit=1`, { token: owner })).json.data;
    assert.deepEqual(older.messages.map((x) => x.id), [ids[1]]);
    assert.equal(older.hasMore, true);
    const newer = (await call(m, 'GET', `/v1/channels/c-general/messages?after=${ids[0]}&limit=2`, { token: owner })).json.data;
    assert.deepEqual(newer.messages.map((x) => x.id), [ids[1], ids[2]]);
    const bad = await call(m, 'GET', '/v1/channels/c-general/messages?before=abc&limit=2', { token: owner });
    assert.equal(bad.status, 400);
  });

  await t.test('connect is refused with a readable code for a missing, bad or expired token', async () => {
    await assert.rejects(openSocket(m, undefined), { message: 'TOKEN_NOT_FOUND' });
    await assert.rejects(openSocket(m, 'made-up'), { message: 'INVALID_TOKEN' });
    const short = (await signin(s.urls.api, 'busy@velmora.test', { confirmEvictSessionIds: ['seed-busy-web'] })).json.auth.accessToken;
    s.advance(121);
    await assert.rejects(openSocket(m, short), { message: 'ACCESS_TOKEN_EXPIRED' });
    const fresh = await call(m, 'GET', '/v1/channels', { token: short });
    assert.equal(fresh.status, 401);
  });

  await t.test('a sent message is acknowledged and reaches the other members', async () => {
    const ownerToken = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
    const memberToken = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
    const a = await openSocket(m, ownerToken);
    const b = await openSocket(m, memberToken);
    sockets.push(a, b);
    const arrived = nextEvent(b, 'message:new');
    const ack = await a.emitWithAck('message:send', { channelId: 'c-owner-member', clientMsgId: 'cm-1', text: 'Hello there' });
    assert.equal(ack.ok, true);
    assert.equal(ack.message.text, 'Hello there');
    assert.equal(ack.message.clientMsgId, 'cm-1');
    assert.equal(ack.message.senderId, '1');
    const received = await arrived;
    assert.equal(received.id, ack.message.id);

    const refused = await a.emitWithAck('message:send', { channelId: 'c-sales', clientMsgId: 'cm-2', text: 'x' });
    assert.deepEqual(refused, { ok: false, error: 'CHANNEL_NOT_FOUND' });
    const empty = await a.emitWithAck('message:send', { channelId: 'c-owner-member', clientMsgId: 'cm-3', text: '  ' });
    assert.equal(empty.ok, false);

    const typing = nextEvent(b, 'typing');
    a.emit('typing:start', { channelId: 'c-owner-member' });
    assert.deepEqual(await typing, { channelId: 'c-owner-member', userIds: ['1'] });

    const read = nextEvent(a, 'channel:read');
    b.emit('channel:read', { channelId: 'c-owner-member', messageId: ack.message.id });
    assert.deepEqual(await read, { channelId: 'c-owner-member', userId: '2', messageId: ack.message.id });
  });

  await t.test('a socket whose session ends is told and dropped', async () => {
    const r = await signin(s.urls.api, 'owner@velmora.test');
    const socket = await openSocket(m, r.json.auth.accessToken);
    sockets.push(socket);
    const expired = nextEvent(socket, 'auth:expired');
    const dropped = nextEvent(socket, 'disconnect');
    await call(s.urls.api, 'POST', '/api/auth/logout', { token: r.json.auth.accessToken });
    await expired;
    await dropped;
  });
});

// Every "typing" list a socket hears, in order.
function typingLists(socket) {
  const heard = [];
  socket.on('typing', (e) => heard.push(e.userIds));
  return heard;
}

async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 10));
  }
}

test('messenger: a member\'s client message id names one message in a channel', async (t) => {
  const s = await startTestServices();
  const sockets = [];
  t.after(async () => {
    for (const x of sockets) x.close();
    await s.close();
  });
  const m = s.urls.messenger;
  const owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
  const member = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
  const a = await openSocket(m, owner);
  const b = await openSocket(m, member);
  sockets.push(a, b);
  const path = '/v1/channels/c-owner-member';
  const stored = async () => (await call(m, 'GET', `${path}/messages?limit=200`, { token: owner })).json.data.messages;
  const upload = (token, clientMsgId) => {
    const boundary = 'b0undary';
    return fetch(`${m}${path}/files`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': `multipart/form-data; boundary=${boundary}` },
      body: multipart(boundary, [
        { name: 'clientMsgId', data: clientMsgId },
        { name: 'fileName', data: 'a.txt' },
        { name: 'file', filename: 'a.txt', type: 'text/plain', data: Buffer.from('hello') },
      ]),
    }).then(async (r) => (await r.json()).data.message);
  };
  let heard = 0;
  b.on('message:new', () => heard++);

  // A text sent over the socket whose acknowledgement was lost, then again by REST and by the socket.
  const first = (await a.emitWithAck('message:send', { channelId: 'c-owner-member', clientMsgId: 'cm-t', text: 'Once' })).message;
  const byRest = (await call(m, 'POST', `${path}/messages`, { token: owner, body: { text: 'Once', clientMsgId: 'cm-t' } })).json.data.message;
  const bySocket = (await a.emitWithAck('message:send', { channelId: 'c-owner-member', clientMsgId: 'cm-t', text: 'Once' })).message;
  assert.deepEqual(byRest, first);
  assert.deepEqual(bySocket, first);

  const sticker = (token, clientMsgId) =>
    call(m, 'POST', `${path}/stickers`, { token, body: { sticker: 'ok', clientMsgId } }).then((r) => r.json.data.message);
  const s1 = await sticker(owner, 'cm-s');
  assert.deepEqual(await sticker(owner, 'cm-s'), s1);
  const f1 = await upload(owner, 'cm-f');
  assert.deepEqual(await upload(owner, 'cm-f'), f1);

  // The id is the member's own: another member's message under the same id is a message of its own.
  const theirs = await sticker(member, 'cm-s');
  assert.notEqual(theirs.id, s1.id);
  // And a new id is a new message.
  const again = (await call(m, 'POST', `${path}/messages`, { token: owner, body: { text: 'Once', clientMsgId: 'cm-t2' } })).json.data.message;
  assert.notEqual(again.id, first.id);

  const all = await stored();
  const count = (sender, id) => all.filter((x) => x.senderId === sender && x.clientMsgId === id).length;
  assert.deepEqual(['cm-t', 'cm-s', 'cm-f', 'cm-t2'].map((id) => count('1', id)), [1, 1, 1, 1]);
  assert.equal(count('2', 'cm-s'), 1);
  await until(() => heard === 5);
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(heard, 5, 'each stored message is announced once');
});

test('messenger: a member\'s typing ends', async (t) => {
  const s = await startTestServices({ VL_DEV_TEST_HOOKS: '1', VL_DEV_TYPING_TIMEOUT_MS: '400' });
  const sockets = [];
  t.after(async () => {
    for (const x of sockets) x.close();
    await s.close();
  });
  const m = s.urls.messenger;
  const owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
  const member = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
  const a = await openSocket(m, owner);
  sockets.push(a);
  const heard = typingLists(a);
  const channelId = 'c-owner-member';
  const typingAs = async () => {
    const b = await openSocket(m, member);
    sockets.push(b);
    heard.length = 0;
    b.emit('typing:start', { channelId });
    await until(() => heard.length === 1);
    assert.deepEqual(heard[0], ['2']);
    return b;
  };

  await t.test('when the member stops', async () => {
    const b = await typingAs();
    b.emit('typing:start', { channelId }); // a repeated start changes nothing
    b.emit('typing:stop', { channelId });
    await until(() => heard.length === 2);
    assert.deepEqual(heard, [['2'], []]);
  });

  await t.test('when the member sends a message, by socket or REST', async () => {
    const b = await typingAs();
    await b.emitWithAck('message:send', { channelId, clientMsgId: 'ty-1', text: 'Done' });
    await until(() => heard.length === 2);
    assert.deepEqual(heard[1], []);
    b.emit('typing:start', { channelId });
    await until(() => heard.length === 3);
    await call(m, 'POST', `/v1/channels/${channelId}/stickers`, { token: member, body: { sticker: 'ok', clientMsgId: 'ty-2' } });
    await until(() => heard.length === 4);
    assert.deepEqual(heard, [['2'], [], ['2'], []]);
  });

  await t.test('when the member disconnects', async () => {
    const b = await typingAs();
    b.close();
    await until(() => heard.length === 2);
    assert.deepEqual(heard[1], []);
  });

  await t.test('when no new start comes within the time-out, and not while starts keep coming', async () => {
    const b = await typingAs();
    for (let i = 0; i < 4; i++) {
      await new Promise((r) => setTimeout(r, 200));
      b.emit('typing:start', { channelId });
    }
    assert.equal(heard.length, 1, 'still typing');
    await until(() => heard.length === 2, 2000);
    assert.deepEqual(heard[1], []);
  });

  await t.test('the list names everyone typing; the hook plays another member', async () => {
    const act = (body) => call(m, 'POST', '/v1/test/act', { body: { channelId: 'c-general', ...body } });
    heard.length = 0;
    await act({ userId: 2, action: 'typing' });
    await act({ userId: 4, action: 'typing' });
    await act({ userId: 2, action: 'typing', stop: true });
    await until(() => heard.length === 3);
    assert.deepEqual(heard, [['2'], ['2', '4'], ['4']]);
    await until(() => heard.length === 4, 2000);
    assert.deepEqual(heard[3], []);
  });
});
