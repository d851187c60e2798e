'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

test('web application pages and the tool service health probe', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const web = s.urls.web;

  const manifest = await call(web, 'GET', '/apk-manifest.json');
  assert.equal(manifest.status, 200);
  assert.equal(manifest.json.url, '/download');
  assert.equal((await call(web, 'GET', manifest.json.url)).status, 200);

  for (const p of ['/terms', '/privacy']) {
    const r = await call(web, 'GET', p);
    assert.equal(r.status, 200, p);
    assert.match(r.headers.get('content-type'), /text\/html/, p);
  }

  const token = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
  const shown = await call(web, 'GET', '/m/p-sales?theme=dark&lng=en', { cookie: `vl_token=${token}` });
  assert.equal(shown.status, 200);
  assert.match(shown.text, /Sales pipeline/);
  assert.match(shown.text, /Minjun Lee/);
  assert.match(shown.text, /callHandler\('vlRefreshToken', window\.__vlBridgeNonce\)/);
  const bounced = await call(web, 'GET', '/m/p-sales', { cookie: 'vl_token=made-up' });
  assert.equal(bounced.status, 302);
  assert.equal(bounced.headers.get('location'), '/signin');
  assert.equal((await call(web, 'GET', '/m/nope', { cookie: `vl_token=${token}` })).status, 404);

  const health = await call(s.urls.tool, 'GET', '/api/health');
  assert.deepEqual(health.json, { status: 'ok', genBizTools: 'on' });
});
