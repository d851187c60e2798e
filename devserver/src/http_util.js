'use strict';

const http = require('node:http');

const MAX_BODY_BYTES = 1024 * 1024;

class HttpError extends Error {
  constructor(status, code, message, data) {
    super(code);
    this.status = status;
    this.code = code;
    this.publicMessage = message ?? code;
    this.data = data;
  }
}

function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

function sendError(res, status, code, message, data, headers) {
  const body = { success: false, error: code, message: message ?? code };
  if (data !== undefined) body.data = data;
  sendJson(res, status, body, headers);
}

function sendData(res, data, headers) {
  sendJson(res, 200, { success: true, data }, headers);
}

function sendHtml(res, status, html, headers = {}) {
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': Buffer.byteLength(html),
    'X-Content-Type-Options': 'nosniff',
    ...headers,
  });
  res.end(html);
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function parseCookies(header) {
  const out = {};
  for (const part of String(header ?? '').split(';')) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    const name = part.slice(0, eq).trim();
    if (!(name in out)) out[name] = part.slice(eq + 1).trim();
  }
  return out;
}

// Reads a JSON object body; an empty body reads as {}.
function readJson(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        failed = true;
        reject(new HttpError(413, 'PAYLOAD_TOO_LARGE'));
        return;
      }
      chunks.push(chunk);
    });
    req.on('error', (err) => {
      if (!failed) reject(err);
    });
    req.on('end', () => {
      if (failed) return;
      const text = Buffer.concat(chunks).toString('utf8').trim();
      if (text === '') return resolve({});
      let value;
      try {
        value = JSON.parse(text);
      } catch {
        return reject(new HttpError(400, 'INVALID_JSON'));
      }
      if (value === null || typeof value !== 'object' || Array.isArray(value)) {
        return reject(new HttpError(400, 'INVALID_JSON'));
      }
      resolve(value);
    });
  });
}

// Small method + path router; path patterns are regular expressions whose groups become params.
class Router {
  constructor(tag, { log }) {
    this.tag = tag;
    this.log = log;
    this.routes = [];
    this.before = [];
  }

  use(fn) {
    this.before.push(fn);
  }

  on(method, pattern, handler) {
    this.routes.push({ method, pattern, handler });
  }

  async handle(req, res) {
    const url = new URL(req.url, 'http://localhost');
    const path = url.pathname;
    try {
      let pathMatched = false;
      for (const route of this.routes) {
        const m = route.pattern.exec(path);
        if (!m) continue;
        pathMatched = true;
        if (route.method !== req.method) continue;
        let params;
        try {
          params = m.slice(1).map((p) => (p === undefined ? p : decodeURIComponent(p)));
        } catch {
          throw new HttpError(400, 'INVALID_PATH');
        }
        const ctx = { req, res, url, path, params, query: url.searchParams };
        for (const fn of this.before) {
          if ((await fn(ctx)) === false) return;
        }
        await route.handler(ctx);
        return;
      }
      if (pathMatched) throw new HttpError(405, 'METHOD_NOT_ALLOWED');
      throw new HttpError(404, 'NOT_FOUND');
    } catch (err) {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (err instanceof HttpError) {
        sendError(res, err.status, err.code, err.publicMessage, err.data);
      } else {
        this.log(`[${this.tag}] ${req.method} ${path} failure: ${err && err.stack ? err.stack : err}`);
        sendError(res, 500, 'INTERNAL_ERROR');
      }
    }
  }

  createServer() {
    const server = http.createServer((req, res) => {
      const started = Date.now();
      res.on('finish', () => {
        // Path only: queries, headers and bodies may carry secrets.
        const path = String(req.url).split('?')[0];
        this.log(`[${this.tag}] ${req.method} ${path} ${res.statusCode} ${Date.now() - started}ms`);
      });
      this.handle(req, res);
    });
    return server;
  }
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    const onError = (err) => reject(err);
    server.once('error', onError);
    server.listen(port, host, () => {
      server.off('error', onError);
      resolve(server.address().port);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections?.();
  });
}

module.exports = {
  HttpError,
  Router,
  sendJson,
  sendError,
  sendData,
  sendHtml,
  escapeHtml,
  parseCookies,
  readJson,
  listen,
  closeServer,
};
