'use strict';

const { Server } = require('socket.io');
const { HttpError, Router, sendData, readJson } = require('./http_util');
const { makeSessionGuard, makeUpdateGate } = require('./api_service');
const { AuthFailure, iso } = require('./store');
const { registerMessengerRoutes } = require('./messenger_routes');

const MAX_TEXT = 10000;

function createMessenger({ store, settings, log }) {
  const router = new Router('messenger', { log });
  const requireSession = makeSessionGuard(store);
  router.use(makeUpdateGate(settings));
  let io = null;

  // Live events go to the members' own rooms, so a member hears of a channel it joined after connecting.
  const memberRooms = (channel, except = null) =>
    channel.members.map((m) => `user:${m.userId}`).filter((room) => room !== except);
  const emitToMembers = (channel, event, data) => {
    const rooms = memberRooms(channel);
    if (io && rooms.length > 0) io.to(rooms).emit(event, data);
  };
  const emitToUsers = (userIds, event, data) => {
    const rooms = userIds.map((id) => `user:${id}`);
    if (io && rooms.length > 0) io.to(rooms).emit(event, data);
  };

  // Who is typing where: channel id -> (user id -> { timer, socketId }). A member's typing ends when the
  // member stops, sends a message, disconnects, or sends no new start within the time-out.
  const typing = new Map();
  const typingTimeoutMs = settings.typingTimeoutMs ?? 6000;

  // Everyone but the member whose typing changed hears the channel's new list.
  function announceTyping(channel, changedUserId) {
    const userIds = [...(typing.get(channel.id)?.keys() ?? [])];
    const rooms = memberRooms(channel, `user:${changedUserId}`);
    if (io && rooms.length > 0) io.to(rooms).emit('typing', { channelId: channel.id, userIds });
  }

  function startTyping(channel, userId, socketId = null) {
    let typers = typing.get(channel.id);
    if (!typers) typing.set(channel.id, (typers = new Map()));
    const known = typers.get(userId);
    if (known) clearTimeout(known.timer);
    const timer = setTimeout(() => endTyping(channel.id, userId), typingTimeoutMs);
    timer.unref?.();
    typers.set(userId, { timer, socketId });
    if (!known) announceTyping(channel, userId);
  }

  function endTyping(channelId, userId) {
    const typers = typing.get(channelId);
    const known = typers?.get(userId);
    if (!known) return;
    clearTimeout(known.timer);
    typers.delete(userId);
    if (typers.size === 0) typing.delete(channelId);
    const channel = store.channels.get(channelId);
    if (channel) announceTyping(channel, userId);
  }

  function endTypingOfSocket(userId, socketId) {
    for (const [channelId, typers] of [...typing]) {
      if (typers.get(userId)?.socketId === socketId) endTyping(channelId, userId);
    }
  }

  // A member's client message id names one message in a channel: a send repeated under it (after a lost
  // acknowledgement, by another route) answers the message already stored instead of storing another.
  function storedRepeat(channel, user, clientMsgId) {
    if (typeof clientMsgId !== 'string' || clientMsgId === '') return null;
    const sender = String(user.id);
    return channel.messages.find((m) => m.senderId === sender && m.clientMsgId === clientMsgId) ?? null;
  }

  function channelFor(user, channelId) {
    const channel = store.channels.get(channelId);
    if (!channel || !channel.members.some((m) => m.userId === String(user.id))) {
      throw new HttpError(404, 'CHANNEL_NOT_FOUND');
    }
    return channel;
  }

  function channelView(channel, user) {
    const me = channel.members.find((m) => m.userId === String(user.id));
    const lastRead = BigInt(me ? me.lastReadMessageId : '0');
    const unreadCount = channel.messages.filter((m) => BigInt(m.id) > lastRead && m.senderId !== String(user.id)).length;
    return {
      id: channel.id,
      type: channel.type,
      name: channel.name,
      notice: channel.notice,
      isFrozen: channel.isFrozen,
      myRole: me ? me.role : 'member',
      members: channel.members.map((m) => ({ ...m })),
      lastMessage: channel.messages.at(-1) ?? null,
      unreadCount,
      createdAt: channel.createdAt,
    };
  }

  function postMessage(channel, user, { text, clientMsgId, replyToId }) {
    const repeat = storedRepeat(channel, user, clientMsgId);
    if (repeat) return repeat;
    if (typeof text !== 'string' || text.trim() === '') throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    if (text.length > MAX_TEXT) throw new HttpError(400, 'MESSAGE_TOO_LONG');
    if (channel.isFrozen) throw new HttpError(403, 'CHANNEL_FROZEN');
    const message = {
      id: String(++store.nextMessageId),
      channelId: channel.id,
      senderId: String(user.id),
      type: 'text',
      text,
      clientMsgId: typeof clientMsgId === 'string' ? clientMsgId : null,
      createdAt: iso(store.now()),
      reactions: [],
    };
    if (typeof replyToId === 'string') {
      const quoted = channel.messages.find((m) => m.id === replyToId);
      if (quoted) message.replyTo = { id: quoted.id, senderId: quoted.senderId, type: quoted.type, text: quoted.text };
    }
    channel.messages.push(message);
    const me = channel.members.find((m) => m.userId === String(user.id));
    if (me) me.lastReadMessageId = message.id;
    endTyping(channel.id, String(user.id));
    emitToMembers(channel, 'message:new', message);
    return message;
  }

  function markRead(channel, user, messageId) {
    const me = channel.members.find((m) => m.userId === String(user.id));
    const id = String(messageId ?? '');
    if (!me || !/^\d+$/.test(id)) throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    if (BigInt(id) > BigInt(me.lastReadMessageId)) me.lastReadMessageId = id;
    emitToMembers(channel, 'channel:read', { channelId: channel.id, userId: me.userId, messageId: me.lastReadMessageId });
    return me.lastReadMessageId;
  }

  router.on('GET', /^\/v1\/channels$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channels = [...store.channels.values()]
      .filter((c) => c.members.some((m) => m.userId === String(user.id)))
      .map((c) => channelView(c, user))
      .sort((a, b) => (b.lastMessage?.createdAt ?? b.createdAt).localeCompare(a.lastMessage?.createdAt ?? a.createdAt));
    sendData(ctx.res, { channels });
  });

  router.on('GET', /^\/v1\/channels\/([^/]+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    sendData(ctx.res, { channel: channelView(channelFor(user, ctx.params[0]), user) });
  });

  router.on('GET', /^\/v1\/channels\/([^/]+)\/messages$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    const limit = Math.min(200, Math.max(1, Number.parseInt(ctx.query.get('limit') ?? '40', 10) || 40));
    const cursor = (name) => {
      const v = ctx.query.get(name);
      if (v === null) return null;
      if (!/^\d+$/.test(v)) throw new HttpError(400, 'INVALID_CURSOR');
      return BigInt(v);
    };
    const before = cursor('before');
    const after = cursor('after');
    let list = channel.messages.filter((m) => (before === null || BigInt(m.id) < before) && (after === null || BigInt(m.id) > after));
    let hasMore = list.length > limit;
    list = after !== null && before === null ? list.slice(0, limit) : list.slice(-limit);
    sendData(ctx.res, { messages: list, hasMore });
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/messages$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    sendData(ctx.res, { message: postMessage(channel, user, body) });
  });

  router.on('POST', /^\/v1\/channels\/([^/]+)\/read$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const channel = channelFor(user, ctx.params[0]);
    sendData(ctx.res, { lastReadMessageId: markRead(channel, user, body.messageId) });
  });

  registerMessengerRoutes(router, {
    store, requireSession, channelFor, channelView, emitToMembers, emitToUsers, storedRepeat, endTyping,
  });

  if (settings.testHooks) {
    // Lets a test play another member: what that member does reaches the others as live events.
    router.on('POST', /^\/v1\/test\/act$/, async (ctx) => {
      const body = await readJson(ctx.req);
      const user = store.users.get(Number(body.userId));
      if (!user) throw new HttpError(404, 'USER_NOT_FOUND');
      const channel = channelFor(user, String(body.channelId ?? ''));
      switch (body.action) {
        case 'message':
          return sendData(ctx.res, { message: postMessage(channel, user, body) });
        case 'read':
          return sendData(ctx.res, { lastReadMessageId: markRead(channel, user, body.messageId) });
        case 'typing':
          if (body.stop) endTyping(channel.id, String(user.id));
          else startTyping(channel, String(user.id));
          return sendData(ctx.res, {});
        default:
          throw new HttpError(400, 'UNKNOWN_ACTION');
      }
    });
    // Drops every live connection as a restart would ("transport"), or ends them on purpose ("namespace").
    router.on('POST', /^\/v1\/test\/drop$/, async (ctx) => {
      const body = await readJson(ctx.req);
      const sockets = io ? [...io.of('/').sockets.values()] : [];
      for (const socket of sockets) {
        if (body.mode === 'namespace') socket.disconnect(true);
        else socket.conn.close();
      }
      sendData(ctx.res, { dropped: sockets.length });
    });
  }
  const server = router.createServer();

  io = new Server(server, { serveClient: false, cors: { origin: false } });
  io.use((socket, next) => {
    if (settings.forceUpdate) return next(new Error('APP_UPDATE_REQUIRED'));
    const token = socket.handshake.auth?.token;
    try {
      if (typeof token !== 'string' || token === '') throw new AuthFailure(400, 'TOKEN_NOT_FOUND');
      const auth = store.authenticateToken(token);
      if (auth.user.consentRequired) throw new AuthFailure(403, 'CONSENT_REQUIRED');
      socket.data.userId = auth.user.id;
      socket.data.sessionId = auth.session.id;
      next();
    } catch (err) {
      // The client reads the code from the connect error's message.
      next(new Error(err instanceof AuthFailure ? err.code : 'INTERNAL'));
    }
  });

  io.on('connection', (socket) => {
    const user = store.users.get(socket.data.userId);
    socket.join(`session:${socket.data.sessionId}`);
    socket.join(`user:${user.id}`);
    const guarded = (handler) => (payload, ack) => {
      try {
        const result = handler(payload && typeof payload === 'object' ? payload : {});
        if (typeof ack === 'function') ack(result);
      } catch (err) {
        if (typeof ack === 'function') ack({ ok: false, error: err instanceof HttpError ? err.code : 'INTERNAL' });
        else if (!(err instanceof HttpError)) log(`[messenger] socket event failure: ${err}`);
      }
    };
    socket.on('message:send', guarded((p) => {
      const channel = channelFor(user, String(p.channelId ?? ''));
      return { ok: true, message: postMessage(channel, user, p) };
    }));
    socket.on('channel:read', guarded((p) => {
      markRead(channelFor(user, String(p.channelId ?? '')), user, p.messageId);
    }));
    socket.on('typing:start', guarded((p) => {
      startTyping(channelFor(user, String(p.channelId ?? '')), String(user.id), socket.id);
    }));
    socket.on('typing:stop', guarded((p) => {
      endTyping(channelFor(user, String(p.channelId ?? '')).id, String(user.id));
    }));
    socket.on('disconnect', () => endTypingOfSocket(String(user.id), socket.id));
  });

  store.onSessionEnded((session) => {
    const room = `session:${session.id}`;
    io.to(room).emit('auth:expired', {});
    io.in(room).disconnectSockets(true);
  });

  return { server, io };
}

module.exports = { createMessenger };
