'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, refreshCookieOf, signin, PASSWORD } = require('./helpers');

test('sign-in, refresh and sign-out', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  await t.test('sign-in answers auth at the root and an HttpOnly refresh cookie', async () => {
    const r = await signin(api, '  Owner@velmora.test ');
    assert.equal(r.status, 200);
    assert.equal(typeof r.json.auth.accessToken, 'string');
    assert.equal(r.json.auth.user.email, 'owner@velmora.test');
    assert.equal(r.json.auth.user.isOwner, true);
    assert.equal(r.json.auth.account.companyId, 'velmora-demo');
    assert.equal(r.json.auth.account.logoUrl, '/api/auth/company-logo/velmora-demo');
    assert.equal(r.json.data, undefined);
    const cookie = r.setCookies.find((c) => c.startsWith('refreshToken='));
    assert.match(cookie, /; HttpOnly/);
    assert.match(cookie, /Path=\/api\/auth/);
  });

  await t.test('refused sign-ins carry the codes the client reads', async () => {
    const cases = [
      ['wrong password', { email: 'owner@velmora.test', password: 'nope' }, 401, 'INVALID_CREDENTIALS'],
      ['unknown account', { email: 'ghost@velmora.test', password: PASSWORD }, 401, 'INVALID_CREDENTIALS'],
      ['pending member', { email: 'pending@velmora.test', password: PASSWORD }, 403, 'USER_NOT_APPROVED'],
      ['withdrawn account', { email: 'withdrawn@velmora.test', password: PASSWORD }, 403, 'ACCOUNT_DEACTIVATED'],
      ['other workspace', { email: 'member@velmora.test', password: PASSWORD, tenantCompanyId: 'acme' }, 403, 'COMPANY_MISMATCH'],
      ['missing e-mail', { password: PASSWORD }, 400, 'MISSING_REQUIRED_FIELDS'],
      ['e-mail of the wrong kind', { email: 7, password: PASSWORD }, 400, 'MISSING_REQUIRED_FIELDS'],
      ['evict ids of the wrong kind', { email: 'member@velmora.test', password: PASSWORD, confirmEvictSessionIds: [1] }, 400, 'MISSING_REQUIRED_FIELDS'],
    ];
    for (const [name, body, status, code] of cases) {
      const r = await call(api, 'POST', '/api/auth/signin', { body });
      assert.equal(r.status, status, name);
      assert.equal(r.json.error, code, name);
      assert.deepEqual(r.setCookies, [], name);
    }
    for (const raw of ['{not json', '[1,2]', 'null']) {
      const r = await call(api, 'POST', '/api/auth/signin', { body: raw });
      assert.equal(r.status, 400, raw);
      assert.equal(r.json.error, 'INVALID_JSON', raw);
    }
  });

  await t.test('an expired access token is refused until the rotated cookie refreshes it', async () => {
    const first = await signin(api, 'member@velmora.test');
    const token = first.json.auth.accessToken;
    const cookie1 = refreshCookieOf(first);
    assert.equal((await call(api, 'GET', '/api/user-preference', { token })).status, 200);

    s.advance(121);
    const expired = await call(api, 'GET', '/api/user-preference', { token });
    assert.equal(expired.status, 401);
    assert.equal(expired.json.error, 'ACCESS_TOKEN_EXPIRED');

    const refreshed = await call(api, 'POST', '/api/auth/refresh', { body: {}, cookie: cookie1 });
    assert.equal(refreshed.status, 200);
    const cookie2 = refreshCookieOf(refreshed);
    assert.ok(cookie2 && cookie2 !== cookie1, 'cookie rotated');
    assert.match(refreshed.setCookies[0], /HttpOnly/);
    const token2 = refreshed.json.auth.accessToken;
    assert.notEqual(token2, token);
    assert.equal((await call(api, 'GET', '/api/user-preference', { token: token2 })).status, 200);

    const replay = await call(api, 'POST', '/api/auth/refresh', { body: {}, cookie: cookie1 });
    assert.equal(replay.status, 401);
    assert.equal(replay.json.error, 'INVALID_REFRESH_TOKEN');

    const restored = await call(api, 'POST', '/api/auth/auto-signin', { body: {}, token: token2 });
    assert.equal(restored.status, 200);
    assert.equal(restored.json.auth.user.id, 2);
    assert.equal(restored.json.auth.accessToken, token2);

    const out = await call(api, 'POST', '/api/auth/logout', { token: token2, cookie: cookie2 });
    assert.equal(out.status, 200);
    assert.match(out.setCookies[0], /^refreshToken=;.*Max-Age=0/);
    assert.equal((await call(api, 'POST', '/api/auth/refresh', { body: {}, cookie: cookie2 })).json.error, 'SIGNED_OUT');
    assert.equal((await call(api, 'GET', '/api/user-preference', { token: token2 })).status, 401);
    // Signing out twice, or without any session, still succeeds.
    assert.equal((await call(api, 'POST', '/api/auth/logout')).status, 200);
  });

  await t.test('token errors use the 400 codes in "message" that trigger a refresh', async () => {
    const none = await call(api, 'GET', '/api/user');
    assert.equal(none.status, 400);
    assert.equal(none.json.message, 'TOKEN_NOT_FOUND');
    const bad = await call(api, 'GET', '/api/user', { headers: { authorization: 'Token abc' } });
    assert.equal(bad.status, 400);
    assert.equal(bad.json.message, 'INVALID_TOKEN_PAYLOAD');
    const unknown = await call(api, 'GET', '/api/user', { token: 'made-up' });
    assert.equal(unknown.status, 401);
    const noCookie = await call(api, 'POST', '/api/auth/refresh', { body: {} });
    assert.equal(noCookie.status, 401);
    assert.equal(noCookie.json.auth, undefined);
  });

  await t.test('unknown paths and methods answer the error envelope', async () => {
    const r = await call(api, 'GET', '/api/nothing-here');
    assert.equal(r.status, 404);
    assert.equal(r.json.error, 'NOT_FOUND');
    assert.equal((await call(api, 'DELETE', '/api/auth/signin')).status, 405);
    const broken = await call(api, 'GET', '/api/auth/tenant-info/%E0%A4%A');
    assert.equal(broken.status, 400);
  });
});

test('session limit asks before ending other sessions; the ended one is told it was replaced', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  const asked = await signin(api, 'busy@velmora.test');
  assert.equal(asked.status, 409);
  assert.equal(asked.json.error, 'SESSION_LIMIT_CONFIRM');
  const ids = asked.json.data.evictions.map((e) => e.sessionId);
  assert.deepEqual(ids, ['seed-busy-web'], 'least recently used first');
  assert.equal(asked.json.data.evict.sessionId, 'seed-busy-web');
  assert.equal(asked.json.data.evictions[0].device.browser, 'Chrome');
  assert.ok(!Number.isNaN(Date.parse(asked.json.data.evictions[0].lastSeenAt)));

  const a = await signin(api, 'busy@velmora.test', { confirmEvictSessionIds: ids });
  assert.equal(a.status, 200);
  const listed = await call(api, 'GET', '/api/auth/sessions', { token: a.json.auth.accessToken });
  const sessions = listed.json.data.sessions;
  assert.equal(sessions.length, 3);
  const mine = sessions.filter((x) => x.current);
  assert.equal(mine.length, 1);
  assert.equal(mine[0].platform, 'mobile');
  assert.ok(!sessions.some((x) => x.sessionId === 'seed-busy-web'));

  // Ids of another member's sessions are ignored: still full, asked again.
  const foreign = await signin(api, 'busy@velmora.test', { confirmEvictSessionIds: ['not-mine'] });
  assert.equal(foreign.status, 409);

  const b = await signin(api, 'busy@velmora.test', { confirmEvictSessionIds: [mine[0].sessionId] });
  assert.equal(b.status, 200);
  const replaced = await call(api, 'POST', '/api/auth/refresh', { body: {}, cookie: refreshCookieOf(a) });
  assert.equal(replaced.status, 401);
  assert.equal(replaced.json.error, 'SESSION_REPLACED');

  const tokenB = b.json.auth.accessToken;
  const revoke = await call(api, 'DELETE', '/api/auth/sessions/seed-busy-phone', { token: tokenB });
  assert.equal(revoke.status, 200);
  assert.equal((await call(api, 'DELETE', '/api/auth/sessions/seed-busy-phone', { token: tokenB })).status, 404);
  const all = await call(api, 'POST', '/api/auth/logout-all', { token: tokenB });
  assert.equal(all.status, 200);
  assert.equal((await call(api, 'GET', '/api/auth/sessions', { token: tokenB })).status, 401);
});

test('consent, reactivation, preferences and seeded data', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  await t.test('a member with changed terms is held until consent is recorded', async () => {
    const r = await signin(api, 'consent@velmora.test');
    assert.equal(r.status, 200);
    assert.equal(r.json.auth.user.consentRequired, true);
    assert.equal(r.json.auth.user.consentReason, 'version_changed');
    const token = r.json.auth.accessToken;
    const held = await call(api, 'GET', '/api/user-preference', { token });
    assert.equal(held.status, 403);
    assert.equal(held.json.error, 'CONSENT_REQUIRED');
    assert.equal((await call(api, 'POST', '/api/auth/consent', { token, body: {} })).status, 400);
    assert.equal((await call(api, 'POST', '/api/auth/consent', { token, body: { channel: 'mobile' } })).status, 200);
    assert.equal((await call(api, 'GET', '/api/user-preference', { token })).status, 200);
    const again = await call(api, 'POST', '/api/auth/auto-signin', { token, body: {} });
    assert.equal(again.json.auth.user.consentRequired, false);
  });

  await t.test('a withdrawn account comes back within 30 days only', async () => {
    const wrong = await call(api, 'POST', '/api/auth/reactivate', { body: { email: 'withdrawn@velmora.test', password: 'x' } });
    assert.equal(wrong.status, 400);
    const late = await call(api, 'POST', '/api/auth/reactivate', { body: { email: 'expired@velmora.test', password: PASSWORD } });
    assert.equal(late.json.error, 'REACTIVATION_PERIOD_EXPIRED');
    const ok = await call(api, 'POST', '/api/auth/reactivate', { body: { email: 'withdrawn@velmora.test', password: PASSWORD } });
    assert.equal(ok.status, 200);
    assert.equal((await signin(api, 'withdrawn@velmora.test')).status, 200);
  });

  await t.test('preferences are per member and written one key at a time', async () => {
    const owner = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
    const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
    const before = await call(api, 'GET', '/api/user-preference', { token: owner });
    assert.deepEqual(JSON.parse(before.json.data.preferences.favoritePages), ['p-sales', 'p-notes']);
    const put = await call(api, 'PUT', '/api/user-preference', { token: owner, body: { key: 'recentPages', value: '[]' } });
    assert.equal(put.status, 200);
    const after = await call(api, 'GET', '/api/user-preference', { token: owner });
    assert.equal(after.json.data.preferences.recentPages, '[]');
    assert.equal(after.json.data.preferences.favoritePages, before.json.data.preferences.favoritePages);
    const other = await call(api, 'GET', '/api/user-preference', { token: member });
    assert.equal(other.json.data.preferences.recentPages, undefined);
    const badValue = await call(api, 'PUT', '/api/user-preference', { token: owner, body: { key: 'x', value: 3 } });
    assert.equal(badValue.status, 400);
  });

  await t.test('pages, members and the company are seeded', async () => {
    const token = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
    const pages = await call(api, 'GET', '/api/builder/pages?page=1&limit=200&sortBy=order&sortOrder=asc', { token });
    assert.ok(pages.json.data.items.length >= 3);
    assert.equal(pages.json.data.meta.totalPages, 1);
    const users = await call(api, 'GET', '/api/user', { token });
    assert.ok(users.json.data.users.some((u) => u.isOwner));
    const tenant = await call(api, 'GET', '/api/auth/tenant-info/velmora-demo');
    assert.equal(tenant.json.data.companyName, 'Velmora Demo Co.');
    const logo = await call(api, 'GET', '/api/auth/company-logo/velmora-demo');
    assert.equal(logo.status, 200);
    assert.match(logo.headers.get('content-type'), /image\/svg\+xml/);
  });
});

test('forced update answers 426 APP_UPDATE_REQUIRED on every API request', async (t) => {
  const s = await startTestServices({ VL_DEV_FORCE_UPDATE: '1' });
  t.after(() => s.close());
  for (const [method, p] of [['POST', '/api/auth/signin'], ['POST', '/api/auth/refresh'], ['GET', '/api/user']]) {
    const r = await call(s.urls.api, method, p, { body: method === 'POST' ? {} : undefined });
    assert.equal(r.status, 426, p);
    assert.equal(r.json.code, 'APP_UPDATE_REQUIRED', p);
  }
  const manifest = await call(s.urls.web, 'GET', '/apk-manifest.json');
  assert.equal(manifest.status, 200);
});
