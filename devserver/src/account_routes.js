'use strict';

// The member's own account: name, phone, e-mail change, password, profile image and account deletion.
// The mailed codes they need are sent and checked by signup_routes.js (store.mailbox): an e-mail change
// uses a 'signup' code for the new address, a deletion a 'withdraw' code. In-process tests read them with
// store.account.lastCode(); a client test in another process reads them from
// GET /api/dev/verification-code?email=..., which exists only when VL_DEV_EXPOSE_CODES=1.

const crypto = require('node:crypto');
const { HttpError, sendData, readJson } = require('./http_util');
const { readMultipart } = require('./api_content_routes');

const MAX_IMAGE_BYTES = 5 * 1024 * 1024;
const MIN_PASSWORD_LENGTH = 8;
const MAX_NAME_LENGTH = 100;
const MAX_PHONE_LENGTH = 30;

function text(body, name) {
  const value = body[name];
  if (typeof value !== 'string' || value.trim() === '') {
    throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" must be a non-empty text`);
  }
  return value;
}

function sameText(a, b) {
  const ha = crypto.createHash('sha256').update(String(a)).digest();
  const hb = crypto.createHash('sha256').update(String(b)).digest();
  return crypto.timingSafeEqual(ha, hb);
}

function imageType(data) {
  if (data.length > 3 && data[0] === 0xff && data[1] === 0xd8 && data[2] === 0xff) return 'image/jpeg';
  if (data.length > 8 && data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return 'image/png';
  return null;
}

function createAccountState(store) {
  return {
    // user id -> { data, contentType, version }
    images: new Map(),
    uploads: [],
    // The code last sent to the address, whatever its purpose.
    lastCode(email) {
      const address = String(email).trim().toLowerCase();
      let newest = null;
      for (const [k, entry] of store.mailbox ?? new Map()) {
        if (k.slice(k.indexOf(':') + 1) === address && (!newest || entry.sentAt >= newest.sentAt)) newest = entry;
      }
      return newest ? newest.code : null;
    },
    hasPassword(user) {
      return store.passwords.get(user.id) !== undefined;
    },
    // The stored picture a profile image address names ("/api/profile/image/<id>", any "?v=" stamp), or
    // undefined: the client's avatars ask for it through the file image path, the Me tab by the address itself.
    imageAt(address) {
      const m = /^\/api\/profile\/image\/(\d+)(?:\?.*)?$/.exec(String(address));
      return m ? this.images.get(Number(m[1])) : undefined;
    },
  };
}

function registerAccountRoutes(router, { store, requireSession, log = () => {}, exposeCodes = process.env.VL_DEV_EXPOSE_CODES === '1' }) {
  store.account ??= createAccountState(store);
  const account = store.account;
  const key = (email) => String(email).trim().toLowerCase();

  const codeKey = (purpose, email) => `${purpose}:${key(email)}`;
  // The code entry of `purpose` that is live for `email`, or null.
  function liveCode(purpose, email) {
    const entry = store.mailbox?.get(codeKey(purpose, email));
    if (!entry || entry.expiresAt < store.now()) return null;
    return entry;
  }

  function checkPassword(user, password) {
    if (!account.hasPassword(user)) throw new HttpError(400, 'PASSWORD_NOT_SET');
    // 400, not 401: a wrong password must not read as an expired session.
    if (typeof password !== 'string' || !store.checkPassword(user, password)) throw new HttpError(400, 'INVALID_PASSWORD');
  }

  router.on('GET', /^\/api\/auth\/social\/identities$/, async (ctx) => {
    const { user } = requireSession(ctx);
    sendData(ctx.res, { hasPassword: account.hasPassword(user), identities: [] });
  });

  router.on('POST', /^\/api\/auth\/withdraw$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const email = text(body, 'email');
    const code = text(body, 'code');
    if (key(email) !== key(user.email)) throw new HttpError(400, 'EMAIL_MISMATCH');
    const entry = liveCode('withdraw', email);
    const otherPurpose = ['signup', 'password-reset', 'reactivate'].some((purpose) => liveCode(purpose, email));
    if (!entry && otherPurpose) throw new HttpError(400, 'EMAIL_CODE_PURPOSE_MISMATCH');
    if (!entry || !entry.verified || !sameText(code, entry.code)) throw new HttpError(400, 'INVALID_VERIFICATION_CODE');
    if (account.hasPassword(user)) checkPassword(user, body.password);
    const actual = user.isOwner ? 'company' : 'personal';
    if (body.expectedType !== actual) throw new HttpError(409, 'WITHDRAW_TYPE_MISMATCH', 'WITHDRAW_TYPE_MISMATCH', { actualType: actual });
    store.mailbox.delete(codeKey('withdraw', email));
    user.status = 'withdrawn';
    user.withdrawnAt = store.now();
    for (const s of store.liveSessionsOf(user.id)) store.endSession(s.id, 'ACCOUNT_WITHDRAWN');
    sendData(ctx.res, { withdrawn: true, type: actual });
  });

  router.on('POST', /^\/api\/user\/verify-password$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    checkPassword(user, body.password);
    sendData(ctx.res, { verified: true });
  });

  router.on('PUT', /^\/api\/user\/password$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const email = typeof body.email === 'string' ? body.email : '';
    if (key(email) !== key(user.email)) throw new HttpError(400, 'EMAIL_MISMATCH');
    checkPassword(user, body.currentPassword);
    const next = body.newPassword;
    if (typeof next !== 'string' || next.length < MIN_PASSWORD_LENGTH) throw new HttpError(400, 'PASSWORD_TOO_SHORT');
    store.passwords.set(user.id, next);
    sendData(ctx.res, { userId: user.id, message: 'Password changed' });
  });

  router.on('PUT', /^\/api\/user\/email$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const email = text(body, 'email').trim();
    const code = text(body, 'code');
    const entry = liveCode('signup', email);
    if (!entry || !entry.verified || !sameText(code, entry.code)) throw new HttpError(400, 'INVALID_VERIFICATION_CODE');
    const holder = store.userByEmail(email);
    if (holder && holder.id !== user.id) throw new HttpError(409, 'EMAIL_ALREADY_EXISTS');
    store.mailbox.delete(codeKey('signup', email));
    user.email = email;
    sendData(ctx.res, { userId: user.id, field: 'email', value: email });
  });

  router.on('PUT', /^\/api\/user\/name$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const name = text(body, 'name').trim();
    if (name.length > MAX_NAME_LENGTH) throw new HttpError(400, 'NAME_TOO_LONG');
    user.name = name;
    sendData(ctx.res, { userId: user.id, field: 'name', value: name });
  });

  router.on('PUT', /^\/api\/user\/phone$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const phone = text(body, 'phone').trim();
    if (phone.length > MAX_PHONE_LENGTH || !/^[0-9+\-() .]+$/.test(phone)) throw new HttpError(400, 'INVALID_PHONE');
    user.phone = phone;
    sendData(ctx.res, { userId: user.id, field: 'phone', value: phone });
  });

  async function saveImage(ctx) {
    const { user } = requireSession(ctx);
    const parts = await readMultipart(ctx.req, MAX_IMAGE_BYTES + 64 * 1024);
    const image = parts.image;
    if (!image || image.filename === undefined) throw new HttpError(400, 'IMAGE_REQUIRED');
    if (image.data.length > MAX_IMAGE_BYTES) throw new HttpError(413, 'PAYLOAD_TOO_LARGE');
    const contentType = imageType(image.data);
    if (!contentType) throw new HttpError(400, 'INVALID_IMAGE');
    const version = (account.images.get(user.id)?.version ?? 0) + 1;
    account.images.set(user.id, { data: image.data, contentType, version });
    account.uploads.push({ method: ctx.req.method, userId: user.id, filename: image.filename, data: image.data });
    user.profileImage = `/api/profile/image/${user.id}?v=${version}`;
    sendData(ctx.res, { userId: user.id, profileImage: user.profileImage });
  }

  router.on('POST', /^\/api\/profile$/, saveImage);
  router.on('PUT', /^\/api\/profile$/, saveImage);

  router.on('DELETE', /^\/api\/profile$/, async (ctx) => {
    const { user } = requireSession(ctx);
    account.images.delete(user.id);
    user.profileImage = null;
    sendData(ctx.res, { userId: user.id, message: 'Profile image deleted' });
  });

  if (exposeCodes) {
    router.on('GET', /^\/api\/dev\/verification-code$/, async (ctx) => {
      const code = account.lastCode(ctx.query.get('email') ?? '');
      if (!code) throw new HttpError(404, 'CODE_NOT_FOUND');
      sendData(ctx.res, { code });
    });
  }

  // Pictures are shown by address, as an image view fetches them: no session needed.
  router.on('GET', /^\/api\/profile\/image\/(\d+)$/, async (ctx) => {
    const image = account.images.get(Number(ctx.params[0]));
    if (!image) throw new HttpError(404, 'IMAGE_NOT_FOUND');
    ctx.res.writeHead(200, {
      'Content-Type': image.contentType,
      'Content-Length': image.data.length,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    ctx.res.end(image.data);
  });
}

module.exports = { registerAccountRoutes };
