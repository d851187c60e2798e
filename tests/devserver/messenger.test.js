'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin, requireDev } = require('./helpers');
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
