'use strict';

const crypto = require('node:crypto');
const { sendJson, readJson, escapeHtml } = require('./http_util');
const { readRaw, parseMultipart } = require('./body_util');
const { AuthFailure, iso } = require('./store');
const seed = require('./tool_seed.json');

const MAX_PHOTO_BYTES = 8 * 1024 * 1024;
const MAX_RECORDS = 200;

// Errors of the tool service: {"error": {"code", "message", "issues"}}.
class ToolError extends Error {
  constructor(status, code, message, issues) {
    super(code);
    this.status = status;
    this.body = { error: { code, message: message ?? code, ...(issues ? { issues } : {}) } };
  }
}

function toolDocument(tool, theme) {
  const dark = theme === 'dark';
  const buttons = tool.actions.map((a) => `<button data-action="${escapeHtml(a.id)}">${escapeHtml(a.label)}</button>`).join('');
  return `<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">` +
    `<style>body{font-family:system-ui,sans-serif;margin:16px;${dark ? 'background:#111827;color:#f3f4f6' : 'color:#1f2937'}}` +
    `button{display:block;width:100%;margin:8px 0;padding:14px;font-size:16px;border-radius:10px}` +
    `button:focus-visible{outline:3px solid ${dark ? '#93c5fd' : '#1d4ed8'};outline-offset:2px}` +
    `#status{min-height:1.4em;margin:12px 0}#records{padding-left:18px}</style></head>` +
    `<body><h2>${escapeHtml(tool.name)}</h2>${buttons}<p id="status" role="status"></p><ul id="records"></ul>` +
    `<script>${TOOL_PAGE_SCRIPT}</script></body></html>`;
}

// What a tool page does: each press posts a new key to the client, and the client's answers and view
// results are shown under the buttons.
const TOOL_PAGE_SCRIPT = `
(function () {
  function newKey() {
    var bytes = new Uint8Array(18);
    crypto.getRandomValues(bytes);
    return btoa(String.fromCharCode.apply(null, bytes)).replace(/\\+/g, '-').replace(/\\//g, '_');
  }
  var status = document.getElementById('status');
  document.querySelectorAll('button[data-action]').forEach(function (button) {
    button.addEventListener('click', function () {
      window.postMessage({ source: 'torvel-tool', type: 'action', actionId: button.dataset.action, key: newKey(),
        inputs: { note: '' } }, '*');
    });
  });
  window.addEventListener('message', function (event) {
    var m = event.data;
    if (!m || m.source !== 'torvel-tool-host') return;
    if (m.type === 'status' || m.type === 'failed' || m.type === 'refused') status.textContent = m.message;
    if (m.type === 'recorded') status.textContent = 'Recorded at ' + new Date(m.recordedAt).toLocaleTimeString() +
      (m.place && m.place.label ? ' · ' + m.place.label : '');
    if (m.type === 'viewResult' && m.result && Array.isArray(m.result.rows)) {
      var list = document.getElementById('records');
      list.textContent = '';
      m.result.rows.slice(0, 10).forEach(function (row) {
        var item = document.createElement('li');
        item.textContent = row.actionId + ' · ' + new Date(row.answer.recordedAt).toLocaleString();
        list.appendChild(item);
      });
    }
  });
})();
`;

// The tool service's session, list, run, view, acknowledgement and press endpoints.
function registerToolRoutes(router, { store }) {
  const sessions = new Map();
  const records = [];

  const wrap = (handler) => async (ctx) => {
    try {
      await handler(ctx);
    } catch (err) {
      if (err instanceof ToolError) return sendJson(ctx.res, err.status, err.body);
      if (err instanceof AuthFailure) return sendJson(ctx.res, 401, new ToolError(401, err.code).body);
      if (err && typeof err.status === 'number' && err.code) return sendJson(ctx.res, err.status, new ToolError(err.status, err.code).body);
      throw err;
    }
  };

  const authenticate = (ctx) => {
    try {
      return store.authenticate(ctx.req.headers.authorization);
    } catch (err) {
      if (err instanceof AuthFailure) throw new ToolError(401, err.code);
      throw err;
    }
  };

  const sessionOf = (ctx) => {
    const { user } = authenticate(ctx);
    const session = sessions.get(ctx.params[0]);
    if (!session || session.userId !== user.id) throw new ToolError(404, 'session_not_found');
    return { user, session };
  };

  const toolOf = (id) => {
    const tool = seed.tools.find((t) => t.id === id);
    if (!tool) throw new ToolError(404, 'tool_not_found');
    return tool;
  };

  router.on('POST', /^\/api\/embed\/session$/, wrap(async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = authenticate(ctx);
    if (body.companyId !== store.company.companyId) throw new ToolError(403, 'company_mismatch');
    const id = `ts-${crypto.randomBytes(9).toString('base64url')}`;
    sessions.set(id, { id, userId: user.id, locale: typeof body.locale === 'string' ? body.locale : 'ko', acks: new Set() });
    sendJson(ctx.res, 200, { id, expiresAt: iso(store.now() + 3600 * 1000) });
  }));

  router.on('GET', /^\/api\/sessions\/([^/]+)\/tools$/, wrap(async (ctx) => {
    const { session } = sessionOf(ctx);
    const tools = seed.tools.map((t) => ({
      id: t.id, name: t.name, mine: t.mine, visibility: t.visibility,
      needsAck: t.needsAck && !session.acks.has(t.id), collects: t.collects, formFactor: t.formFactor,
    }));
    sendJson(ctx.res, 200, { tools });
  }));

  router.on('GET', /^\/api\/sessions\/([^/]+)\/tools\/([^/]+)\/run$/, wrap(async (ctx) => {
    sessionOf(ctx);
    const tool = toolOf(ctx.params[1]);
    const theme = ctx.query.get('theme') === 'dark' ? 'dark' : 'light';
    sendJson(ctx.res, 200, {
      id: tool.id,
      name: tool.name,
      document: toolDocument(tool, theme),
      actions: tool.actions,
      placeMode: tool.placeMode,
      views: tool.views,
    });
  }));

  router.on('POST', /^\/api\/sessions\/([^/]+)\/tools\/([^/]+)\/views\/([^/]+)\/query$/, wrap(async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = sessionOf(ctx);
    const tool = toolOf(ctx.params[1]);
    if (!tool.views.some((v) => v.id === ctx.params[2])) throw new ToolError(404, 'view_not_found');
    const offset = Number.isInteger(body.offset) && body.offset >= 0 ? body.offset : 0;
    const rows = records.filter((r) => r.toolId === tool.id && r.userId === user.id).slice().reverse();
    sendJson(ctx.res, 200, { viewId: ctx.params[2], offset, total: rows.length, rows: rows.slice(offset, offset + 50) });
  }));

  router.on('POST', /^\/api\/sessions\/([^/]+)\/tools\/([^/]+)\/ack$/, wrap(async (ctx) => {
    const { session } = sessionOf(ctx);
    const tool = toolOf(ctx.params[1]);
    session.acks.add(tool.id);
    sendJson(ctx.res, 200, { ok: true, ackedAt: iso(store.now()) });
  }));

  router.on('POST', /^\/api\/sessions\/([^/]+)\/tools\/([^/]+)\/actions\/([^/]+)$/, wrap(async (ctx) => {
    const type = String(ctx.req.headers['content-type'] ?? '');
    let body;
    let photo = null;
    if (type.toLowerCase().startsWith('multipart/form-data')) {
      const form = parseMultipart(type, await readRaw(ctx.req, MAX_PHOTO_BYTES + 64 * 1024));
      try {
        body = JSON.parse(form.fields.body ?? '');
      } catch {
        throw new ToolError(400, 'invalid_body');
      }
      photo = form.files.photo ?? null;
    } else {
      body = await readJson(ctx.req);
    }
    const { user, session } = sessionOf(ctx);
    const tool = toolOf(ctx.params[1]);
    const action = tool.actions.find((a) => a.id === ctx.params[2]);
    if (!action) throw new ToolError(404, 'action_not_found');
    if (tool.needsAck && !session.acks.has(tool.id)) {
      throw new ToolError(400, 'tool_refused', 'Acknowledge the tool notice first.', [{ path: 'ack_required' }]);
    }
    if (typeof body?.key !== 'string' || body.key === '') throw new ToolError(400, 'invalid_body', 'key is required', [{ path: 'key' }]);
    const fix = body.fix && typeof body.fix === 'object' ? body.fix : null;
    if (action.location === 'required' && !fix) {
      throw new ToolError(400, 'tool_refused', 'This button needs your location.', [{ path: 'location_required' }]);
    }
    if (action.photo === 'required' && !photo) {
      throw new ToolError(400, 'tool_refused', 'This button needs a photo.', [{ path: 'photo_required' }]);
    }
    const previous = records.find((r) => r.key === body.key && r.userId === user.id);
    if (previous) return sendJson(ctx.res, 200, previous.answer);
    const place = fix && Number.isFinite(fix.lat) && Number.isFinite(fix.lng)
      ? { kind: 'fix', lat: fix.lat, lng: fix.lng, accuracy: Number.isFinite(fix.accuracy) ? fix.accuracy : null, label: 'Near the office' }
      : { kind: 'none' };
    const answer = { recordedAt: iso(store.now()), place, photo: photo ? { size: photo.data.length } : null };
    records.push({ key: body.key, userId: user.id, toolId: tool.id, actionId: action.id, inputs: body.inputs ?? {}, answer });
    if (records.length > MAX_RECORDS) records.shift();
    sendJson(ctx.res, 200, answer);
  }));
}

module.exports = { registerToolRoutes };
