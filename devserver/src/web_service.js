'use strict';

const { Router, sendJson, sendHtml, escapeHtml, parseCookies } = require('./http_util');
const { AuthFailure } = require('./store');
const { registerToolRoutes } = require('./tool_routes');
const { seededPicture } = require('./pictures');
const { noteVisibleTo, noteProgress, BYTES_PER_SECOND } = require('./meeting_note_routes');

function page(title, body) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">` +
    `<title>${escapeHtml(title)}</title>` +
    `<style>body{font-family:system-ui,sans-serif;max-width:720px;margin:40px auto;padding:0 20px;line-height:1.55;color:#1f2937}` +
    `h1{font-size:1.6em}.muted{color:#6b7280}button:focus-visible{outline:3px solid #1d4ed8;outline-offset:2px}` +
    `a{color:#1d4ed8}a:focus-visible{outline:3px solid #1d4ed8;outline-offset:2px}` +
    `ul.notes{list-style:none;padding:0}ul.notes li{padding:10px 0;border-bottom:1px solid #e5e7eb}</style>` +
    `</head><body>${body}</body></html>`;
}

// The client's web views ask for "?theme=dark" in the dark theme; the pages they show follow it.
function themeOf(ctx) {
  return ctx.query.get('theme') === 'dark' ? 'dark' : 'light';
}

function themeStyle(theme) {
  return theme === 'dark' ?
    `<style>body{background:#111827;color:#f3f4f6}button:focus-visible{outline-color:#93c5fd}` +
    `a{color:#93c5fd}a:focus-visible{outline-color:#93c5fd}.muted{color:#9ca3af}ul.notes li{border-color:#374151}</style>` :
    '';
}

function themedPage(ctx, title, body) {
  return page(title, `${themeStyle(themeOf(ctx))}${body}`);
}

// The theme and language the client asked for, carried over to the links of a page.
function viewQuery(ctx) {
  const keep = new URLSearchParams();
  for (const name of ['theme', 'lng']) {
    const value = ctx.query.get(name);
    if (value) keep.set(name, value);
  }
  const text = keep.toString();
  return text ? `?${text}` : '';
}

function notFound(ctx) {
  sendHtml(ctx.res, 404, themedPage(ctx, 'Not found', `<h1>Page not found</h1>` +
    `<p class="muted">This page does not exist or is no longer available.</p>`));
}

const STATUS_TEXT = {
  recording: 'Not finished',
  processing: 'Transcribing',
  done: 'Ready',
  failed: 'Failed',
  limit_exceeded: 'Failed: over the plan limit',
  storage_exceeded: 'Failed: storage full',
};

function minutesOf(note) {
  return Math.max(1, Math.round(note.bytes / BYTES_PER_SECOND / 60));
}

function dateOf(isoText) {
  return `${isoText.slice(0, 10)} ${isoText.slice(11, 16)} UTC`;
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

  // The invitation link a member copies in the employee settings.
  router.on('GET', /^\/register$/, async (ctx) => {
    const tenant = ctx.query.get('tenant') ?? '';
    const company = tenant === store.company.companyId ? store.company : store.signupWorkspaces?.get(tenant);
    if (!company) {
      sendHtml(ctx.res, 404, page('Invitation not valid', `<h1>This invitation is not valid</h1>` +
        `<p>Ask the person who sent it for a new link.</p>`));
      return;
    }
    const name = escapeHtml(company.companyName);
    sendHtml(ctx.res, 200, page(`Join ${company.companyName}`, `<h1>Join ${name}</h1>` +
      `<p>You were invited to the ${name} workspace on Velmora.</p>` +
      `<p>Open the Velmora app, choose <strong>Sign up</strong>, then <strong>Join a team</strong>, and enter the ` +
      `workspace ID <strong id="vl-tenant">${escapeHtml(company.companyId)}</strong>.</p>`));
  });

  // The pages shown in the client's web views; the access token arrives in the "vl_token" cookie.
  const signedIn = (ctx) => {
    const token = parseCookies(ctx.req.headers.cookie).vl_token;
    try {
      return store.authenticateToken(token).user;
    } catch (err) {
      if (!(err instanceof AuthFailure)) throw err;
      ctx.res.writeHead(302, { Location: '/signin' });
      ctx.res.end();
      return null;
    }
  };
  const memberName = (id) => store.users.get(id)?.name ?? 'A former member';
  const visibleNotes = (user) => [...(store.meetingNotes?.values() ?? [])]
    .filter((n) => noteVisibleTo(n, user))
    .sort((a, b) => b.createdAt.localeCompare(a.createdAt));

  // The member's meeting notes: those they recorded or attended, newest first.
  router.on('GET', /^\/m\/meeting-notes$/, async (ctx) => {
    const user = signedIn(ctx);
    if (!user) return;
    const query = viewQuery(ctx);
    const items = visibleNotes(user).map((note) => {
      noteProgress(note, store.now());
      const title = note.title ?? 'Untitled meeting';
      return `<li><a href="/m/meeting-notes/${note.id}${escapeHtml(query)}">${escapeHtml(title)}</a><br>` +
        `<span class="muted">${dateOf(note.createdAt)} · ${minutesOf(note)} min · ` +
        `${escapeHtml(STATUS_TEXT[note.status] ?? note.status)}</span></li>`;
    });
    const list = items.length > 0 ?
      `<ul class="notes" id="vl-notes">${items.join('')}</ul>` :
      `<p id="vl-notes-empty">No meeting notes yet. Record a meeting from Home in the app; its note appears here ` +
      `once it is ready.</p>`;
    sendHtml(ctx.res, 200, themedPage(ctx, 'Meeting notes', `<h1>Meeting notes</h1>` +
      `<p class="muted" id="vl-user">Notes you recorded or attended, signed in as ${escapeHtml(user.name)}.</p>${list}`));
  });

  router.on('GET', /^\/m\/meeting-notes\/(\d+)$/, async (ctx) => {
    const user = signedIn(ctx);
    if (!user) return;
    const note = store.meetingNotes?.get(Number(ctx.params[0]));
    if (!note || !noteVisibleTo(note, user)) {
      notFound(ctx);
      return;
    }
    const progress = noteProgress(note, store.now());
    const title = note.title ?? 'Untitled meeting';
    const attendees = note.attendeeUserIds.map(memberName);
    let body;
    if (note.status === 'done') {
      body = `<h2>Summary</h2><p>Made from ${minutesOf(note)} minutes of audio. The demo services keep no ` +
        `transcript: a real note shows the summary, decisions and action items here.</p>`;
    } else if (note.status === 'processing') {
      const step = progress ? ` Segment ${Math.min(progress.done + 1, progress.total)}/${progress.total}.` : '';
      body = `<p>Transcribing and summarizing.${step} This page shows the note once it is ready.</p>`;
    } else if (note.status === 'recording') {
      body = `<p>This recording is not finished. Open Record meeting in the app to finish it with the audio ` +
        `received so far, or to discard it.</p>`;
    } else {
      body = `<p>The meeting note could not be made (${escapeHtml(STATUS_TEXT[note.status] ?? note.status)}).</p>`;
    }
    sendHtml(ctx.res, 200, themedPage(ctx, title, `<p><a href="/m/meeting-notes${escapeHtml(viewQuery(ctx))}">All meeting notes</a></p>` +
      `<h1>${escapeHtml(title)}</h1>` +
      `<p class="muted" id="vl-note-meta">${dateOf(note.createdAt)} · ${minutesOf(note)} min · recorded by ` +
      `${escapeHtml(memberName(note.createdByUserId))} · ${escapeHtml(STATUS_TEXT[note.status] ?? note.status)}</p>` +
      (attendees.length > 0 ? `<p>Attendees: ${attendees.map(escapeHtml).join(', ')}</p>` : '') + body));
  });

  router.on('GET', /^\/m\/([^/]+)$/, async (ctx) => {
    const user = signedIn(ctx);
    if (!user) return;
    const target = store.pages.find((p) => p.id === ctx.params[0]);
    if (!target) {
      notFound(ctx);
      return;
    }
    sendHtml(ctx.res, 200, themedPage(ctx, target.name, `<h1>${escapeHtml(target.name)}</h1>` +
      `<p>${escapeHtml(target.description ?? 'A page of the demo workspace.')}</p>` +
      `<p class="muted" id="vl-user">Signed in as ${escapeHtml(user.name)}.</p>` +
      `<p><button id="vl-refresh" type="button">Renew session</button> ` +
      `<a id="vl-mail" href="#">Mail the team</a></p>` +
      `<script>${appBridgeUse}</script>`));
  });

  // Any other address of the web application: its own page, in the theme asked for, not a bare error.
  router.on('GET', /^\/.*$/, async (ctx) => notFound(ctx));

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
