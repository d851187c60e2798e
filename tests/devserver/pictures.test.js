'use strict';

// Every picture address the services hand out, fetched the way the client fetches it: a path through the file
// image path ("/api/file/image?uri=" and the path, signed in), the Me tab's avatar and the sign-in logo by the
// address itself on the API service.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

// A 1 x 1 PNG: the service checks the bytes of an upload.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201c3e6c5f40000000049454e44ae426082',
  'hex',
);

async function upload(api, token, bytes) {
  const form = new FormData();
  form.append('image', new Blob([bytes], { type: 'image/png' }), 'me.png');
  const res = await fetch(`${api}/api/profile`, { method: 'POST', headers: { authorization: `Bearer ${token}` }, body: form });
  return (await res.json()).data.profileImage;
}

// The client's rule for an avatar or a page picture: an http(s) address is fetched as it stands, a path or a
// stored file's uri goes through the file image path.
async function fetchAsClient(api, token, address) {
  const url = /^https?:/i.test(address) ? address : `${api}/api/file/image?uri=${encodeURIComponent(address)}`;
  const res = await fetch(url, { headers: { authorization: `Bearer ${token}` } });
  return { status: res.status, type: res.headers.get('content-type'), bytes: Buffer.from(await res.arrayBuffer()) };
}

test('picture addresses of the development services', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const api = s.urls.api;
  const owner = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
  const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const get = (path, token = owner) => call(api, 'GET', path, { token });

  await t.test('a new profile photo is served wherever its address is handed out, and gone once deleted', async () => {
    const handed = await upload(api, member, PNG);
    assert.match(handed, /^\/api\/profile\/image\/2\?v=1$/);
    const mine = (await call(api, 'POST', '/api/auth/auto-signin', { token: member })).json.auth.user.profileImage;
    const listed = (await get('/api/auth/approved-users')).json.data.users.find((u) => u.id === 2).profileImage;
    assert.deepEqual([mine, listed], [handed, handed]);
    // Another member's avatar shows it too: the fetch is the viewer's, not the owner's of the photo.
    for (const token of [member, owner]) {
      const answer = await fetchAsClient(api, token, handed);
      assert.equal(answer.status, 200);
      assert.equal(answer.type, 'image/png');
      assert.deepEqual(answer.bytes, PNG);
    }
    // The Me tab resolves the path against the API service and fetches it as it stands.
    const direct = await fetch(api + handed);
    assert.equal(direct.status, 200);
    assert.deepEqual(Buffer.from(await direct.arrayBuffer()), PNG);

    await call(api, 'DELETE', '/api/profile', { token: member });
    assert.equal((await fetchAsClient(api, member, handed)).status, 404);
    // Still a path the file image path refuses without a session.
    assert.equal((await fetch(`${api}/api/file/image?uri=${encodeURIComponent(handed)}`)).status, 400);
  });

  await t.test('the company logo is served at the address the sign-in header builds', async () => {
    const info = (await call(api, 'POST', '/api/auth/auto-signin', { token: owner })).json.auth.account;
    assert.equal(info.logoUrl, `/api/auth/company-logo/${encodeURIComponent(info.companyId)}`);
    const res = await fetch(api + info.logoUrl);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/svg+xml');
  });

  await t.test('every picture of a page, a file group and a row is served through the file image path', async () => {
    const uris = [];
    const pages = (await get('/api/builder/pages?page=1&limit=200&sortBy=order&sortOrder=asc')).json.data.items;
    for (const page of pages) {
      const layout = await get(`/api/builder/layout/${encodeURIComponent(page.id)}`);
      if (layout.status !== 200) continue;
      for (const w of layout.json.data.widgets)
        if (w.type === 'imageDesign' && w.properties.fileUri) uris.push(w.properties.fileUri);
    }
    const groups = (await get('/api/file/groups')).json.data.groups.map((g) => [g.category, g.identifier]);
    // Row files are asked for by table id and "<column>_<row>", as the row's image cell names them.
    groups.push(...s.store.content.rowFiles.map((g) => [g.category, g.identifier]));
    for (const [category, identifier] of groups) {
      const files = (await get(`/api/file?category=${category}&identifier=${identifier}`)).json.data.files;
      uris.push(...files.filter((f) => /[.](png|jpe?g|gif|webp)$/i.test(f.name)).map((f) => f.uri));
    }
    assert.ok(uris.length >= 5, uris.join(', '));
    for (const uri of uris) {
      const answer = await fetchAsClient(api, member, uri);
      assert.equal(answer.status, 200, uri);
      assert.match(answer.type, /^image\//, uri);
    }
  });
});
