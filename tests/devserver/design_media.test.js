'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, signin } = require('./helpers');

async function fetchFile(api, uri, token) {
  const res = await fetch(`${api}/api/file/image?uri=${encodeURIComponent(uri)}`, {
    headers: token ? { authorization: `Bearer ${token}` } : {},
  });
  return { status: res.status, type: res.headers.get('content-type'), body: Buffer.from(await res.arrayBuffer()) };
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
    const seeded = await fetchFile(api, 'files/form/12/receipt-0301.jpg', token);
    assert.equal(seeded.status, 200);
    assert.equal(seeded.type, 'image/svg+xml');
    const missing = await fetchFile(api, 'design/none.mp4', token);
    assert.equal(missing.status, 404);
  });
});
