'use strict';

const { HttpError } = require('./http_util');

// Reads the raw request body up to `limit` bytes (413 beyond).
function readRaw(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let failed = false;
    req.on('data', (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, 'PAYLOAD_TOO_LARGE'));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on('error', (err) => {
      if (!failed) reject(err);
    });
    req.on('end', () => {
      if (!failed) resolve(Buffer.concat(chunks));
    });
  });
}

function headerParams(value) {
  const params = {};
  for (const part of String(value ?? '').split(';').slice(1)) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    let v = part.slice(eq + 1).trim();
    if (v.startsWith('"') && v.endsWith('"')) v = v.slice(1, -1).replace(/\\(.)/g, '$1');
    params[part.slice(0, eq).trim().toLowerCase()] = v;
  }
  return params;
}

// Parses a multipart/form-data body into { fields: {name: text}, files: {name: {filename, contentType, data}} }.
function parseMultipart(contentType, body) {
  const type = String(contentType ?? '').split(';')[0].trim().toLowerCase();
  const boundary = headerParams(contentType).boundary;
  if (type !== 'multipart/form-data' || !boundary) throw new HttpError(400, 'INVALID_MULTIPART');
  const delimiter = Buffer.from(`--${boundary}`);
  const fields = {};
  const files = {};
  let pos = body.indexOf(delimiter);
  if (pos < 0) throw new HttpError(400, 'INVALID_MULTIPART');
  while (true) {
    pos += delimiter.length;
    if (body.subarray(pos, pos + 2).toString() === '--') break;
    if (body.subarray(pos, pos + 2).toString() !== '\r\n') throw new HttpError(400, 'INVALID_MULTIPART');
    pos += 2;
    const headerEnd = body.indexOf('\r\n\r\n', pos);
    if (headerEnd < 0) throw new HttpError(400, 'INVALID_MULTIPART');
    const headers = {};
    for (const line of body.subarray(pos, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const next = body.indexOf(Buffer.from(`\r\n--${boundary}`), headerEnd + 4);
    if (next < 0) throw new HttpError(400, 'INVALID_MULTIPART');
    const data = body.subarray(headerEnd + 4, next);
    const disposition = headerParams(headers['content-disposition']);
    if (disposition.name !== undefined) {
      if (disposition.filename !== undefined) {
        files[disposition.name] = {
          filename: disposition.filename,
          contentType: headers['content-type'] ?? 'application/octet-stream',
          data: Buffer.from(data),
        };
      } else {
        fields[disposition.name] = data.toString('utf8');
      }
    }
    pos = next + 2;
  }
  return { fields, files };
}

module.exports = { readRaw, parseMultipart };
