'use strict';

const crypto = require('node:crypto');
const { HttpError, sendData, readJson } = require('./http_util');
const { AuthFailure } = require('./store');
const survey = require('./signup_survey.json');

const MINUTE = 60 * 1000;
const CODE_TTL_SECONDS = 300;
const RESEND_GAP_MS = MINUTE;
const MAX_WRONG_CODES = 5;
const BLOCK_MS = 30 * MINUTE;
const REACTIVATION_WINDOW_MS = 30 * 24 * 60 * MINUTE;
// 'signup' also serves the member's e-mail change (a code to a new address), 'withdraw' the account deletion.
const PURPOSES = new Set(['signup', 'password-reset', 'reactivate', 'withdraw']);
const COMPANY_ID = /^[a-z0-9-]{3,50}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
// IDs no new workspace may take, besides those in use.
const RESERVED_IDS = new Set(['admin', 'api', 'www', 'taken-team']);
const REQUIRED_CONSENTS = ['terms', 'privacy', 'age14'];

function text(body, name, { optional = false } = {}) {
  const value = body[name];
  if (value === undefined || value === null) {
    if (optional) return undefined;
    throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" is required`);
  }
  if (typeof value !== 'string') throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" must be a text`);
  return value;
}

// Sign-up, joining a team, e-mail codes, password reset and reactivation by code. Codes are never
// mailed: the dev services keep them in store.mailbox, and print them to the log only when
// VL_DEV_SHOW_CODES=1 asks for it (a code is a credential).
function registerSignupRoutes(router, { store, log, env = process.env }) {
  const showCodes = env.VL_DEV_SHOW_CODES === '1';
  const mailbox = new Map(); // `${purpose}:${email}` -> { code, sentAt, expiresAt, wrong, blockedUntil, verified }
  const workspaces = new Map(); // companyId -> { companyId, companyName, adminEmail }
  const joinRequests = [];
  store.mailbox = mailbox;
  store.signupWorkspaces = workspaces;
  store.joinRequests = joinRequests;

  const keyOf = (purpose, email) => `${purpose}:${String(email).trim().toLowerCase()}`;
  const companyExists = (id) => id === store.company.companyId || workspaces.has(id);
  const emailTaken = (email) => {
    const wanted = email.trim().toLowerCase();
    return store.userByEmail(wanted) !== null || [...workspaces.values()].some((w) => w.adminEmail === wanted) ||
      joinRequests.some((r) => r.email === wanted);
  };

  // Checks a typed code against the mailbox; a verified entry also passes without one.
  function checkCode(purpose, email, code, { acceptVerified = false } = {}) {
    const entry = mailbox.get(keyOf(purpose, email));
    const now = store.now();
    if (entry && entry.blockedUntil && entry.blockedUntil > now) throw new HttpError(429, 'EMAIL_BLOCKED');
    if (acceptVerified && entry && entry.verified && entry.expiresAt > now && (code === undefined || code === '')) return entry;
    if (code === undefined || code === '') return null;
    if (!/^\d{6}$/.test(code)) throw new HttpError(400, 'INVALID_CODE_FORMAT');
    if (!entry) throw new HttpError(400, 'VERIFICATION_NOT_FOUND');
    if (entry.expiresAt <= now) throw new HttpError(400, 'CODE_EXPIRED');
    const a = Buffer.from(code);
    const b = Buffer.from(entry.code);
    if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) {
      entry.wrong += 1;
      if (entry.wrong >= MAX_WRONG_CODES) {
        entry.blockedUntil = now + BLOCK_MS;
        throw new HttpError(429, 'EMAIL_BLOCKED');
      }
      throw new HttpError(400, 'CODE_MISMATCH');
    }
    return entry;
  }

  function requireConsents(body) {
    const consents = body.consents;
    if (!consents || typeof consents !== 'object' || Array.isArray(consents)) throw new HttpError(400, 'CONSENT_REQUIRED');
    for (const key of REQUIRED_CONSENTS) if (consents[key] !== true) throw new HttpError(400, 'CONSENT_REQUIRED');
  }

  router.on('POST', /^\/api\/auth\/send-verification-code$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const email = text(body, 'email').trim().toLowerCase();
    const purpose = text(body, 'purpose', { optional: true }) ?? 'signup';
    if (!PURPOSES.has(purpose)) throw new HttpError(400, 'INVALID_PURPOSE');
    if (!EMAIL.test(email)) throw new HttpError(400, 'INVALID_EMAIL');
    if (purpose === 'signup' && emailTaken(email)) throw new HttpError(409, 'EMAIL_ALREADY_EXISTS');
    const user = store.userByEmail(email);
    if (purpose === 'password-reset' && (!user || user.status === 'withdrawn')) throw new HttpError(404, 'USER_NOT_FOUND');
    if (purpose === 'reactivate' && (!user || user.status !== 'withdrawn')) throw new HttpError(400, 'REACTIVATION_FAILED');
    if (purpose === 'withdraw' && (!user || user.status === 'withdrawn')) throw new HttpError(404, 'USER_NOT_FOUND');
    const key = keyOf(purpose, email);
    const now = store.now();
    const previous = mailbox.get(key);
    if (previous && previous.blockedUntil && previous.blockedUntil > now) throw new HttpError(429, 'EMAIL_BLOCKED');
    if (previous && now - previous.sentAt < RESEND_GAP_MS) throw new HttpError(429, 'TOO_MANY_REQUESTS');
    const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
    mailbox.set(key, { code, sentAt: now, expiresAt: now + CODE_TTL_SECONDS * 1000, wrong: 0, blockedUntil: 0, verified: false });
    if (showCodes) log(`[api] ${purpose} code for ${email}: ${code}`);
    sendData(ctx.res, { sent: true, expiresIn: CODE_TTL_SECONDS });
  });

  router.on('POST', /^\/api\/auth\/verify-email$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const email = text(body, 'email');
    const code = text(body, 'code');
    if (code === '') throw new HttpError(400, 'INVALID_CODE_FORMAT');
    // The request names no purpose: the code last sent to the address for sign-up (or an e-mail change)
    // or for account deletion is the one meant.
    const signup = mailbox.get(keyOf('signup', email));
    const withdraw = mailbox.get(keyOf('withdraw', email));
    const purpose = withdraw && (!signup || withdraw.sentAt > signup.sentAt) ? 'withdraw' : 'signup';
    const entry = checkCode(purpose, email, code);
    entry.verified = true;
    sendData(ctx.res, { verified: true });
  });

  router.on('GET', /^\/api\/auth\/check-company-id\/([^/]+)$/, async (ctx) => {
    const id = ctx.params[0];
    const available = COMPANY_ID.test(id) && !RESERVED_IDS.has(id) && !companyExists(id);
    sendData(ctx.res, { companyId: id, available });
  });

  router.on('GET', /^\/api\/auth\/signup-survey$/, async (ctx) => {
    sendData(ctx.res, survey);
  });

  router.on('GET', /^\/api\/auth\/tenant-info\/([^/]+)$/, async (ctx) => {
    const id = ctx.params[0];
    const created = workspaces.get(id);
    if (created) {
      sendData(ctx.res, { companyId: created.companyId, companyName: created.companyName, subdomain: created.companyId, logoUrl: null });
      return;
    }
    const c = store.company;
    if (id !== c.companyId) throw new HttpError(404, 'COMPANY_NOT_FOUND');
    sendData(ctx.res, { companyId: c.companyId, companyName: c.companyName, subdomain: c.subdomain, logoUrl: store.accountInfo().logoUrl });
  });

  router.on('POST', /^\/api\/auth\/signup$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const companyId = text(body, 'companyId');
    const name = text(body, 'adminName').trim();
    const email = text(body, 'adminEmail').trim().toLowerCase();
    const code = text(body, 'code', { optional: true });
    const password = text(body, 'adminPassword', { optional: true });
    const businessNumber = text(body, 'businessNumber', { optional: true });
    const referralCode = text(body, 'referralCode', { optional: true });
    requireConsents(body);
    if (name === '' || !EMAIL.test(email)) throw new HttpError(400, 'MISSING_REQUIRED_FIELDS');
    if (!COMPANY_ID.test(companyId) || RESERVED_IDS.has(companyId) || companyExists(companyId)) {
      throw new HttpError(409, 'COMPANY_ID_ALREADY_EXISTS');
    }
    if (emailTaken(email)) throw new HttpError(409, 'EMAIL_ALREADY_EXISTS');
    if (referralCode !== undefined && businessNumber === undefined) throw new HttpError(400, 'REFERRAL_REQUIRES_BUSINESS_NUMBER');
    if (referralCode !== undefined) throw new HttpError(400, 'REFERRAL_INVALID_CODE');
    if (!checkCode('signup', email, code, { acceptVerified: true })) throw new HttpError(400, 'EMAIL_NOT_VERIFIED');
    if (body.survey !== undefined && (typeof body.survey !== 'object' || body.survey === null || body.survey.version !== 1)) {
      throw new HttpError(400, 'SURVEY_INVALID');
    }
    mailbox.delete(keyOf('signup', email));
    workspaces.set(companyId, { companyId, companyName: name, adminEmail: email, hasPassword: password !== undefined });
    sendData(ctx.res, { companyId });
  });

  router.on('POST', /^\/api\/auth\/register-user$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const companyId = text(body, 'companyId');
    const name = text(body, 'name').trim();
    const email = text(body, 'email').trim().toLowerCase();
    const code = text(body, 'code', { optional: true });
    requireConsents(body);
    if (!companyExists(companyId)) throw new HttpError(404, 'COMPANY_NOT_FOUND');
    if (emailTaken(email)) throw new HttpError(409, 'EMAIL_ALREADY_EXISTS');
    if (!checkCode('signup', email, code, { acceptVerified: true })) throw new HttpError(400, 'EMAIL_NOT_VERIFIED');
    mailbox.delete(keyOf('signup', email));
    joinRequests.push({ companyId, name, email, requestedAt: store.now() });
    sendData(ctx.res, { requested: true });
  });

  router.on('POST', /^\/api\/auth\/reset-password\/confirm$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const email = text(body, 'email');
    const code = text(body, 'code');
    const newPassword = text(body, 'newPassword');
    if (newPassword.length < 8) throw new HttpError(400, 'PASSWORD_TOO_SHORT');
    const user = store.userByEmail(email);
    if (!checkCode('password-reset', email, code) || !user) throw new HttpError(400, 'VERIFICATION_NOT_FOUND');
    mailbox.delete(keyOf('password-reset', email));
    store.passwords.set(user.id, newPassword);
    sendData(ctx.res, { reset: true });
  });

  // The password way stays with the account store; the code way is answered here.
  router.on('POST', /^\/api\/auth\/reactivate$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const email = text(body, 'email');
    const password = text(body, 'password', { optional: true });
    const code = text(body, 'code', { optional: true });
    if (password !== undefined) {
      try {
        store.reactivate(email, password);
      } catch (err) {
        if (err instanceof AuthFailure) throw new HttpError(err.status, err.code, err.code);
        throw err;
      }
      sendData(ctx.res, { reactivated: true });
      return;
    }
    if (!checkCode('reactivate', email, code)) throw new HttpError(400, 'VERIFICATION_NOT_FOUND');
    const user = store.userByEmail(email);
    if (!user || user.status !== 'withdrawn') throw new HttpError(400, 'REACTIVATION_FAILED');
    if (user.withdrawnAt + REACTIVATION_WINDOW_MS < store.now()) throw new HttpError(400, 'REACTIVATION_PERIOD_EXPIRED');
    mailbox.delete(keyOf('reactivate', email));
    user.status = 'active';
    delete user.withdrawnAt;
    sendData(ctx.res, { reactivated: true });
  });
}

module.exports = { registerSignupRoutes };
