'use strict';

const { HttpError, sendData, readJson } = require('./http_util');
const { readRaw } = require('./body_util');
const { iso } = require('./store');
const seed = require('./meeting_note_seed.json');

const BYTES_PER_SECOND = 16000 * 2; // pcm16le/16000/1
const MAX_CHUNK_BYTES = 2 * 1024 * 1024;
const FORMAT = 'pcm16le/16000/1';

function idList(value) {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || value.some((x) => !Number.isInteger(x))) throw new HttpError(400, 'INVALID_IDS');
  return [...new Set(value)];
}

// Meeting-note recording on the API service: start, numbered audio chunks, finish, transcription
// status (advancing with the store's clock), list and delete. `faults.chunks` makes chunk uploads fail
// ("fail": 503) or never answer ("stall"); see meeting_note_dev_routes.js.
function registerMeetingNoteRoutes(router, { store, requireSession, faults = { chunks: '' }, notes = new Map() }) {
  let nextId = 100;
  const start = store.now();
  for (const n of seed.notes) {
    const id = nextId++;
    notes.set(id, {
      id,
      status: n.status,
      statusReason: n.statusReason ?? null,
      createdByUserId: n.createdByUserId,
      title: n.title,
      createdAt: iso(start - n.minutesAgo * 60 * 1000),
      attendeeUserIds: n.attendeeUserIds ?? [],
      attendeePermissionIds: [],
      tagPermissionIds: [],
      bytes: n.seconds * BYTES_PER_SECOND,
      chunks: new Map(),
      finishedAt: n.status === 'recording' ? null : start - n.minutesAgo * 60 * 1000,
    });
  }

  const noteOf = (user, rawId) => {
    const note = notes.get(Number(rawId));
    if (!note || !noteVisibleTo(note, user)) throw new HttpError(404, 'NOTE_NOT_FOUND');
    return note;
  };
  const progressOf = (note) => noteProgress(note, store.now());

  router.on('POST', /^\/api\/meeting-notes$/, async (ctx) => {
    const body = await readJson(ctx.req);
    const { user } = requireSession(ctx);
    if (body.format !== FORMAT) throw new HttpError(400, 'UNSUPPORTED_FORMAT');
    if (body.recordingNoticeConfirmed !== true) throw new HttpError(400, 'RECORDING_NOTICE_REQUIRED');
    const open = [...notes.values()].find((n) => !n.deleted && n.status === 'recording' && n.createdByUserId === user.id);
    if (open) throw new HttpError(409, 'RECORDING_IN_PROGRESS');
    const id = nextId++;
    notes.set(id, {
      id,
      status: 'recording',
      statusReason: null,
      createdByUserId: user.id,
      title: null,
      createdAt: iso(store.now()),
      attendeeUserIds: idList(body.attendeeUserIds),
      attendeePermissionIds: idList(body.attendeePermissionIds),
      tagPermissionIds: idList(body.tagPermissionIds),
      bytes: 0,
      chunks: new Map(),
      finishedAt: null,
    });
    sendData(ctx.res, { id, status: 'recording' });
  });

  router.on('PUT', /^\/api\/meeting-notes\/(\d+)\/chunks\/(\d+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const note = noteOf(user, ctx.params[0]);
    if (note.createdByUserId !== user.id) throw new HttpError(403, 'NOT_RECORDER');
    const segment = ctx.query.get('segment');
    if (segment === null || !/^\d+$/.test(segment)) throw new HttpError(400, 'INVALID_SEGMENT');
    const data = await readRaw(ctx.req, MAX_CHUNK_BYTES);
    if (faults.chunks === 'fail') throw new HttpError(503, 'CHUNK_STORE_UNAVAILABLE');
    if (faults.chunks === 'stall') return; // the answer never comes; the client's time-out decides
    if (note.status !== 'recording') return sendData(ctx.res, { received: false, stopped: true });
    if (data.length % 2 !== 0) throw new HttpError(400, 'INVALID_CHUNK');
    const key = `${segment}:${ctx.params[1]}`;
    if (!note.chunks.has(key)) {
      note.chunks.set(key, data);
      note.bytes += data.length;
    }
    sendData(ctx.res, { received: true, stopped: false, bytes: note.bytes });
  });

  router.on('POST', /^\/api\/meeting-notes\/(\d+)\/finish$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const note = noteOf(user, ctx.params[0]);
    if (note.createdByUserId !== user.id) throw new HttpError(403, 'NOT_RECORDER');
    if (note.status === 'recording') {
      note.status = 'processing';
      note.finishedAt = store.now();
    }
    sendData(ctx.res, { status: note.status });
  });

  router.on('GET', /^\/api\/meeting-notes\/(\d+)\/status$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const note = noteOf(user, ctx.params[0]);
    const sttProgress = progressOf(note);
    sendData(ctx.res, { status: note.status, statusReason: note.statusReason, sttProgress });
  });

  router.on('GET', /^\/api\/meeting-notes$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const items = [...notes.values()]
      .filter((n) => noteVisibleTo(n, user))
      .map((n) => {
        progressOf(n);
        return { id: n.id, status: n.status, title: n.title, createdByUserId: n.createdByUserId, createdAt: n.createdAt };
      })
      .sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    sendData(ctx.res, { items });
  });

  router.on('DELETE', /^\/api\/meeting-notes\/(\d+)$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const note = noteOf(user, ctx.params[0]);
    if (note.createdByUserId !== user.id) throw new HttpError(403, 'NOT_RECORDER');
    note.deleted = true;
    sendData(ctx.res, { deleted: true });
  });
}

// The recorder and the attendees see a note until it is deleted.
function noteVisibleTo(note, user) {
  return !note.deleted && (note.createdByUserId === user.id || note.attendeeUserIds.includes(user.id));
}

// Transcription takes one second of service time per ten seconds of audio: the note's progress at `now`, or null
// once it is no longer processing (a finished transcription settles the status here).
function noteProgress(note, now) {
  const total = Math.max(1, Math.ceil(note.bytes / BYTES_PER_SECOND / 10));
  if (note.status !== 'processing') return null;
  const elapsed = Math.floor((now - note.finishedAt) / 1000);
  if (elapsed >= total) {
    note.status = note.bytes === 0 ? 'failed' : 'done';
    note.statusReason = note.bytes === 0 ? 'NO_AUDIO' : null;
    return null;
  }
  return { done: elapsed, total, queuePos: elapsed === 0 ? 1 : 0, etaSec: total - elapsed };
}

// The received audio of a note, in recording order (segment, then sequence).
function receivedAudio(note) {
  const keys = [...note.chunks.keys()].map((k) => k.split(':').map(Number)).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return Buffer.concat(keys.map(([segment, seq]) => note.chunks.get(`${segment}:${seq}`)));
}

module.exports = { registerMeetingNoteRoutes, receivedAudio, noteVisibleTo, noteProgress, BYTES_PER_SECOND, FORMAT };
