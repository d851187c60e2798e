'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin, PASSWORD } = require('./helpers');

async function tokenOf(api, email, password = PASSWORD) {
  const r = await signin(api, email, { password });
  assert.equal(r.status, 200, `sign-in of ${email}`);
  return r.json.auth.accessToken;
}

// A tiny JPEG (1 x 1) and a PNG signature: the service checks the bytes, not the part's type.
const JPEG = Buffer.from(
  'ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c1912130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc0000b080001000101011100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00fbd3ffd9',
  'hex',
);

async function sendImage(api, token, method, part, bytes, filename = 'profile.jpg') {
  const form = new FormData();
  form.append(part, new Blob([bytes], { type: 'application/octet-stream' }), filename);
  const res = await fetch(`${api}/api/profile`, { method, headers: { authorization: `Bearer ${token}` }, body: form });
  return { status: res.status, json: await res.json() };
}

test('account endpoints of the API service', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const post = (path, token, body) => call(api, 'POST', path, { token, body });
  const put = (path, token, body) => call(api, 'PUT', path, { token, body });
  const member = await tokenOf(api, 'member@velmora.test');

  await t.test('every account change needs a session', async () => {
    for (const [method, path] of [
      ['PUT', '/api/user/name'],
      ['PUT', '/api/user/phone'],
      ['PUT', '/api/user/email'],
      ['PUT', '/api/user/password'],
      ['POST', '/api/user/verify-password'],
      ['POST', '/api/profile'],
      ['DELETE', '/api/profile'],
      ['POST', '/api/auth/withdraw'],
      ['GET', '/api/auth/social/identities'],
    ]) {
      const r = await call(api, method, path, method === 'GET' || method === 'DELETE' ? {} : { body: {} });
      assert.equal(r.json.error, 'TOKEN_NOT_FOUND', `${method} ${path}`);
    }
  });

  await t.test('name and phone are saved trimmed; blank or malformed values are refused', async () => {
    let r = await put('/api/user/name', member, { name: '  Minjun L. ' });
    assert.deepEqual(r.json.data, { userId: 2, field: 'name', value: 'Minjun L.' });
    r = await put('/api/user/phone', member, { phone: ' 010-2222-3333 ' });
    assert.deepEqual(r.json.data, { userId: 2, field: 'phone', value: '010-2222-3333' });
    r = await call(api, 'POST', '/api/auth/auto-signin', { token: member });
    assert.equal(r.json.auth.user.name, 'Minjun L.');
    assert.equal(r.json.auth.user.phone, '010-2222-3333');
    for (const [path, body, code] of [
      ['/api/user/name', { name: '   ' }, 'MISSING_REQUIRED_FIELDS'],
      ['/api/user/name', { name: 'x'.repeat(101) }, 'NAME_TOO_LONG'],
      ['/api/user/phone', { phone: '' }, 'MISSING_REQUIRED_FIELDS'],
      ['/api/user/phone', { phone: '010<script>' }, 'INVALID_PHONE'],
    ]) {
      r = await put(path, member, body);
      assert.equal(r.status, 400, `${path} ${JSON.stringify(body)}`);
      assert.equal(r.json.error, code);
    }
  });

  await t.test('password check and change: wrong, too short, refused for an account without one', async () => {
    const owner = await tokenOf(api, 'owner@velmora.test');
    let r = await post('/api/user/verify-password', owner, { password: PASSWORD });
    assert.deepEqual(r.json.data, { verified: true });
    r = await post('/api/user/verify-password', owner, { password: 'wrong' });
    assert.equal(r.status, 400);
    assert.equal(r.json.error, 'INVALID_PASSWORD');

    const change = (body) => put('/api/user/password', owner, { email: 'owner@velmora.test', ...body });
    r = await change({ currentPassword: 'wrong', newPassword: 'long-enough-1' });
    assert.equal(r.json.error, 'INVALID_PASSWORD');
    r = await change({ currentPassword: PASSWORD, newPassword: 'short' });
    assert.equal(r.json.error, 'PASSWORD_TOO_SHORT');
    r = await put('/api/user/password', owner, { email: 'member@velmora.test', currentPassword: PASSWORD, newPassword: 'long-enough-1' });
    assert.equal(r.json.error, 'EMAIL_MISMATCH');
    r = await change({ currentPassword: PASSWORD, newPassword: ' spaced pass ' });
    assert.equal(r.status, 200);
    assert.equal((await signin(api, 'owner@velmora.test', { password: ' spaced pass ' })).status, 200);

    // An account made through Google sign-in has no password to check.
    s.store.passwords.delete(1);
    r = await post('/api/user/verify-password', owner, { password: 'anything' });
    assert.equal(r.json.error, 'PASSWORD_NOT_SET');
    r = await change({ currentPassword: 'anything', newPassword: 'long-enough-1' });
    assert.equal(r.json.error, 'PASSWORD_NOT_SET');
    r = await call(api, 'GET', '/api/auth/social/identities', { token: owner });
    assert.equal(r.json.data.hasPassword, false);
  });

  await t.test('e-mail change: a code mailed to the new address, checked, then the change', async () => {
    let r = await post('/api/auth/send-verification-code', undefined, { email: 'owner@velmora.test' });
    assert.equal(r.status, 409, 'an address in use gets no code');
    r = await post('/api/auth/send-verification-code', undefined, { email: 'minjun.new@velmora.test' });
    assert.equal(r.status, 200);
    const code = s.store.account.lastCode('minjun.new@velmora.test');
    assert.match(code, /^\d{6}$/);

    const wrong = code === '000000' ? '111111' : '000000';
    r = await post('/api/auth/verify-email', undefined, { email: 'minjun.new@velmora.test', code: wrong });
    assert.equal(r.json.error, 'CODE_MISMATCH');
    r = await put('/api/user/email', member, { email: 'minjun.new@velmora.test', code });
    assert.equal(r.json.error, 'INVALID_VERIFICATION_CODE', 'a code not yet checked does not change the address');
    r = await post('/api/auth/verify-email', undefined, { email: 'minjun.new@velmora.test', code });
    assert.deepEqual(r.json.data, { verified: true });
    r = await put('/api/user/email', member, { email: 'minjun.new@velmora.test', code });
    assert.deepEqual(r.json.data, { userId: 2, field: 'email', value: 'minjun.new@velmora.test' });
    r = await put('/api/user/email', member, { email: 'minjun.new@velmora.test', code });
    assert.equal(r.json.error, 'INVALID_VERIFICATION_CODE', 'a code serves once');
    r = await call(api, 'POST', '/api/auth/auto-signin', { token: member });
    assert.equal(r.json.auth.user.email, 'minjun.new@velmora.test');
  });

  await t.test('codes are read over HTTP only where the services were told to expose them', async () => {
    const r = await call(api, 'GET', '/api/dev/verification-code?email=guess@velmora.test');
    assert.equal(r.status, 404);
    assert.equal(r.json.error, 'NOT_FOUND');
  });

  await t.test('guessing a code is cut off after five tries', async () => {
    await post('/api/auth/send-verification-code', undefined, { email: 'guess@velmora.test' });
    const code = s.store.account.lastCode('guess@velmora.test');
    const wrong = code === '000000' ? '111111' : '000000';
    for (let i = 0; i < 5; i++) await post('/api/auth/verify-email', undefined, { email: 'guess@velmora.test', code: wrong });
    const r = await post('/api/auth/verify-email', undefined, { email: 'guess@velmora.test', code });
    assert.equal(r.status, 429);
    assert.equal(r.json.error, 'EMAIL_BLOCKED');
  });

  await t.test('a profile image is checked by its bytes, stored and served back; delete clears it', async () => {
    let r = await sendImage(api, member, 'POST', 'image', JPEG);
    assert.equal(r.status, 200);
    assert.match(r.json.data.profileImage, /^\/api\/profile\/image\/2\?v=1$/);
    assert.equal(s.store.account.uploads.at(-1).filename, 'profile.jpg');
    let res = await fetch(api + r.json.data.profileImage);
    assert.equal(res.headers.get('content-type'), 'image/jpeg');
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), JPEG);
    r = await sendImage(api, member, 'PUT', 'image', JPEG);
    assert.match(r.json.data.profileImage, /\?v=2$/);

    r = await sendImage(api, member, 'PUT', 'image', Buffer.from('<svg/>'));
    assert.equal(r.json.error, 'INVALID_IMAGE');
    r = await sendImage(api, member, 'PUT', 'file', JPEG);
    assert.equal(r.json.error, 'IMAGE_REQUIRED');

    r = await call(api, 'DELETE', '/api/profile', { token: member });
    assert.deepEqual(r.json.data, { userId: 2, message: 'Profile image deleted' });
    r = await call(api, 'POST', '/api/auth/auto-signin', { token: member });
    assert.equal(r.json.auth.user.profileImage, null);
    res = await fetch(`${api}/api/profile/image/2`);
    assert.equal(res.status, 404);
  });

});

test('account deletion', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const post = (path, token, body) => call(api, 'POST', path, { token, body });
  const codeFor = async (email, purpose) => {
    const r = await post('/api/auth/send-verification-code', undefined, { email, purpose });
    assert.equal(r.status, 200);
    const code = s.store.account.lastCode(email);
    await post('/api/auth/verify-email', undefined, { email, code });
    return code;
  };

  await t.test('a member is refused for each wrong part and deleted when all fit', async () => {
    const member = await tokenOf(api, 'member@velmora.test');
    const email = 'member@velmora.test';
    const withdraw = (body) => post('/api/auth/withdraw', member, { email, ...body });

    let code = await codeFor(email, 'password-reset');
    let r = await withdraw({ password: PASSWORD, code, expectedType: 'personal' });
    assert.equal(r.json.error, 'EMAIL_CODE_PURPOSE_MISMATCH');

    code = await codeFor(email, 'withdraw');
    r = await withdraw({ password: 'wrong', code, expectedType: 'personal' });
    assert.equal(r.json.error, 'INVALID_PASSWORD');
    r = await withdraw({ password: PASSWORD, code, expectedType: 'company' });
    assert.equal(r.status, 409);
    assert.equal(r.json.error, 'WITHDRAW_TYPE_MISMATCH');
    r = await withdraw({ password: PASSWORD, code: '999999' === code ? '888888' : '999999', expectedType: 'personal' });
    assert.equal(r.json.error, 'INVALID_VERIFICATION_CODE');

    r = await withdraw({ password: PASSWORD, code, expectedType: 'personal' });
    assert.deepEqual(r.json.data, { withdrawn: true, type: 'personal' });
    r = await call(api, 'POST', '/api/auth/auto-signin', { token: member });
    assert.notEqual(r.status, 200, 'the session ended');
    r = await signin(api, email);
    assert.notEqual(r.status, 200, 'a deleted account does not sign in');
  });

  await t.test('an owner deletes as "company"; an account without password sends none', async () => {
    const owner = await tokenOf(api, 'owner@velmora.test');
    s.store.passwords.delete(1);
    const code = await codeFor('owner@velmora.test', 'withdraw');
    const r = await post('/api/auth/withdraw', owner, { email: 'owner@velmora.test', code, expectedType: 'company' });
    assert.deepEqual(r.json.data, { withdrawn: true, type: 'company' });
  });
});
