'use strict';

const crypto = require('node:crypto');

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;
const REACTIVATION_WINDOW_DAYS = 30;

function randomToken() {
  return crypto.randomBytes(32).toString('base64url');
}

// Refresh tokens are kept only as digests, so a dump of the store holds nothing replayable.
function digest(token) {
  return crypto.createHash('sha256').update(token).digest('hex');
}

function iso(ms) {
  return new Date(ms).toISOString();
}

function safeEqual(a, b) {
  const ha = crypto.createHash('sha256').update(String(a)).digest();
  const hb = crypto.createHash('sha256').update(String(b)).digest();
  return crypto.timingSafeEqual(ha, hb);
}

class AuthFailure extends Error {
  constructor(status, code, extra = {}) {
    super(code);
    this.status = status;
    this.code = code;
    this.extra = extra;
  }
}

// In-memory state of the dev services, rebuilt from the seed on every start.
class Store {
  constructor(seed, settings, now = () => Date.now()) {
    this.settings = settings;
    this.now = now;
    const start = now();
    this.company = structuredClone(seed.company);
    this.roles = structuredClone(seed.roles);
    this.users = new Map();
    this.passwords = new Map();
    this.sessions = new Map();
    this.accessTokens = new Map();
    this.refreshTokens = new Map();
    this.sessionEndListeners = [];
    for (const u of seed.users) {
      const user = structuredClone(u);
      user.createdAt = iso(start - (u.createdDaysAgo ?? 0) * DAY);
      if (u.withdrawnDaysAgo !== undefined) user.withdrawnAt = start - u.withdrawnDaysAgo * DAY;
      user.preferences = { ...(u.preferences ?? {}) };
      delete user.sessions;
      this.users.set(user.id, user);
      this.passwords.set(user.id, settings.passwordFor(user.key));
      for (const s of u.sessions ?? []) {
        const lastSeen = start - (s.lastSeenMinutesAgo ?? 0) * MINUTE;
        this.sessions.set(s.sessionId, {
          id: s.sessionId,
          userId: user.id,
          platform: s.platform ?? 'web',
          deviceLabel: s.deviceLabel ?? '',
          deviceName: s.deviceName ?? null,
          device: s.device ?? null,
          createdAt: lastSeen - DAY,
          lastSeenAt: lastSeen,
          refreshExpiresAt: start + settings.refreshTokenTtlSeconds * 1000,
          endedReason: null,
        });
      }
    }
    this.pages = structuredClone(seed.pages);
    this.channels = new Map();
    let messageId = 1000;
    for (const c of seed.channels) {
      const created = start - (c.createdDaysAgo ?? 0) * DAY;
      const messages = (c.messages ?? [])
        .map((m) => ({ ...m, at: start - (m.minutesAgo ?? 0) * MINUTE }))
        .sort((a, b) => a.at - b.at)
        .map((m) => ({
          id: String(++messageId),
          channelId: c.id,
          senderId: String(m.senderId),
          type: 'text',
          text: m.text,
          clientMsgId: null,
          createdAt: iso(m.at),
          reactions: [],
        }));
      this.channels.set(c.id, {
        id: c.id,
        type: c.type,
        name: c.name ?? null,
        notice: c.notice ?? null,
        isFrozen: false,
        createdAt: iso(created),
        members: c.members.map((m) => ({ userId: String(m.userId), role: m.role ?? 'member', lastReadMessageId: '0' })),
        messages,
      });
    }
    this.nextMessageId = messageId;
  }

  userByEmail(email) {
    const wanted = String(email).trim().toLowerCase();
    for (const u of this.users.values()) if (u.email.toLowerCase() === wanted) return u;
    return null;
  }

  onSessionEnded(listener) {
    this.sessionEndListeners.push(listener);
  }

  liveSessionsOf(userId) {
    const now = this.now();
    return [...this.sessions.values()].filter(
      (s) => s.userId === userId && !s.endedReason && s.refreshExpiresAt > now,
    );
  }

  endSession(sessionId, reason) {
    const s = this.sessions.get(sessionId);
    if (!s || s.endedReason) return;
    s.endedReason = reason;
    for (const [token, entry] of this.accessTokens) if (entry.sessionId === sessionId) this.accessTokens.delete(token);
    for (const listener of this.sessionEndListeners) listener(s, reason);
  }

  checkPassword(user, password) {
    return typeof password === 'string' && safeEqual(password, this.passwords.get(user.id));
  }

  // Verifies the credentials and the account's state; throws AuthFailure with the code the client expects.
  verifySignin({ email, password, tenantCompanyId }) {
    const user = this.userByEmail(email);
    if (!user || !this.checkPassword(user, password)) throw new AuthFailure(401, 'INVALID_CREDENTIALS');
    if (user.status === 'withdrawn') {
      throw new AuthFailure(403, 'ACCOUNT_DEACTIVATED', {
        withdrawnAt: iso(user.withdrawnAt),
        reactivatableUntil: iso(user.withdrawnAt + REACTIVATION_WINDOW_DAYS * DAY),
      });
    }
    if (user.status === 'pending') throw new AuthFailure(403, 'USER_NOT_APPROVED');
    if (user.status === 'inactive') throw new AuthFailure(403, 'USER_DEACTIVATED');
    if (tenantCompanyId && tenantCompanyId !== this.company.companyId) throw new AuthFailure(403, 'COMPANY_MISMATCH');
    return user;
  }

  // The sessions to end so that one more fits under the limit, least recently used first.
  evictionCandidates(userId) {
    const live = this.liveSessionsOf(userId).sort((a, b) => a.lastSeenAt - b.lastSeenAt);
    const excess = live.length - this.settings.sessionLimit + 1;
    return excess > 0 ? live.slice(0, excess) : [];
  }

  openSession(user, { platform, deviceName, deviceLabel, rememberMe, evictIds }) {
    for (const id of evictIds ?? []) {
      const s = this.sessions.get(id);
      if (s && s.userId === user.id) this.endSession(id, 'SESSION_REPLACED');
    }
    const candidates = this.evictionCandidates(user.id);
    if (candidates.length > 0) return { candidates };
    const now = this.now();
    const session = {
      id: crypto.randomUUID(),
      userId: user.id,
      platform: platform || 'web',
      deviceLabel: deviceLabel || '',
      deviceName: deviceName || null,
      device: { kind: platform || 'web', browser: null, os: null, model: null },
      createdAt: now,
      lastSeenAt: now,
      refreshExpiresAt: now + this.settings.refreshTokenTtlSeconds * 1000,
      persistent: rememberMe !== false,
      endedReason: null,
    };
    this.sessions.set(session.id, session);
    return { session, ...this.issueTokens(session) };
  }

  issueTokens(session) {
    const now = this.now();
    const accessToken = randomToken();
    this.accessTokens.set(accessToken, { sessionId: session.id, expiresAt: now + this.settings.accessTokenTtlSeconds * 1000 });
    const refreshToken = randomToken();
    if (session.refreshDigest) this.refreshTokens.delete(session.refreshDigest);
    session.refreshDigest = digest(refreshToken);
    this.refreshTokens.set(session.refreshDigest, session.id);
    session.lastSeenAt = now;
    this.pruneAccessTokens();
    return { accessToken, refreshToken, expiresIn: this.settings.accessTokenTtlSeconds };
  }

  pruneAccessTokens() {
    // Expired tokens are kept for a while so their use answers "expired" rather than "invalid".
    const horizon = this.now() - 3600 * 1000;
    for (const [token, entry] of this.accessTokens) if (entry.expiresAt < horizon) this.accessTokens.delete(token);
  }

  // Rotates the refresh token; throws AuthFailure(401) with the reason the client shows.
  refresh(refreshToken) {
    if (!refreshToken) throw new AuthFailure(401, 'REFRESH_TOKEN_NOT_FOUND');
    const sessionId = this.refreshTokens.get(digest(refreshToken));
    const session = sessionId && this.sessions.get(sessionId);
    if (!session) throw new AuthFailure(401, 'INVALID_REFRESH_TOKEN');
    if (session.endedReason) throw new AuthFailure(401, session.endedReason);
    if (session.refreshExpiresAt <= this.now()) throw new AuthFailure(401, 'REFRESH_TOKEN_EXPIRED');
    return { session, ...this.issueTokens(session) };
  }

  sessionByRefreshToken(refreshToken) {
    if (!refreshToken) return null;
    const sessionId = this.refreshTokens.get(digest(refreshToken));
    return (sessionId && this.sessions.get(sessionId)) || null;
  }

  // Resolves a bearer header to its session; throws AuthFailure with the token error codes.
  authenticate(authorization) {
    const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization ?? '');
    if (!authorization) throw new AuthFailure(400, 'TOKEN_NOT_FOUND');
    if (!match) throw new AuthFailure(400, 'INVALID_TOKEN_PAYLOAD');
    return this.authenticateToken(match[1]);
  }

  authenticateToken(token) {
    if (!token) throw new AuthFailure(400, 'TOKEN_NOT_FOUND');
    const entry = this.accessTokens.get(token);
    if (!entry) throw new AuthFailure(401, 'INVALID_TOKEN');
    const session = this.sessions.get(entry.sessionId);
    if (!session || session.endedReason) throw new AuthFailure(401, 'SESSION_EXPIRED');
    if (entry.expiresAt <= this.now()) throw new AuthFailure(401, 'ACCESS_TOKEN_EXPIRED');
    const user = this.users.get(session.userId);
    if (!user || user.status !== 'active') throw new AuthFailure(401, 'SESSION_EXPIRED');
    session.lastSeenAt = this.now();
    return { user, session, token };
  }

  reactivate(email, password) {
    const user = this.userByEmail(email);
    if (!user || user.status !== 'withdrawn' || !this.checkPassword(user, password)) {
      throw new AuthFailure(400, 'REACTIVATION_FAILED');
    }
    if (user.withdrawnAt + REACTIVATION_WINDOW_DAYS * DAY < this.now()) {
      throw new AuthFailure(400, 'REACTIVATION_PERIOD_EXPIRED');
    }
    user.status = 'active';
    delete user.withdrawnAt;
    return user;
  }

  userInfo(user) {
    const role = this.roles.find((r) => r.id === user.roleId);
    return {
      id: user.id,
      name: user.name,
      email: user.email,
      phone: user.phone ?? '',
      profileImage: user.profileImage ?? null,
      isOwner: !!user.isOwner,
      isDeputy: !!user.isDeputy,
      isEmailVerified: true,
      isApproved: user.status !== 'pending',
      consentRequired: !!user.consentRequired,
      consentReason: user.consentRequired ? user.consentReason ?? null : null,
      roleId: user.roleId ?? null,
      roleName: role ? role.name : null,
      permissions: role ? [...role.permissions] : [],
      createdAt: user.createdAt,
    };
  }

  accountInfo() {
    const c = this.company;
    return {
      companyId: c.companyId,
      companyName: c.companyName,
      companyPhone: c.companyPhone,
      businessNumber: c.businessNumber,
      logoUrl: `/api/auth/company-logo/${encodeURIComponent(c.companyId)}`,
      accessPolicy: c.accessPolicy,
      titles: c.titles,
    };
  }

  sessionInfo(session, current) {
    return {
      sessionId: session.id,
      platform: session.platform,
      deviceLabel: session.deviceLabel,
      deviceName: session.deviceName,
      lastSeenAt: iso(session.lastSeenAt),
      createdAt: iso(session.createdAt),
      current: !!current,
    };
  }

  evictCandidateInfo(session) {
    return {
      sessionId: session.id,
      platform: session.platform,
      deviceLabel: session.deviceLabel,
      device: session.device ?? { kind: session.platform },
      lastSeenAt: iso(session.lastSeenAt),
    };
  }
}

module.exports = { Store, AuthFailure, iso, REACTIVATION_WINDOW_DAYS };
