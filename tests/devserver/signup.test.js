'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

const CONSENTS = { terms: true, privacy: true, age14: true, marketing: false };

function codeOf(s, purpose, email) {
  return s.store.mailbox.get(`${purpose}:${email}`).code;
}

function wrongCode(code) {
  return code === '000000' ? '111111' : '000000';
}

test('sign-up: codes, workspace IDs and the two requests', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  await t.test('a code expires after five minutes and can be sent once a minute', async () => {
    const email = 'new@example.test';
    const sent = await call(api, 'POST', '/api/auth/send-verification-code', { body: { email, purpose: 'signup' } });
    assert.equal(sent.status, 200);
    assert.equal(sent.json.data.expiresIn, 300);
    const again = await call(api, 'POST', '/api/auth/send-verification-code', { body: { email, purpose: 'signup' } });
    assert.equal(again.status, 429);
    assert.equal(again.json.error, 'TOO_MANY_REQUESTS');

    const code = codeOf(s, 'signup', email);
    s.advance(301);
    const late = await call(api, 'POST', '/api/auth/verify-email', { body: { email, code } });
    assert.equal(late.json.error, 'CODE_EXPIRED');

    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email, purpose: 'signup' } });
    const fresh = codeOf(s, 'signup', email);
    const cases = [
      ['12345', 'INVALID_CODE_FORMAT'],
      [wrongCode(fresh), 'CODE_MISMATCH'],
    ];
    for (const [given, error] of cases) {
      const r = await call(api, 'POST', '/api/auth/verify-email', { body: { email, code: given } });
      assert.equal(r.json.error, error, given);
    }
    const ok = await call(api, 'POST', '/api/auth/verify-email', { body: { email, code: fresh } });
    assert.equal(ok.status, 200);
    assert.equal(ok.json.data.verified, true);
  });

  await t.test('five wrong codes block the address for 30 minutes', async () => {
    const email = 'guess@example.test';
    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email } });
    const wrong = wrongCode(codeOf(s, 'signup', email));
    const errors = [];
    for (let i = 0; i < 5; ++i) {
      errors.push((await call(api, 'POST', '/api/auth/verify-email', { body: { email, code: wrong } })).json.error);
    }
    assert.deepEqual(errors, ['CODE_MISMATCH', 'CODE_MISMATCH', 'CODE_MISMATCH', 'CODE_MISMATCH', 'EMAIL_BLOCKED']);
    const right = await call(api, 'POST', '/api/auth/verify-email', { body: { email, code: codeOf(s, 'signup', email) } });
    assert.equal(right.json.error, 'EMAIL_BLOCKED');
  });

  await t.test('a registered address gets no sign-up code', async () => {
    const r = await call(api, 'POST', '/api/auth/send-verification-code', { body: { email: 'Owner@velmora.test' } });
    assert.equal(r.status, 409);
    assert.equal(r.json.error, 'EMAIL_ALREADY_EXISTS');
  });

  await t.test('workspace IDs: in use, reserved and malformed are not available', async () => {
    const cases = [['velmora-demo', false], ['taken-team', false], ['ab', false], ['Upper', false], ['fresh-team', true]];
    for (const [id, available] of cases) {
      const r = await call(api, 'GET', `/api/auth/check-company-id/${encodeURIComponent(id)}`);
      assert.equal(r.status, 200, id);
      assert.equal(r.json.data.available, available, id);
    }
  });

  await t.test('the survey offers fields by member type', async () => {
    const r = await call(api, 'GET', '/api/auth/signup-survey');
    assert.ok(r.json.data.fields.business.includes('sales'));
    assert.ok(r.json.data.fields.personal.includes('tasks'));
  });

  await t.test('sign-up needs the verified e-mail, the consents and a free ID; the ID is then taken', async () => {
    const email = 'founder@example.test';
    const body = { companyName: 'founder', companyId: 'founder-co', isTermsAgreed: true, adminName: 'founder', adminEmail: email, adminPassword: 'Aa1!aaaaaa', consents: CONSENTS };
    const unverified = await call(api, 'POST', '/api/auth/signup', { body });
    assert.equal(unverified.json.error, 'EMAIL_NOT_VERIFIED');
    s.advance(61);
    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email } });
    const code = codeOf(s, 'signup', email);
    const noConsent = await call(api, 'POST', '/api/auth/signup', { body: { ...body, code, consents: { ...CONSENTS, age14: false } } });
    assert.equal(noConsent.json.error, 'CONSENT_REQUIRED');
    const taken = await call(api, 'POST', '/api/auth/signup', { body: { ...body, code, companyId: 'velmora-demo' } });
    assert.equal(taken.json.error, 'COMPANY_ID_ALREADY_EXISTS');
    const created = await call(api, 'POST', '/api/auth/signup', { body: { ...body, code } });
    assert.equal(created.status, 200);
    assert.equal(created.json.data.companyId, 'founder-co');
    const check = await call(api, 'GET', '/api/auth/check-company-id/founder-co');
    assert.equal(check.json.data.available, false);
    const info = await call(api, 'GET', '/api/auth/tenant-info/founder-co');
    assert.equal(info.json.data.companyName, 'founder');
  });

  await t.test('a join request needs an existing team and a verified e-mail', async () => {
    const email = 'joiner@example.test';
    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email } });
    const code = codeOf(s, 'signup', email);
    const body = { companyId: 'velmora-demo', name: 'joiner', email, code, consents: CONSENTS };
    const missing = await call(api, 'POST', '/api/auth/register-user', { body: { ...body, companyId: 'nobody-here' } });
    assert.equal(missing.json.error, 'COMPANY_NOT_FOUND');
    const sent = await call(api, 'POST', '/api/auth/register-user', { body });
    assert.equal(sent.status, 200);
    assert.deepEqual(s.store.joinRequests.map((r) => [r.companyId, r.email]), [['velmora-demo', email]]);
    const twice = await call(api, 'POST', '/api/auth/register-user', { body });
    assert.equal(twice.json.error, 'EMAIL_ALREADY_EXISTS');
  });
});

test('password reset and reactivation by code', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  await t.test('a reset code sets the new password once', async () => {
    const email = 'member@velmora.test';
    const unknown = await call(api, 'POST', '/api/auth/send-verification-code', { body: { email: 'ghost@velmora.test', purpose: 'password-reset' } });
    assert.equal(unknown.json.error, 'USER_NOT_FOUND');
    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email, purpose: 'password-reset' } });
    const code = codeOf(s, 'password-reset', email);
    const short = await call(api, 'POST', '/api/auth/reset-password/confirm', { body: { email, code, newPassword: 'short' } });
    assert.equal(short.json.error, 'PASSWORD_TOO_SHORT');
    const ok = await call(api, 'POST', '/api/auth/reset-password/confirm', { body: { email, code, newPassword: 'brand-new-pass' } });
    assert.equal(ok.status, 200);
    const reused = await call(api, 'POST', '/api/auth/reset-password/confirm', { body: { email, code, newPassword: 'another-pass' } });
    assert.equal(reused.json.error, 'VERIFICATION_NOT_FOUND');
    assert.equal((await signin(api, email, { password: 'brand-new-pass' })).status, 200);
  });

  await t.test('a reactivation code brings a withdrawn account back', async () => {
    const email = 'withdrawn@velmora.test';
    const active = await call(api, 'POST', '/api/auth/send-verification-code', { body: { email: 'owner@velmora.test', purpose: 'reactivate' } });
    assert.equal(active.json.error, 'REACTIVATION_FAILED');
    const noCode = await call(api, 'POST', '/api/auth/reactivate', { body: { email, code: '123456' } });
    assert.equal(noCode.json.error, 'VERIFICATION_NOT_FOUND');
    await call(api, 'POST', '/api/auth/send-verification-code', { body: { email, purpose: 'reactivate' } });
    const ok = await call(api, 'POST', '/api/auth/reactivate', { body: { email, code: codeOf(s, 'reactivate', email) } });
    assert.equal(ok.status, 200);
    assert.equal(s.store.userByEmail(email).status, 'active');
  });
});

test('codes reach the log only when asked for', async (t) => {
  const { requireDev } = require('./helpers');
  const { loadSettings } = requireDev('./src/config.js');
  const { startServices } = requireDev('./src/index.js');
  for (const show of [false, true]) {
    const lines = [];
    if (show) process.env.VL_DEV_SHOW_CODES = '1';
    const settings = loadSettings({ VL_DEV_API_PORT: '0', VL_DEV_MESSENGER_PORT: '0', VL_DEV_WEB_PORT: '0', VL_DEV_TOOL_PORT: '0' });
    const s = await startServices(settings, { log: (line) => lines.push(line) });
    delete process.env.VL_DEV_SHOW_CODES;
    t.after(() => s.close());
    const email = 'logged@example.test';
    await call(s.urls.api, 'POST', '/api/auth/send-verification-code', { body: { email } });
    const code = s.store.mailbox.get(`signup:${email}`).code;
    assert.equal(lines.some((line) => line.includes(code)), show, `shown: ${show}`);
  }
});
