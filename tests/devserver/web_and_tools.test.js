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

// A button the member reaches with the keyboard shows that it has the focus, on every seeded page that has one.
test('seeded HTML pages mark the focused button', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = (await signin(s.urls.api, 'member@velmora.test')).json.auth.accessToken;
  const sid = (await call(s.urls.tool, 'POST', '/api/embed/session', {
    token: api, body: { pageId: null, companyId: 'velmora-demo', pieces: { current: 0, limit: -1 }, locale: 'en' } })).json.id;
  const home = (await call(s.urls.api, 'GET', '/api/builder/layout/p-home', { token: api })).json.data.widgets
    .find((w) => w.type === 'torvelHtml').properties;
  const documents = [
    ['the web page', (await call(s.urls.web, 'GET', '/m/p-sales', { cookie: `vl_token=${api}` })).text],
    ['the web page, dark', (await call(s.urls.web, 'GET', '/m/p-sales?theme=dark', { cookie: `vl_token=${api}` })).text],
    ['a tool', (await call(s.urls.tool, 'GET', `/api/sessions/${sid}/tools/sales-log/run`, { token: api })).json.document],
    ['a tool, dark',
      (await call(s.urls.tool, 'GET', `/api/sessions/${sid}/tools/sales-log/run?theme=dark`, { token: api })).json.document],
    ["company home's HTML widget", `${home.html}<style>${home.css}</style>`],
  ];
  for (const [what, text] of documents) {
    assert.match(text ?? '', /<button/, what);
    assert.match(text, /button:focus-visible\{outline:\d+px solid [^;}]+/, what);
  }
});
