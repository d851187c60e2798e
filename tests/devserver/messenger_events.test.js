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

const nextEvent = (socket, name) => new Promise((resolve) => socket.once(name, resolve));

test('messenger: live events when another member acts', async (t) => {
  const s = await startTestServices({ VL_DEV_TEST_HOOKS: '1' });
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

  await t.test('a test acts as another member: message, read mark and typing reach the owner', async () => {
    const arrived = nextEvent(a, 'message:new');
    const sent = await call(m, 'POST', '/v1/test/act', { body: { userId: 2, action: 'message', channelId: 'c-owner-member', text: 'From the member' } });
    assert.equal(sent.status, 200);
    const message = await arrived;
    assert.equal(message.senderId, '2');
    assert.equal(message.text, 'From the member');
    const list = await call(m, 'GET', '/v1/channels/c-owner-member', { token: owner });
    assert.ok(list.json.data.channel.unreadCount >= 1);

    const read = nextEvent(a, 'channel:read');
    await call(m, 'POST', '/v1/test/act', { body: { userId: 2, action: 'read', channelId: 'c-owner-member', messageId: message.id } });
    assert.deepEqual(await read, { channelId: 'c-owner-member', userId: '2', messageId: message.id });

    const typing = nextEvent(a, 'typing');
    await call(m, 'POST', '/v1/test/act', { body: { userId: 2, action: 'typing', channelId: 'c-owner-member' } });
    assert.deepEqual(await typing, { channelId: 'c-owner-member', userIds: ['2'] });

    const stranger = await call(m, 'POST', '/v1/test/act', { body: { userId: 2, action: 'message', channelId: 'c-missing', text: 'x' } });
    assert.equal(stranger.status, 404);
  });

  await t.test('channel changes reach the members they concern, by name', async () => {
    const added = nextEvent(b, 'channel:added');
    const created = await call(m, 'POST', '/v1/channels', { token: owner, body: { memberIds: ['2', '4'] } });
    const id = created.json.data.channel.id;
    assert.deepEqual(await added, { channelId: id });
    // A channel made after the member connected still delivers its messages.
    const message = nextEvent(b, 'message:new');
    await call(m, 'POST', `/v1/channels/${id}/messages`, { token: owner, body: { text: 'Welcome', clientMsgId: 'w-1' } });
    assert.equal((await message).channelId, id);

    const updated = nextEvent(b, 'channel:updated');
    await call(m, 'PATCH', `/v1/channels/${id}`, { token: owner, body: { name: 'Launch' } });
    assert.deepEqual(await updated, { channelId: id });

    const kicked = nextEvent(b, 'channel:removed');
    await call(m, 'DELETE', `/v1/channels/${id}/members/2`, { token: owner });
    assert.deepEqual(await kicked, { channelId: id, reason: 'kicked' });

    const reaction = nextEvent(a, 'message:reaction');
    const general = await call(m, 'GET', '/v1/channels/c-general/messages?limit=1', { token: owner });
    const target = general.json.data.messages[0].id;
    await call(m, 'PUT', `/v1/channels/c-general/messages/${target}/reactions/${encodeURIComponent('👍')}`, { token: member });
    const r = await reaction;
    assert.equal(r.messageId, target);
    assert.deepEqual(r.reactions.find((x) => x.emoji === '👍').userIds, ['2']);

    const removed = nextEvent(a, 'channel:removed');
    await call(m, 'DELETE', `/v1/channels/${id}`, { token: owner });
    assert.deepEqual(await removed, { channelId: id, reason: 'deleted' });
  });

  await t.test('live connections can be dropped as a restart would, or ended on purpose', async () => {
    const closed = nextEvent(a, 'disconnect');
    const dropped = await call(m, 'POST', '/v1/test/drop', { body: { mode: 'transport' } });
    assert.ok(dropped.json.data.dropped >= 1);
    assert.equal(await closed, 'transport close');

    const c = await openSocket(m, owner);
    sockets.push(c);
    const ended = nextEvent(c, 'disconnect');
    await call(m, 'POST', '/v1/test/drop', { body: { mode: 'namespace' } });
    assert.equal(await ended, 'io server disconnect');
  });
});

test('messenger: the test hooks are off unless asked for', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const r = await call(s.urls.messenger, 'POST', '/v1/test/act', { body: { userId: 2, action: 'message', channelId: 'c-owner-member', text: 'x' } });
  assert.equal(r.status, 404);
});
