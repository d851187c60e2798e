'use strict';

const { Router, sendJson, sendHtml, escapeHtml, parseCookies } = require('./http_util');
const { AuthFailure } = require('./store');
const { registerToolRoutes } = require('./tool_routes');
const { seededPicture } = require('./pictures');

function page(title, body) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>${escapeHtml(title)}</title>` +
    `<style>body{font-family:system-ui,sans-serif;max-width:720px;margin:40px auto;padding:0 20px;line-height:1.55;color:#1f2937}` +
    `h1{font-size:1.6em}.muted{color:#6b7280}button:focus-visible{outline:3px solid #1d4ed8;outline-offset:2px}</style>` +
    `</head><body>${body}</body></html>`;
}

// What the page does with the client's script handlers: renew its token cookie and ask the client to
// open a mail address, each with the screen's nonce. Outside the client the buttons do nothing.
const appBridgeUse = `
(function () {
  var handlers = window.velmoraHandlers;
  document.getElementById('vl-refresh').addEventListener('click', function () {
    if (!handlers || !window.__vlBridgeNonce) return;
    handlers.callHandler('vlRefreshToken', window.__vlBridgeNonce).then(function (answer) {
      if (typeof answer === 'string') {
        document.cookie = 'vl_token=' + encodeURIComponent(answer) + '; path=/m; max-age=300; samesite=lax';
        document.body.setAttribute('data-refresh', 'token');
      } else {
        document.body.setAttribute('data-refresh', JSON.stringify(answer));
      }
    });
  });
  document.getElementById('vl-mail').addEventListener('click', function (event) {
    event.preventDefault();
    if (!handlers || !window.__vlBridgeNonce || (window.__vlBridgeCaps || []).indexOf('vlOpenMail') < 0) return;
    handlers.callHandler('vlOpenMail', 'mailto:team@velmora.test', window.__vlBridgeNonce).then(function (answer) {
      document.body.setAttribute('data-mail', answer && answer.result);
    });
  });
})();`;

function createWebRouter({ store, settings, log, version }) {
  const router = new Router('web', { log });

  router.on('GET', /^\/$/, async (ctx) => {
    sendHtml(ctx.res, 200, page('Velmora', `<h1>Velmora</h1><p class="muted">Local web application for development.</p>`));
  });
  // Public pictures that notes link to from the web, drawn on first request.
  const pictures = new Map();
  router.on('GET', /^\/pictures\/([a-z0-9-]+)\.png$/, async (ctx) => {
    const name = ctx.params[0];
    if (!pictures.has(name)) pictures.set(name, seededPicture(name, 640, 400));
    const data = pictures.get(name);
    ctx.res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': data.length });
    ctx.res.end(data);
  });

  router.on('GET', /^\/apk-manifest\.json$/, async (ctx) => {
    sendJson(ctx.res, 200, { version, url: '/download' });
  });

  router.on('GET', /^\/download$/, async (ctx) => {
    sendHtml(ctx.res, 200, page('Download', `<h1>Download</h1><p>Development builds are not distributed here. Build the client from the source tree.</p>`));
  });

  router.on('GET', /^\/terms$/, async (ctx) => {
    sendHtml(ctx.res, 200, page('Terms of Service', `<h1>Terms of Service</h1>` +
      `<p class="muted">Demo text for local development.</p>` +
      `<p>By using the Velmora workspace you agree to use it lawfully and to keep your sign-in details to yourself.</p>`));
  });

  router.on('GET', /^\/privacy$/, async (ctx) => {
    sendHtml(ctx.res, 200, page('Privacy Policy', `<h1>Privacy Policy</h1>` +
      `<p class="muted">Demo text for local development.</p>` +
      `<p>The local services keep all data in memory and forget it when they stop.</p>`));
  });

  router.on('GET', /^\/(?:signin|login)$/, async (ctx) => {
    sendHtml(ctx.res, 200, page('Sign in', `<h1>Sign in</h1><p>Your session has ended. Sign in again in the app.</p>`));
  });

  // The page shown in the client's web views; the access token arrives in the "vl_token" cookie.
  router.on('GET', /^\/m\/([^/]+)$/, async (ctx) => {
    const token = parseCookies(ctx.req.headers.cookie).vl_token;
    let user;
    try {
      user = store.authenticateToken(token).user;
    } catch (err) {
      if (!(err instanceof AuthFailure)) throw err;
      ctx.res.writeHead(302, { Location: '/signin' });
      ctx.res.end();
      return;
    }
    const target = store.pages.find((p) => p.id === ctx.params[0]);
    if (!target) {
      sendHtml(ctx.res, 404, page('Not found', `<h1>Page not found</h1>`));
      return;
    }
    const theme = ctx.query.get('theme') === 'dark' ? 'dark' : 'light';
    const style = theme === 'dark' ?
      `<style>body{background:#111827;color:#f3f4f6}button:focus-visible{outline-color:#93c5fd}</style>` : '';
    sendHtml(ctx.res, 200, page(target.name, `${style}<h1>${escapeHtml(target.name)}</h1>` +
      `<p>${escapeHtml(target.description ?? 'A page of the demo workspace.')}</p>` +
      `<p class="muted" id="vl-user">Signed in as ${escapeHtml(user.name)}.</p>` +
      `<p><button id="vl-refresh" type="button">Renew session</button> ` +
      `<a id="vl-mail" href="#">Mail the team</a></p>` +
      `<script>${appBridgeUse}</script>`));
  });

  return router;
}

function createToolRouter({ store, settings, log }) {
  const router = new Router('tool', { log });
  router.on('GET', /^\/api\/health$/, async (ctx) => {
    sendJson(ctx.res, 200, { status: 'ok', genBizTools: settings.genBizTools });
  });
  if (store) registerToolRoutes(router, { store });
  return router;
}

module.exports = { createWebRouter, createToolRouter };
