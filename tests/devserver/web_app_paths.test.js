'use strict';

// Every address the client opens in the web application answers with a page: the home quick action's meeting-note
// list, the inbox's meeting-note links, the web views' pages, the invitation link, the legal pages and the update
// manifest, in the theme the client's web view asks for.

const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestServices, call, signin } = require('./helpers');

const DARK_BACKGROUND = /background:#111827/;

test('the web application serves every path the client opens', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const web = s.urls.web;
  const owner = (await signin(s.urls.api, 'owner@velmora.test')).json.auth;
  const cookie = `vl_token=${owner.accessToken}`;

  // The inbox opens "/m/meeting-notes/<id>" for a meeting-note notification that names its note.
  const notifications = (await call(s.urls.api, 'GET', '/api/notification', { token: owner.accessToken })).json.data.items;
  const noteLinks = notifications.filter((n) => n.type.startsWith('meeting-note:'))
    .map((n) => `/m/meeting-notes/${n.payload.meetingNoteId}`);
  assert.ok(noteLinks.length > 0, 'the seed has meeting-note notifications');

  const paths = [
    ['the web application itself', '/', null],
    ['the update manifest', '/apk-manifest.json', null],
    ['its download page', '/download', null],
    ['the terms', '/terms', null],
    ['the privacy policy', '/privacy', null],
    ['the sign-in page of an ended session', '/signin', null],
    ['a page in the web view', '/m/p-sales?theme=light&lng=en', cookie],
    ['the meeting-note list (home quick action, inbox)', '/m/meeting-notes?theme=light&lng=en', cookie],
    ...noteLinks.map((p) => ['an inbox meeting-note link', `${p}?theme=light&lng=en`, cookie]),
    ['the invitation link', `/register?tenant=${encodeURIComponent(owner.account.companyId)}`, null],
    ['a note picture', '/pictures/whiteboard.png', null],
  ];
  for (const [what, path, withCookie] of paths) {
    const r = await call(web, 'GET', path, withCookie ? { cookie: withCookie } : {});
    assert.equal(r.status, 200, `${what}: ${path}`);
  }
});

test('the meeting-note pages list the member\'s notes and follow the theme', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const web = s.urls.web;
  const api = s.urls.api;
  const owner = (await signin(api, 'owner@velmora.test')).json.auth.accessToken;
  const member = (await signin(api, 'member@velmora.test')).json.auth.accessToken;
  const page = (path, token) => call(web, 'GET', path, token ? { cookie: `vl_token=${token}` } : {});

  await t.test('the list: recorded or attended, newest first, with links that keep the view', async () => {
    const list = await page('/m/meeting-notes?theme=dark&lng=ko', owner);
    assert.equal(list.status, 200);
    assert.match(list.headers.get('content-type'), /text\/html/);
    assert.match(list.text, /<h1>Meeting notes<\/h1>/);
    assert.match(list.text, DARK_BACKGROUND);
    const titles = [...list.text.matchAll(/<a href="\/m\/meeting-notes\/\d+\?theme=dark&amp;lng=ko">([^<]+)<\/a>/g)]
      .map((m) => m[1]);
    // Recorded by the owner two days ago, and a call the owner attended ten hours ago; not the busy member's.
    assert.deepEqual(titles, ['Client call: quote review', 'Weekly sales sync']);
    assert.doesNotMatch(list.text, /Untitled meeting/);
    assert.match(list.text, /31 min · Ready/);

    const light = await page('/m/meeting-notes?theme=light', owner);
    assert.doesNotMatch(light.text, DARK_BACKGROUND);
    assert.match(light.text, /<a href="\/m\/meeting-notes\/100\?theme=light">Weekly sales sync<\/a>/);
  });

  await t.test('a note: its details, and a way back to the list', async () => {
    const note = await page('/m/meeting-notes/100?theme=dark', owner);
    assert.equal(note.status, 200);
    assert.match(note.text, /<h1>Weekly sales sync<\/h1>/);
    assert.match(note.text, /recorded by Hana Kim · Ready/);
    assert.match(note.text, /Attendees: Minjun Lee, Jiho Choi/);
    assert.match(note.text, /<a href="\/m\/meeting-notes\?theme=dark">All meeting notes<\/a>/);
    assert.match(note.text, DARK_BACKGROUND);
  });

  await t.test('a note the client records shows as it is made, then ready', async () => {
    const started = await call(api, 'POST', '/api/meeting-notes', { token: member, body: {
      format: 'pcm16le/16000/1', attendeeUserIds: [1], attendeePermissionIds: [], tagPermissionIds: [],
      recordingNoticeConfirmed: true } });
    const id = started.json.data.id;
    const audio = Buffer.alloc(32000 * 60, 1);
    const put = await fetch(`${api}/api/meeting-notes/${id}/chunks/0?segment=0`, {
      method: 'PUT', body: audio,
      headers: { authorization: `Bearer ${member}`, 'content-type': 'application/octet-stream' } });
    assert.equal(put.status, 200);
    let shown = await page(`/m/meeting-notes/${id}`, member);
    assert.match(shown.text, /<h1>Untitled meeting<\/h1>/);
    assert.match(shown.text, /This recording is not finished/);
    await call(api, 'POST', `/api/meeting-notes/${id}/finish`, { token: member });
    shown = await page(`/m/meeting-notes/${id}`, member);
    assert.match(shown.text, /Transcribing and summarizing\. Segment 1\/6\./);
    // An attendee sees it too.
    assert.match((await page('/m/meeting-notes', owner)).text, new RegExp(`/m/meeting-notes/${id}">Untitled meeting`));
    s.advance(6);
    shown = await page(`/m/meeting-notes/${id}`, member);
    assert.match(shown.text, /1 min · recorded by Minjun Lee · Ready/);
    assert.match(shown.text, /<h2>Summary<\/h2>/);
  });

  await t.test('another member\'s note, an unknown page and an ended session', async () => {
    // The busy member's unfinished recording: neither recorded nor attended by the owner.
    const hidden = await page('/m/meeting-notes/102?theme=dark', owner);
    assert.equal(hidden.status, 404);
    assert.match(hidden.text, /Page not found/);
    assert.match(hidden.text, DARK_BACKGROUND, 'the not-found page follows the theme too');
    for (const path of ['/m/nope?theme=dark', '/m/meeting-notes/x?theme=dark', '/nowhere?theme=dark']) {
      const r = await page(path, owner);
      assert.equal(r.status, 404, path);
      assert.match(r.headers.get('content-type'), /text\/html/, path);
      assert.match(r.text, DARK_BACKGROUND, path);
    }
    for (const path of ['/m/meeting-notes', '/m/meeting-notes/100']) {
      const bounced = await page(path, 'made-up');
      assert.equal(bounced.status, 302, path);
      assert.equal(bounced.headers.get('location'), '/signin', path);
    }
  });
});

test('the invitation link names the workspace to join', async (t) => {
  const s = await startTestServices();
  t.after(() => s.close());
  const invite = await call(s.urls.web, 'GET', '/register?tenant=velmora-demo');
  assert.equal(invite.status, 200);
  assert.match(invite.text, /<h1>Join Velmora Demo Co\.<\/h1>/);
  assert.match(invite.text, /id="vl-tenant">velmora-demo</);
  for (const path of ['/register?tenant=nobody', '/register', '/register?tenant=%3Cscript%3E']) {
    const r = await call(s.urls.web, 'GET', path);
    assert.equal(r.status, 404, path);
    assert.doesNotMatch(r.text, /<script>/, path);
  }
});
