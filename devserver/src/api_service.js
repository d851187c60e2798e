'use strict';

const { HttpError, Router, sendJson, sendError, sendData, parseCookies, readJson } = require('./http_util');
const { AuthFailure } = require('./store');
const { registerMeetingNoteRoutes } = require('./meeting_note_routes');
const { registerMeetingNoteDevRoutes } = require('./meeting_note_dev_routes');

const REFRESH_COOKIE = 'refreshToken';
const COOKIE_PATH = '/api/auth';
const MAX_PREFERENCE_KEY = 200;
const MAX_PREFERENCE_VALUE = 64 * 1024;

function refreshCookie(token, maxAgeSeconds) {
  // Plain HTTP on loopback: no Secure attribute, or the client would never send it back.
  const parts = [`${REFRESH_COOKIE}=${token}`, `Path=${COOKIE_PATH}`, 'HttpOnly', 'SameSite=Lax'];
  if (maxAgeSeconds !== undefined) parts.push(`Max-Age=${maxAgeSeconds}`);
  return parts.join('; ');
}

function clearedRefreshCookie() {
  return refreshCookie('', 0);
}

function authError(err) {
  if (err instanceof AuthFailure) return new HttpError(err.status, err.code, err.code, Object.keys(err.extra).length ? err.extra : undefined);
  return err;
}

function requireString(body, name, { optional = false, allowEmpty = false } = {}) {
  const value = body[name];
  if (value === undefined || value === null) {
    if (optional) return undefined;
    throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" is required`);
  }
  if (typeof value !== 'string' || (!allowEmpty && value.trim() === '')) {
    throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', `"${name}" must be a non-empty text`);
  }
  return value;
}

// Shared guard of the API and messenger services: the bearer token, then the consent state.
function makeSessionGuard(store) {
  return function requireSession(ctx, { allowWithoutConsent = false } = {}) {
    let auth;
    try {
      auth = store.authenticate(ctx.req.headers.authorization);
    } catch (err) {
      throw authError(err);
    }
    if (!allowWithoutConsent && auth.user.consentRequired) {
      throw new HttpError(403, 'CONSENT_REQUIRED', 'CONSENT_REQUIRED');
    }
    return auth;
  };
}

function makeUpdateGate(settings) {
  return (ctx) => {
    if (!settings.forceUpdate) return true;
    sendJson(ctx.res, 426, { success: false, code: 'APP_UPDATE_REQUIRED', error: 'APP_UPDATE_REQUIRED', message: 'APP_UPDATE_REQUIRED' });
    return false;
  };
}

function logoSvg(name) {
  const initial = (name.trim()[0] || 'V').toUpperCase().replace(/[^A-Z0-9]/g, 'V');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
    `<rect width="128" height="128" rx="28" fill="#4F46E5"/>` +
    `<text x="64" y="84" font-family="sans-serif" font-size="64" font-weight="700" fill="#fff" text-anchor="middle">${initial}</text></svg>`;
}

function createApiRouter({ store, settings, log }) {
  const router = new Router('api', { log });
  const requireSession = makeSessionGuard(store);
  router.use(makeUpdateGate(settings));
  require('./signup_routes').registerSignupRoutes(router, { store, log });

  function signinAnswer(res, user, tokens, { persistent }) {
    const maxAge = persistent ? settings.refreshTokenTtlSeconds : undefined;
    sendJson(res, 200, {
      success: true,
      auth: {
        accessToken: tokens.accessToken,
        expiresIn: tokens.expiresIn,
        user: store.userInfo(user),
        account: store.accountInfo(),
      },
    }, { 'Set-Cookie': refreshCookie(tokens.refreshToken, maxAge) });
  }

  // The update-required screen's probe: the update gate above answers 426 first when an update is forced.
  router.on('GET', /^\/api\/health$/, async (ctx) => {
    sendJson(ctx.res, 200, { status: 'ok' });
  });

  router.on('POST', /^\/api\/auth\/signin$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const email = requireString(body, 'email');
    const password = requireString(body, 'password', { allowEmpty: true });
    const tenantCompanyId = requireString(body, 'tenantCompanyId', { optional: true, allowEmpty: true });
    if (body.rememberMe !== undefined && typeof body.rememberMe !== 'boolean') {
      throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', '"rememberMe" must be a bool');
    }
    const evictIds = body.confirmEvictSessionIds;
    if (evictIds !== undefined && !(Array.isArray(evictIds) && evictIds.every((id) => typeof id === 'string'))) {
      throw new HttpError(400, 'MISSING_REQUIRED_FIELDS', '"confirmEvictSessionIds" must be a list of texts');
    }
    let user;
    try {
      user = store.verifySignin({ email, password, tenantCompanyId });
    } catch (err) {
      throw authError(err);
    }
    const platform = String(ctx.req.headers['x-client-platform'] ?? 'web').slice(0, 40);
    const opened = store.openSession(user, {
      platform,
      deviceName: ctx.req.headers['x-device-name'] ? String(ctx.req.headers['x-device-name']).slice(0, 100) : null,
      deviceLabel: platform === 'mobile' ? 'Velmora app' : 'Web browser',
      rememberMe: body.rememberMe,
      evictIds,
    });
    if (opened.candidates) {
      const evictions = opened.candidates.map((s) => store.evictCandidateInfo(s));
      throw new HttpError(409, 'SESSION_LIMIT_CONFIRM', 'SESSION_LIMIT_CONFIRM', {
        limit: settings.sessionLimit,
        evictions,
        evict: evictions[0],
      });
    }
    signinAnswer(ctx.res, user, opened, { persistent: opened.session.persistent });
  });

  router.on('POST', /^\/api\/auth\/auto-signin$/, async (ctx) => {
    const { user, token } = requireSession(ctx, { allowWithoutConsent: true });
    sendJson(ctx.res, 200, {
      success: true,
      auth: {
        accessToken: token,
        user: store.userInfo(user),
        account: store.accountInfo(),
      },
    });
  });

  router.on('POST', /^\/api\/auth\/refresh$/, async (ctx) => {
    await readJson(ctx.req);
    const cookies = parseCookies(ctx.req.headers.cookie);
    let refreshed;
    try {
      refreshed = store.refresh(cookies[REFRESH_COOKIE]);
    } catch (err) {
      if (!(err instanceof AuthFailure)) throw err;
      sendError(ctx.res, err.status, err.code, err.code, undefined, { 'Set-Cookie': clearedRefreshCookie() });
      return;
    }
    const { session } = refreshed;
    const maxAge = session.persistent === false ? undefined : Math.max(1, Math.floor((session.refreshExpiresAt - store.now()) / 1000));
    sendJson(ctx.res, 200, {
      success: true,
      auth: { accessToken: refreshed.accessToken, expiresIn: refreshed.expiresIn },
    }, { 'Set-Cookie': refreshCookie(refreshed.refreshToken, maxAge) });
  });

  router.on('POST', /^\/api\/auth\/logout$/, async (ctx) => {
    await readJson(ctx.req).catch(() => ({}));
    const cookies = parseCookies(ctx.req.headers.cookie);
    let session = store.sessionByRefreshToken(cookies[REFRESH_COOKIE]);
    if (!session) {
      try {
        session = store.authenticate(ctx.req.headers.authorization).session;
      } catch {
        session = null;
      }
    }
    if (session) store.endSession(session.id, 'SIGNED_OUT');
    sendData(ctx.res, { loggedOut: true }, { 'Set-Cookie': clearedRefreshCookie() });
  });

  router.on('POST', /^\/api\/auth\/consent$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx, { allowWithoutConsent: true });
    requireString(body, 'channel');
    user.consentRequired = false;
    sendData(ctx.res, { consented: true, consentedAt: new Date(store.now()).toISOString() });
  });

  // Reactivation and tenant-info are answered by signup_routes.js, registered above.

  router.on('GET', /^\/api\/auth\/company-logo\/([^/]+)$/, async (ctx) => {
    if (ctx.params[0] !== store.company.companyId) throw new HttpError(404, 'COMPANY_NOT_FOUND');
    const svg = logoSvg(store.company.companyName);
    ctx.res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Content-Length': Buffer.byteLength(svg), 'Cache-Control': 'max-age=3600' });
    ctx.res.end(svg);
  });

  router.on('GET', /^\/api\/auth\/sessions$/, async (ctx) => {
    const { user, session: current } = requireSession(ctx);
    const sessions = store
      .liveSessionsOf(user.id)
      .sort((a, b) => b.lastSeenAt - a.lastSeenAt)
      .map((s) => store.sessionInfo(s, s.id === current.id));
    sendData(ctx.res, { sessions });
  });

  router.on('DELETE', /^\/api\/auth\/sessions\/([^/]+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const target = store.sessions.get(ctx.params[0]);
    if (!target || target.userId !== user.id || target.endedReason) throw new HttpError(404, 'SESSION_NOT_FOUND');
    store.endSession(target.id, 'SESSION_REVOKED');
    sendData(ctx.res, { revoked: true });
  });

  router.on('POST', /^\/api\/auth\/logout-all$/, async (ctx) => {
    const { user } = requireSession(ctx, { allowWithoutConsent: true });
    const live = store.liveSessionsOf(user.id);
    for (const s of live) store.endSession(s.id, 'SESSION_REVOKED');
    sendData(ctx.res, { revoked: live.length }, { 'Set-Cookie': clearedRefreshCookie() });
  });

  router.on('GET', /^\/api\/user$/, async (ctx) => {
    requireSession(ctx);
    const users = [...store.users.values()]
      .filter((u) => u.status === 'active')
      .map((u) => {
        const info = store.userInfo(u);
        return {
          id: info.id,
          name: info.name,
          email: info.email,
          phone: info.phone,
          profileImage: info.profileImage,
          isEmailVerified: true,
          isOwner: info.isOwner,
          isDeputy: info.isDeputy,
          createdAt: info.createdAt,
          isReqUser: false,
          isDeleted: false,
          roleName: info.roleName,
        };
      });
    sendData(ctx.res, { users });
  });

  router.on('GET', /^\/api\/user-preference$/, async (ctx) => {
    const { user } = requireSession(ctx);
    sendData(ctx.res, { preferences: { ...user.preferences } });
  });

  router.on('PUT', /^\/api\/user-preference$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    const key = requireString(body, 'key');
    const value = requireString(body, 'value', { allowEmpty: true });
    if (key.length > MAX_PREFERENCE_KEY || value.length > MAX_PREFERENCE_VALUE) {
      throw new HttpError(400, 'PREFERENCE_TOO_LONG');
    }
    user.preferences[key] = value;
    sendData(ctx.res, { key, value });
  });

  router.on('GET', /^\/api\/builder\/pages$/, async (ctx) => {
    requireSession(ctx);
    const page = Math.max(1, Number.parseInt(ctx.query.get('page') ?? '1', 10) || 1);
    const limit = Math.min(200, Math.max(1, Number.parseInt(ctx.query.get('limit') ?? '200', 10) || 200));
    const all = [...store.pages].sort((a, b) => a.order - b.order);
    const items = all.slice((page - 1) * limit, page * limit).map((p) => ({
      isActive: true,
      isVisible: true,
      defaultExpanded: false,
      isSelectorBox: false,
      updatedAt: '2025-01-15T09:00:00.000Z',
      ...p,
    }));
    sendData(ctx.res, { items, meta: { page, limit, total: all.length, totalPages: Math.max(1, Math.ceil(all.length / limit)) } });
  });

  router.on('GET', /^\/api\/builder\/layout\/([^/]+)$/, async (ctx) => {
    requireSession(ctx);
    const page = store.pages.find((p) => p.id === ctx.params[0]);
    if (!page || page.isSelectorBox) throw new HttpError(404, 'PAGE_NOT_FOUND');
    sendData(ctx.res, {
      layout: { id: `layout-${page.id}`, pageId: page.id, sections: [{ id: 'main', name: 'Main' }] },
      activeSection: { id: 'main', name: 'Main' },
      widgets: store.content.layouts[page.id] ?? [],
    });
  });

  // The web application lists the same notes.
  store.meetingNotes ??= new Map();
  const meetingNotes = { faults: { chunks: settings.meetingChunkFault ?? '' }, notes: store.meetingNotes };
  registerMeetingNoteRoutes(router, { store, requireSession, ...meetingNotes });
  if (settings.testHooks) registerMeetingNoteDevRoutes(router, { requireSession, ...meetingNotes });
  require('./settings_routes').registerSettingsRoutes(router, { store, requireSession });
  require('./design_media_routes').registerDesignMediaRoutes(router, { requireSession });
  require('./api_content_routes').addContentRoutes(router, { store, requireSession });
  require('./account_routes').registerAccountRoutes(router, { store, requireSession, log: settings.quiet ? undefined : log });
  return router;
}

module.exports = { createApiRouter, makeSessionGuard, makeUpdateGate, authError, REFRESH_COOKIE };
