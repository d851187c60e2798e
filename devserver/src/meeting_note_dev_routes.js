'use strict';

const { HttpError, sendData, readJson } = require('./http_util');
const { receivedAudio } = require('./meeting_note_routes');

const CHUNK_FAULTS = ['', 'fail', 'stall'];

// VL_DEV_MEETING_CHUNK_FAULT: "fail" answers every chunk upload with 503, "stall" never answers it.
function chunkFaultSetting(env = process.env) {
  const value = String(env.VL_DEV_MEETING_CHUNK_FAULT ?? '').trim().toLowerCase();
  if (!CHUNK_FAULTS.includes(value)) {
    throw new Error(`[devserver] setting failure: VL_DEV_MEETING_CHUNK_FAULT must be fail or stall, got "${value}"`);
  }
  return value;
}

// Test hooks (VL_DEV_TEST_HOOKS=1 only): change the chunk fault while running, and read back the audio a
// note received, so tests compare it with what was recorded.
function registerMeetingNoteDevRoutes(router, { requireSession, faults, notes }) {
  router.on('POST', /^\/api\/dev\/meeting-notes\/chunk-fault$/, async (ctx) => {
    const body = await readJson(ctx.req);
    requireSession(ctx);
    const mode = String(body.mode ?? '');
    if (!CHUNK_FAULTS.includes(mode)) throw new HttpError(400, 'INVALID_MODE');
    faults.chunks = mode;
    sendData(ctx.res, { mode });
  });

  router.on('GET', /^\/api\/dev\/meeting-notes\/(\d+)\/audio$/, async (ctx) => {
    const { user } = requireSession(ctx);
    const note = notes.get(Number(ctx.params[0]));
    if (!note || note.deleted || note.createdByUserId !== user.id) throw new HttpError(404, 'NOTE_NOT_FOUND');
    const data = receivedAudio(note);
    ctx.res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': data.length,
      'X-Chunk-Keys': [...note.chunks.keys()].join(','),
    });
    ctx.res.end(data);
  });
}

module.exports = { registerMeetingNoteDevRoutes, chunkFaultSetting };
