'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin, multipart } = require('./helpers');

test('messenger: channel management, messages of every kind and signed files', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const m = s.urls.messenger;
  let owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
  let member = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;

  await t.test('a group is created with the caller as operator, renamed, frozen and handed over', async () => {
    const created = await call(m, 'POST', '/v1/channels', { token: owner, body: { memberIds: ['2', '4'] } });
    assert.equal(created.status, 200);
    const channel = created.json.data.channel;
    assert.equal(channel.type, 'group');
    assert.equal(channel.myRole, 'operator');
    assert.deepEqual(channel.members.map((x) => x.userId), ['1', '2', '4']);
    const path = `/v1/channels/${channel.id}`;
    assert.equal((await call(m, 'PATCH', path, { token: member, body: { name: 'x' } })).status, 200);
    assert.equal((await call(m, 'PUT', `${path}/freeze`, { token: member })).status, 403);
    assert.equal((await call(m, 'PUT', `${path}/freeze`, { token: owner })).status, 200);
    const frozenSend = await call(m, 'POST', `${path}/stickers`, { token: member, body: { sticker: 'ok', clientMsgId: 'c1' } });
    assert.equal(frozenSend.status, 403);
    assert.equal((await call(m, 'DELETE', `${path}/freeze`, { token: owner })).status, 200);
    assert.equal((await call(m, 'POST', `${path}/operators/transfer`, { token: owner, body: { userId: '2' } })).status, 200);
    const after = (await call(m, 'GET', path, { token: member })).json.data.channel;
    assert.equal(after.myRole, 'operator');
    assert.equal(after.name, 'x');
    assert.equal((await call(m, 'DELETE', `${path}/members/4`, { token: member })).status, 200);
    assert.equal((await call(m, 'DELETE', `${path}/members/me`, { token: owner })).status, 200);
    assert.equal((await call(m, 'GET', path, { token: owner })).status, 404);
    const invited = await call(m, 'POST', `${path}/members`, { token: member, body: { memberIds: ['1'] } });
    assert.deepEqual(invited.json.data.channel.members.map((x) => x.userId), ['2', '1']);
    assert.equal((await call(m, 'POST', '/v1/channels', { token: owner, body: { memberIds: [2] } })).status, 400);
  });

  await t.test('a direct channel with the same member is reused', async () => {
    const a = await call(m, 'POST', '/v1/channels', { token: owner, body: { memberIds: ['2'] } });
    assert.equal(a.json.data.channel.id, 'c-owner-member');
  });

  await t.test('stickers quote their reply target; notices set the channel notice', async () => {
    const list = (await call(m, 'GET', '/v1/channels/c-general/messages?limit=40', { token: owner })).json.data.messages;
    const quoted = list.at(-1);
    const sent = await call(m, 'POST', '/v1/channels/c-general/stickers', {
      token: owner, body: { sticker: 'thanks', clientMsgId: 'cm-s', replyToId: quoted.id } });
    assert.equal(sent.json.data.message.type, 'sticker');
    assert.equal(sent.json.data.message.replyTo.id, quoted.id);
    assert.equal((await call(m, 'POST', '/v1/channels/c-general/stickers', { token: owner, body: { sticker: 'nope' } })).status, 400);
    const notice = await call(m, 'POST', '/v1/channels/c-general/notice', { token: owner, body: { message: 'Lunch moved to 13:00' } });
    assert.equal(notice.json.data.message.type, 'admin');
    assert.equal((await call(m, 'GET', '/v1/channels/c-general', { token: owner })).json.data.channel.notice, 'Lunch moved to 13:00');
    assert.equal((await call(m, 'POST', '/v1/channels/c-general/notice', { token: member, body: { message: 'x' } })).status, 403);
  });

  await t.test('reactions are added once per user and removed', async () => {
    const id = (await call(m, 'GET', '/v1/channels/c-general/messages?limit=1', { token: owner })).json.data.messages[0].id;
    const path = `/v1/channels/c-general/messages/${id}/reactions/${encodeURIComponent('👍')}`;
    await call(m, 'PUT', path, { token: owner });
    const twice = await call(m, 'PUT', path, { token: owner });
    assert.deepEqual(twice.json.data.reactions, [{ emoji: '👍', userIds: ['1'] }]);
    const removed = await call(m, 'DELETE', path, { token: owner });
    assert.deepEqual(removed.json.data.reactions, []);
  });

  await t.test('an uploaded file is a file message whose signed address serves its bytes', async () => {
    const boundary = 'b0undary';
    const bytes = Buffer.from([0, 1, 2, 13, 10, 45, 45, 255]);
    const body = multipart(boundary, [
      { name: 'clientMsgId', data: 'cm-f' },
      { name: 'fileName', data: 'photo.png' },
      { name: 'file', filename: 'photo.png', type: 'image/png', data: bytes },
    ]);
    const res = await fetch(`${m}/v1/channels/c-general/files`, {
      method: 'POST',
      headers: { authorization: `Bearer ${owner}`, 'content-type': `multipart/form-data; boundary=${boundary}` },
      body,
    });
    const message = (await res.json()).data.message;
    assert.equal(message.type, 'file');
    assert.equal(message.clientMsgId, 'cm-f');
    assert.deepEqual({ name: message.file.name, mime: message.file.mime, size: message.file.size },
      { name: 'photo.png', mime: 'image/png', size: bytes.length });
    const signed = (await call(m, 'GET', `/v1/files/${message.file.id}?download=1`, { token: owner })).json.data;
    const byMessage = (await call(m, 'GET', `/v1/files/${message.id}?download=1`, { token: owner })).json.data;
    assert.ok(byMessage.url.includes(`/v1/files/${message.file.id}/content`));
    assert.ok(Date.parse(signed.expiresAt) > s.clock.t);
    const content = await fetch(signed.url);
    assert.equal(content.status, 200);
    assert.deepEqual(Buffer.from(await content.arrayBuffer()), bytes);
    assert.match(content.headers.get('content-disposition'), /^attachment/);
    assert.equal((await fetch(signed.url.replace(/sig=[^&]+/, 'sig=forged'))).status, 403);
    s.advance(11 * 60);
    assert.equal((await fetch(signed.url)).status, 403);
    // The access tokens expired with the address.
    owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth.accessToken;
    member = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
    const drawer = (await call(m, 'GET', '/v1/channels/c-general/drawer?kind=media&limit=60', { token: owner })).json.data;
    assert.deepEqual(drawer.messages.map((x) => x.id), [message.id]);
  });

  await t.test('the drawer pages files and links newest first', async () => {
    const files = (await call(m, 'GET', '/v1/channels/c-sales/drawer?kind=file&limit=60', { token: member })).json.data;
    assert.equal(files.messages[0].file.name, 'q3-pipeline.csv');
    const links = (await call(m, 'GET', '/v1/channels/c-sales/drawer?kind=link&limit=60', { token: member })).json.data;
    assert.equal(links.messages.length, 1);
    assert.equal(links.hasMore, false);
    const none = (await call(m, 'GET', `/v1/channels/c-sales/drawer?kind=link&before=${links.messages[0].id}&limit=60`, { token: member })).json.data;
    assert.deepEqual(none.messages, []);
    assert.equal((await call(m, 'GET', '/v1/channels/c-sales/drawer?kind=video', { token: member })).status, 400);
  });

  await t.test('to-do suggestions are listed, analysed once per new message and settled', async () => {
    const listed = (await call(m, 'GET', '/v1/channels/c-general/todo-suggestions', { token: owner })).json.data.suggestions;
    assert.equal(listed.length, 2);
    for (const x of listed) {
      assert.match(x.id, /^\d+$/);
      assert.equal(typeof x.channelId, 'string');
      assert.equal(x.status, 'pending');
    }
    const first = (await call(m, 'POST', '/v1/channels/c-general/todo-suggestions', { token: owner })).json.data;
    assert.equal(first.suggestions.length, 1);
    const again = (await call(m, 'POST', '/v1/channels/c-general/todo-suggestions', { token: owner })).json.data;
    assert.deepEqual(again, { suggestions: [], reason: 'NO_NEW_MESSAGES' });
    const settled = await call(m, 'PATCH', `/v1/todo-suggestions/${listed[0].id}`, { token: owner, body: { status: 'added' } });
    assert.equal(settled.json.data.suggestion.status, 'added');
    const left = (await call(m, 'GET', '/v1/channels/c-general/todo-suggestions', { token: owner })).json.data.suggestions;
    assert.equal(left.length, 2);
    assert.equal((await call(m, 'PATCH', `/v1/todo-suggestions/${listed[1].id}`, { token: owner, body: { status: 'done' } })).status, 400);
  });
});
