'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call } = require('./helpers');

test('API health probe and the workspace sign-in endpoints', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;

  const health = await call(api, 'GET', '/api/health');
  assert.equal(health.status, 200);
  assert.equal(health.json.status, 'ok');

  // The workspace screen looks the company up and reads its logo without a session.
  const tenant = await call(api, 'GET', '/api/auth/tenant-info/velmora-demo');
  assert.equal(tenant.status, 200);
  assert.equal(tenant.json.data.companyId, 'velmora-demo');
  const logo = await call(api, 'GET', '/api/auth/company-logo/velmora-demo');
  assert.equal(logo.status, 200);
  for (const p of ['/api/auth/tenant-info/nobody', '/api/auth/company-logo/nobody', '/api/auth/tenant-info/velmora-demo%2F..']) {
    const r = await call(api, 'GET', p);
    assert.equal(r.status, 404, p);
  }
});

test('forced update makes the health probe answer 426', async (t) => {
  const s = await startTestServices({ VL_DEV_FORCE_UPDATE: '1' });
  t.after(() => s.close());
  const r = await call(s.urls.api, 'GET', '/api/health');
  assert.equal(r.status, 426);
  assert.equal(r.json.error, 'APP_UPDATE_REQUIRED');
});
