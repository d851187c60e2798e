'use strict';

const crypto = require('node:crypto');
const { HttpError, sendData, readJson } = require('./http_util');
const { readRaw, parseMultipart } = require('./body_util');
const { iso } = require('./store');
const seed = require('./messenger_seed.json');

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;
// The members' limit for one chat file: 25 MiB.
const MAX_FILE_BYTES = 25 * 1024 * 1024;
const MAX_NOTICE = 2000;
const MAX_REACTIONS_PER_MESSAGE = 50;
const DRAWER_KINDS = new Set(['media', 'file', 'link']);
const FILE_URL_TTL_MS = 10 * MINUTE;
const LINK = /https?:\/\/[^\s<>"]+/i;

// The messenger's REST endpoints beyond the channel list, history and read marks: channel management,
// stickers, files, notices, reactions, the drawer, to-do suggestions and signed file addresses.
function registerMessengerRoutes(router, {
  store, requireSession, channelFor, channelView, emitToMembers, emitToUsers, storedRepeat, endTyping,
}) {
  const secret = crypto.randomBytes(32);
  const files = new Map();
  const suggestions = new Map();
  let nextSuggestionId = 500;
  let nextFileId = 1;
  let nextChannelId = 1;

  const message = (channel, user, fields) => {
    const m = {
      id: String(++store.nextMessageId),
      channelId: channel.id,
      senderId: user === null ? null : String(user.id),
      type: 'text',
      text: null,
      clientMsgId: null,
      createdAt: iso(store.now()),
      reactions: [],
      ...fields,
    };
    return m;
  };

  const publish = (channel, user, m) => {
    channel.messages.push(m);
    const me = user && channel.members.find((x) => x.userId === String(user.id));
    if (me) me.lastReadMessageId = m.id;
    if (user) endTyping(channel.id, String(user.id));
    emitToMembers(channel, 'message:new', m);
    return m;
  };

  const replyOf = (channel, replyToId) => {
    if (typeof replyToId !== 'string') return undefined;
    const quoted = channel.messages.find((x) => x.id === replyToId);
    if (!quoted) return undefined;
    return { id: quoted.id, senderId: quoted.senderId, type: quoted.type, text: quoted.text, fileName: quoted.file?.name ?? null };
  };

  const addFile = (channel, name, mime, data) => {
    const id = `f-${nextFileId++}`;
    files.set(id, { id, channelId: channel.id, name, mime, data });
    return { id, name, mime, size: data.length, hasThumbnail: false };
  };

  const userIdsOf = (body) => {
    if (!Array.isArray(body.memberIds) || body.memberIds.some((x) => typeof x !== 'string' || !/^\d+$/.test(x))) {
      throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    }
    const ids = [...new Set(body.memberIds)];
    for (const id of ids) if (!store.users.has(Number(id))) throw new HttpError(400, 'USER_NOT_FOUND');
    return ids;
  };

  const requireOperator = (channel, user) => {
    const me = channel.members.find((m) => m.userId === String(user.id));
    if (!me || me.role !== 'operator') throw new HttpError(403, 'NOT_OPERATOR');
    return me;
  };

  const requireGroup = (channel) => {
    if (channel.type !== 'group') throw new HttpError(400, 'NOT_A_GROUP');
  };

  // Seeded files, links and suggestions.
  const start = store.now();
  for (const f of seed.files) {
    const channel = store.channels.get(f.channelId);
    const sender = store.users.get(f.senderId);
    if (!channel || !sender) continue;
    const file = addFile(channel, f.name, f.mime, Buffer.from(f.text, 'utf8'));
    channel.messages.push(message(channel, sender, { type: 'file', file, createdAt: iso(start - f.minutesAgo * MINUTE) }));
  }
  for (const l of seed.links) {
    const channel = store.channels.get(l.channelId);
    const sender = store.users.get(l.senderId);
    if (!channel || !sender) continue;
    channel.messages.push(message(channel, sender, { text: l.text, createdAt: iso(start - l.minutesAgo * MINUTE) }));
  }
  for (const channel of store.channels.values()) channel.messages.sort((a, b) => a.createdAt.localeCompare(b.createdAt));
  const day = (offset) => iso(start + offset * DAY).slice(0, 10);
  for (const s of seed.todoSuggestions) {
    const channel = store.channels.get(s.channelId);
    if (!channel) continue;
    const texts = channel.messages.filter((m) => m.type === 'text');
    const id = String(++nextSuggestionId);
    suggestions.set(id, {
      id,
      channelId: channel.id,
      title: s.title,
      dueDate: s.dueInDays === null ? null : day(s.dueInDays),
      dueTime: s.dueTime,
      assigneeUserId: s.assigneeUserId === null ? null : String(s.assigneeUserId),
      sourceMessageIds: s.sourceMessageOffsets.map((i) => texts[i]?.id).filter(Boolean),
      reason: s.reason,
      status: 'pending',
    });
  }
  const analysedUpTo = new Map();

  router.on('POST', /^\/v1\/channels$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const others = userIdsOf(body).filter((id) => id !== String(user.id));
    if (others.length === 0) throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    if (others.length === 1) {
      const pair = [String(user.id), others[0]].sort().join(',');
      const existing = [...store.channels.values()].find(
        (c) => c.type === 'direct' && c.members.map((m) => m.userId).sort().join(',') === pair);
      if (existing) return sendData(ctx.res, { channel: channelView(existing, user) });
    }
    const channel = {
      id: `c-new-${nextChannelId++}`,
      type: others.length === 1 ? 'direct' : 'group',
      name: null,
      notice: null,
      isFrozen: false,
      createdAt: iso(store.now()),
      members: [String(user.id), ...others].map((userId, i) => ({
        userId,
        role: i === 0 && others.length > 1 ? 'operator' : 'member',
        lastReadMessageId: '0',
      })),
      messages: [],
    };
    store.channels.set(channel.id, channel);
    emitToMembers(channel, 'channel:added', { channelId: channel.id });
    sendData(ctx.res, { channel: channelView(channel, user) });
  });

  router.on('PATCH', /^\/v1\/channels\/([^/]+)$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    requireGroup(channel);
    if (typeof body.name !== 'string' || body.name.trim() === '' || body.name.length > 100) {
      throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    }
    channel.name = body.name.trim();
    emitToMembers(channel, 'channel:updated', { channelId: channel.id });
    sendData(ctx.res, { channel: channelView(channel, user) });
  });

  router.on('DELETE', /^\/v1\/channels\/([^/]+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    if (channel.type === 'group') requireOperator(channel, user);
    store.channels.delete(channel.id);
    emitToMembers(channel, 'channel:removed', { channelId: channel.id, reason: 'deleted' });
    sendData(ctx.res, {});
  });

  router.on('DELETE', /^\/v1\/channels\/([^/]+)\/members\/me$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const me = channel.members.find((m) => m.userId === String(user.id));
    channel.members = channel.members.filter((m) => m !== me);
    if (me.role === 'operator' && channel.members.length > 0) channel.members[0].role = 'operator';
    emitToUsers([me.userId], 'channel:removed', { channelId: channel.id, reason: 'left' });
    emitToMembers(channel, 'channel:updated', { channelId: channel.id });
    sendData(ctx.res, {});
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/members$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    requireGroup(channel);
    const added = [];
    for (const id of userIdsOf(body)) {
      if (!channel.members.some((m) => m.userId === id)) {
        channel.members.push({ userId: id, role: 'member', lastReadMessageId: '0' });
        added.push(id);
      }
    }
    emitToUsers(added, 'channel:added', { channelId: channel.id });
    emitToMembers({ members: channel.members.filter((m) => !added.includes(m.userId)) }, 'channel:updated', { channelId: channel.id });
    sendData(ctx.res, { channel: channelView(channel, user) });
  });

  router.on('DELETE', /^\/v1\/channels\/([^/]+)\/members\/(\d+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    requireGroup(channel);
    requireOperator(channel, user);
    if (ctx.params[1] === String(user.id)) throw new HttpError(400, 'CANNOT_KICK_SELF');
    const before = channel.members.length;
    channel.members = channel.members.filter((m) => m.userId !== ctx.params[1]);
    if (channel.members.length === before) throw new HttpError(404, 'MEMBER_NOT_FOUND');
    emitToUsers([ctx.params[1]], 'channel:removed', { channelId: channel.id, reason: 'kicked' });
    emitToMembers(channel, 'channel:updated', { channelId: channel.id });
    sendData(ctx.res, {});
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/operators\/transfer$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const me = requireOperator(channel, user);
    const target = channel.members.find((m) => m.userId === body.userId);
    if (typeof body.userId !== 'string' || !target) throw new HttpError(404, 'MEMBER_NOT_FOUND');
    me.role = 'member';
    target.role = 'operator';
    sendData(ctx.res, {});
  });

  const setFrozen = (frozen) => async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    requireOperator(channel, user);
    channel.isFrozen = frozen;
    sendData(ctx.res, { isFrozen: frozen });
  };
  router.on('PUT', /^\/v1\/channels\/([^/]+)\/freeze$/, setFrozen(true));
  router.on('DELETE', /^\/v1\/channels\/([^/]+)\/freeze$/, setFrozen(false));

  router.on('POST', /^\/v1\/channels\/([^/]+)\/stickers$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const repeat = storedRepeat(channel, user, body.clientMsgId);
    if (repeat) return sendData(ctx.res, { message: repeat });
    if (channel.isFrozen) throw new HttpError(403, 'CHANNEL_FROZEN');
    if (!seed.stickers.includes(body.sticker)) throw new HttpError(400, 'UNKNOWN_STICKER');
    const m = message(channel, user, {
      type: 'sticker',
      text: body.sticker,
      clientMsgId: typeof body.clientMsgId === 'string' ? body.clientMsgId : null,
    });
    const reply = replyOf(channel, body.replyToId);
    if (reply) m.replyTo = reply;
    sendData(ctx.res, { message: publish(channel, user, m) });
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/files$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const form = parseMultipart(ctx.req.headers['content-type'], await readRaw(ctx.req, MAX_FILE_BYTES + 64 * 1024));
    const repeat = storedRepeat(channel, user, form.fields.clientMsgId);
    if (repeat) return sendData(ctx.res, { message: repeat });
    if (channel.isFrozen) throw new HttpError(403, 'CHANNEL_FROZEN');
    const upload = form.files.file;
    if (!upload) throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    if (upload.data.length > MAX_FILE_BYTES) throw new HttpError(413, 'FILE_TOO_LARGE');
    const name = (form.fields.fileName || upload.filename || 'file').replace(/[\\/]/g, '_').slice(0, 200);
    const file = addFile(channel, name, upload.contentType, upload.data);
    const m = message(channel, user, {
      type: 'file',
      file,
      clientMsgId: typeof form.fields.clientMsgId === 'string' ? form.fields.clientMsgId : null,
    });
    sendData(ctx.res, { message: publish(channel, user, m) });
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/notice$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    requireOperator(channel, user);
    if (typeof body.message !== 'string' || body.message.length > MAX_NOTICE) throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    channel.notice = body.message.trim() === '' ? null : body.message;
    const m = message(channel, user, { type: 'admin', text: body.message });
    sendData(ctx.res, { message: publish(channel, user, m) });
  });

  const react = (add) => async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const m = channel.messages.find((x) => x.id === ctx.params[1]);
    if (!m) throw new HttpError(404, 'MESSAGE_NOT_FOUND');
    const emoji = ctx.params[2];
    if (!emoji || emoji.length > 16) throw new HttpError(400, 'INVALID_EMOJI');
    const me = String(user.id);
    let reaction = m.reactions.find((r) => r.emoji === emoji);
    if (add) {
      if (!reaction) {
        if (m.reactions.length >= MAX_REACTIONS_PER_MESSAGE) throw new HttpError(400, 'TOO_MANY_REACTIONS');
        reaction = { emoji, userIds: [] };
        m.reactions.push(reaction);
      }
      if (!reaction.userIds.includes(me)) reaction.userIds.push(me);
    } else if (reaction) {
      reaction.userIds = reaction.userIds.filter((id) => id !== me);
      if (reaction.userIds.length === 0) m.reactions = m.reactions.filter((r) => r !== reaction);
    }
    emitToMembers(channel, 'message:reaction', { channelId: channel.id, messageId: m.id, reactions: m.reactions });
    sendData(ctx.res, { reactions: m.reactions });
  };
  router.on('PUT', /^\/v1\/channels\/([^/]+)\/messages\/(\d+)\/reactions\/([^/]+)$/, react(true));
  router.on('DELETE', /^\/v1\/channels\/([^/]+)\/messages\/(\d+)\/reactions\/([^/]+)$/, react(false));

  router.on('GET', /^\/v1\/channels\/([^/]+)\/drawer$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const kind = ctx.query.get('kind');
    if (!DRAWER_KINDS.has(kind)) throw new HttpError(400, 'INVALID_KIND');
    const limit = Math.min(100, Math.max(1, Number.parseInt(ctx.query.get('limit') ?? '60', 10) || 60));
    const beforeText = ctx.query.get('before');
    if (beforeText !== null && !/^\d+$/.test(beforeText)) throw new HttpError(400, 'INVALID_CURSOR');
    const before = beforeText === null ? null : BigInt(beforeText);
    const matches = (m) => {
      if (kind === 'link') return m.type === 'text' && LINK.test(m.text ?? '');
      if (m.type !== 'file' || !m.file) return false;
      const media = /^(image|video)\//.test(m.file.mime);
      return kind === 'media' ? media : !media;
    };
    // Newest first, older pages by "before".
    const list = channel.messages.filter((m) => matches(m) && (before === null || BigInt(m.id) < before)).reverse();
    sendData(ctx.res, { messages: list.slice(0, limit), hasMore: list.length > limit });
  });

  const suggestionsOf = (channel) => [...suggestions.values()].filter((s) => s.channelId === channel.id && s.status === 'pending');

  router.on('GET', /^\/v1\/channels\/([^/]+)\/todo-suggestions$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    sendData(ctx.res, { suggestions: suggestionsOf(channel) });
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/todo-suggestions$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const newest = channel.messages.at(-1)?.id ?? '0';
    if (analysedUpTo.get(channel.id) === newest) {
      return sendData(ctx.res, { suggestions: [], reason: 'NO_NEW_MESSAGES' });
    }
    analysedUpTo.set(channel.id, newest);
    const created = [];
    const texts = channel.messages.filter((m) => m.type === 'text').slice(-3);
    for (const s of seed.analysisSuggestions) {
      const id = String(++nextSuggestionId);
      const suggestion = {
        id,
        channelId: channel.id,
        title: s.title,
        dueDate: s.dueInDays === null ? null : day(s.dueInDays),
        dueTime: s.dueTime,
        assigneeUserId: String(user.id),
        sourceMessageIds: texts.map((m) => m.id),
        reason: s.reason,
        status: 'pending',
      };
      suggestions.set(id, suggestion);
      created.push(suggestion);
    }
    sendData(ctx.res, { suggestions: created });
  });

  router.on('PATCH', /^\/v1\/todo-suggestions\/(\d+)$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const suggestion = suggestions.get(ctx.params[0]);
    if (!suggestion) throw new HttpError(404, 'SUGGESTION_NOT_FOUND');
    channelFor(user, suggestion.channelId);
    if (body.status !== 'added' && body.status !== 'dismissed') throw new HttpError(400, 'INVALID_STATUS');
    suggestion.status = body.status;
    sendData(ctx.res, { suggestion });
  });

  const signature = (id, expires, variant, download) =>
    crypto.createHmac('sha256', secret).update(`${id}|${expires}|${variant}|${download}`).digest('base64url');

  // A file is reached by its own id or by the id of the message that carries it (as the client does).
  const fileByIdOrMessage = (id) => {
    if (files.has(id)) return files.get(id);
    for (const channel of store.channels.values()) {
      const m = channel.messages.find((x) => x.id === id && x.type === 'file' && x.file);
      if (m) return files.get(m.file.id);
    }
    return undefined;
  };

  router.on('GET', /^\/v1\/files\/([^/]+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const file = fileByIdOrMessage(ctx.params[0]);
    if (!file) throw new HttpError(404, 'FILE_NOT_FOUND');
    channelFor(user, file.channelId);
    const variant = ctx.query.get('variant') === 'thumbnail' ? 'thumbnail' : 'original';
    const download = ctx.query.get('download') === '1' ? '1' : '0';
    const expires = store.now() + FILE_URL_TTL_MS;
    const host = ctx.req.headers.host ?? '127.0.0.1';
    const query = new URLSearchParams({ variant, download, expires: String(expires), sig: signature(file.id, expires, variant, download) });
    sendData(ctx.res, { url: `http://${host}/v1/files/${file.id}/content?${query}`, expiresAt: iso(expires) });
  });

  // The signed address itself: no session, the signature and expiry stand in for it.
  router.on('GET', /^\/v1\/files\/([^/]+)\/content$/, async (ctx) => {
    const file = files.get(ctx.params[0]);
    const q = ctx.query;
    const expires = Number(q.get('expires'));
    const expected = file && signature(file.id, q.get('expires'), q.get('variant'), q.get('download'));
    const given = String(q.get('sig') ?? '');
    if (!file || !expected || given.length !== expected.length ||
        !crypto.timingSafeEqual(Buffer.from(given), Buffer.from(expected))) {
      throw new HttpError(403, 'INVALID_SIGNATURE');
    }
    if (!(expires > store.now())) throw new HttpError(403, 'URL_EXPIRED');
    // Uploaded types are the sender's word: never serve something a browser would run.
    const active = /html|xml|javascript|svg/i.test(file.mime);
    const headers = {
      'Content-Type': active ? 'application/octet-stream' : file.mime,
      'Content-Security-Policy': 'sandbox',
      'Content-Length': file.data.length,
      'X-Content-Type-Options': 'nosniff',
      'Cache-Control': 'private, max-age=60',
    };
    const ascii = file.name.replace(/[^\x20-\x7e]|["\\]/g, '_');
    headers['Content-Disposition'] = `${q.get('download') === '1' || active ? 'attachment' : 'inline'}; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(file.name)}`;
    ctx.res.writeHead(200, headers);
    ctx.res.end(file.data);
  });

  return { files, suggestions };
}

module.exports = { registerMessengerRoutes };
