'use strict';

const path = require('node:path');
const { createRequire } = require('node:module');

const devserverDir = path.resolve(__dirname, '../../devserver');
const requireDev = createRequire(path.join(devserverDir, 'package.json'));
const { loadSettings } = requireDev('./src/config.js');
const { startServices } = requireDev('./src/index.js');

const PASSWORD = 'test-password-1';

// Services on free ports with a clock the test moves by hand.
async function startTestServices(env = {}) {
  const clock = { t: Date.parse('2026-03-01T09:00:00Z') };
  const settings = loadSettings({
    VL_DEV_API_PORT: '0',
    VL_DEV_MESSENGER_PORT: '0',
    VL_DEV_WEB_PORT: '0',
    VL_DEV_TOOL_PORT: '0',
    VL_DEV_DEMO_PASSWORD: PASSWORD,
    VL_DEV_QUIET: '1',
    ...env,
  });
  const services = await startServices(settings, { now: () => clock.t });
  return {
    ...services,
    clock,
    advance(seconds) {
      clock.t += seconds * 1000;
    },
  };
}

async function call(base, method, urlPath, { body, token, cookie, headers = {} } = {}) {
  const h = { ...headers };
  if (body !== undefined) h['content-type'] = 'application/json';
  if (token) h.authorization = `Bearer ${token}`;
  if (cookie) h.cookie = cookie;
  const res = await fetch(base + urlPath, {
    method,
    headers: h,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    redirect: 'manual',
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, json, text, headers: res.headers, setCookies: res.headers.getSetCookie() };
}

// The "name=value" of the refresh cookie an answer set, or null.
function refreshCookieOf(answer) {
  const c = answer.setCookies.find((s) => s.startsWith('refreshToken='));
  return c ? c.split(';')[0] : null;
}

async function signin(api, email, extra = {}) {
  return call(api, 'POST', '/api/auth/signin', {
    body: { email, password: PASSWORD, rememberMe: true, supportsEvictConfirm: true, ...extra },
    headers: { 'x-client-platform': 'mobile' },
  });
}

// A multipart/form-data body of named parts, files among them.
function multipart(boundary, parts) {
  const chunks = [];
  for (const p of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`;
    if (p.filename) head += `; filename="${p.filename}"\r\nContent-Type: ${p.type}`;
    chunks.push(Buffer.from(`${head}\r\n\r\n`), Buffer.from(p.data), Buffer.from('\r\n'));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(chunks);
}

module.exports = { devserverDir, requireDev, startTestServices, call, refreshCookieOf, signin, multipart, PASSWORD };
