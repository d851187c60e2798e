'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { startTestServices, signin, call } = require('./helpers');

async function fetchFile(api, uri, token) {
  const res = await fetch(`${api}/api/file/image?uri=${encodeURIComponent(uri)}`, {
    headers: token ? { authorization: `Bearer ${token}` } : {},
  });
  return { status: res.status, type: res.headers.get('content-type'), body: Buffer.from(await res.arrayBuffer()) };
}

// The pixels of an 8-bit RGB or RGBA PNG, as [width, height, rows of colour numbers].
function decodePng(png) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.subarray(at + 4, at + 8).toString('latin1');
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8);
      channels = { 2: 3, 6: 4 }[data[9]];
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      line[i] = (line[i] + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
    }
    const colours = [];
    for (let x = 0; x < width; x++) colours.push((line[x * channels] << 16) | (line[x * channels + 1] << 8) | line[x * channels + 2]);
    rows.push(colours);
    previous = line;
  }
  return { width, height, rows };
}

test('design widget files on the file image path', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const token = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;

  await t.test('the picture and the clip need a session', async () => {
    for (const uri of ['design/cover.png', 'design/intro.avi']) {
      const r = await fetchFile(api, uri);
      assert.equal(r.status, 400, uri);
    }
  });

  await t.test('the picture is a PNG and the clip an AVI', async () => {
    const png = await fetchFile(api, 'design/cover.png', token);
    assert.equal(png.status, 200);
    assert.equal(png.type, 'image/png');
    assert.deepEqual([...png.body.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.body.readUInt32BE(16), 320);
    assert.equal(png.body.readUInt32BE(20), 160);

    const avi = await fetchFile(api, 'design/intro.avi', token);
    assert.equal(avi.status, 200);
    assert.equal(avi.type, 'video/x-msvideo');
    assert.equal(avi.body.subarray(0, 4).toString('latin1'), 'RIFF');
    assert.equal(avi.body.readUInt32LE(4), avi.body.length - 8);
    assert.equal(avi.body.subarray(8, 12).toString('latin1'), 'AVI ');
  });

  await t.test('every other address still reaches the stored files', async () => {
    const seeded = await fetchFile(api, 'files/form/12/receipt-0301.png', token);
    assert.equal(seeded.status, 200);
    assert.equal(seeded.type, 'image/png');
    const missing = await fetchFile(api, 'design/none.mp4', token);
    assert.equal(missing.status, 404);
  });
});

test('seeded images are pictures, not flat stand-ins', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const token = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
  const listed = async (category, identifier) =>
    (await call(api, 'GET', `/api/file?category=${category}&identifier=${identifier}`, { token })).json.data.files;
  // The feed's photos and the expense claims' receipts.
  const files = [...(await listed(107, '3_2')), ...(await listed(107, '3_3')), ...(await listed('form', 12))].filter((f) =>
    /[.]png$/i.test(f.name),
  );
  assert.ok(files.length >= 4, files.map((f) => f.name).join());
  const seen = new Set();
  for (const f of files) {
    const r = await fetchFile(api, f.uri, token);
    assert.equal(r.status, 200, f.uri);
    assert.equal(r.type, 'image/png', f.uri);
    const { width, height, rows } = decodePng(r.body);
    assert.ok(width >= 320 && height >= 200, `${f.uri}: ${width}x${height}`);
    // Many colours, and no single one covering most of the picture.
    const counts = new Map();
    for (const row of rows) for (const c of row) counts.set(c, (counts.get(c) ?? 0) + 1);
    assert.ok(counts.size >= 50, `${f.uri}: ${counts.size} colours`);
    assert.ok(Math.max(...counts.values()) < 0.6 * width * height, f.uri);
    // The same file is the same picture every time; different files differ.
    assert.deepEqual((await fetchFile(api, f.uri, token)).body, r.body);
    seen.add(r.body.toString('base64'));
  }
  assert.ok(seen.size >= 3);
});
