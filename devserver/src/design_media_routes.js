'use strict';

// Files that image and video design widgets show: a picture and a short clip, made when the service
// starts, served on the file image path like every stored file. Other addresses go on to the file routes.

const { encodePng } = require('./pictures');

// A PNG of a left-to-right gradient between two colours.
function gradientPng(width, height, from, to) {
  return encodePng(width, height, (x) => {
    const t = x / Math.max(1, width - 1);
    return from.map((v, i) => Math.round(v + (to[i] - v) * t));
  });
}

function riff(id, data) {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(data.length, 4);
  return Buffer.concat([head, data, data.length % 2 ? Buffer.alloc(1) : Buffer.alloc(0)]);
}
const list = (type, data) => riff('LIST', Buffer.concat([Buffer.from(type, 'latin1'), data]));
const u32 = (...values) => {
  const b = Buffer.alloc(values.length * 4);
  values.forEach((v, i) => b.writeUInt32LE(v >>> 0, i * 4));
  return b;
};
const u16 = (...values) => {
  const b = Buffer.alloc(values.length * 2);
  values.forEach((v, i) => b.writeUInt16LE(v, i * 2));
  return b;
};

// An uncompressed AVI clip, one solid colour per frame, at 10 frames a second.
function solidColourAvi(width, height, colours) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const frameSize = stride * height;
  const frames = colours.map(([r, g, b]) => {
    const f = Buffer.alloc(frameSize);
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) f.set([b, g, r], y * stride + x * 3); // bottom-up BGR
    return f;
  });
  const n = frames.length;
  const avih = u32(100000, frameSize * 10, 0, 0x10, n, 0, 1, frameSize, width, height, 0, 0, 0, 0);
  const strh = Buffer.concat([
    Buffer.from('vids', 'latin1'), u32(0, 0), u16(0, 0), u32(0, 1, 10, 0, n, frameSize, 0xffffffff, 0),
    u16(0, 0, width, height),
  ]);
  const strf = Buffer.concat([u32(40, width, height), u16(1, 24), u32(0, frameSize, 0, 0, 0, 0)]);
  const hdrl = list('hdrl', Buffer.concat([riff('avih', avih), list('strl', Buffer.concat([riff('strh', strh), riff('strf', strf)]))]));
  const chunks = [];
  const index = [];
  let offset = 4;
  for (const f of frames) {
    const c = riff('00db', f);
    index.push(Buffer.concat([Buffer.from('00db', 'latin1'), u32(0x10, offset, f.length)]));
    offset += c.length;
    chunks.push(c);
  }
  const body = Buffer.concat([Buffer.from('AVI ', 'latin1'), hdrl, list('movi', Buffer.concat(chunks)), riff('idx1', Buffer.concat(index))]);
  return riff('RIFF', body);
}

function designMedia() {
  return new Map([
    ['design/cover.png', { contentType: 'image/png', data: gradientPng(320, 160, [14, 165, 233], [245, 158, 11]) }],
    ['design/intro.avi', {
      contentType: 'video/x-msvideo',
      data: solidColourAvi(64, 36, [[220, 38, 38], [22, 163, 74], [37, 99, 235], [245, 158, 11], [14, 165, 233]]),
    }],
  ]);
}

// Registered ahead of the file routes: answers the design files and hands every other address on.
function registerDesignMediaRoutes(router, { requireSession }) {
  const media = designMedia();
  const pattern = /^\/api\/file\/image$/;
  const own = async (ctx) => {
    const file = media.get(ctx.query.get('uri') ?? '');
    if (!file) {
      const next = router.routes.find((r) => r.handler !== own && r.method === 'GET' && r.pattern.test(ctx.path));
      return next.handler(ctx);
    }
    requireSession(ctx);
    ctx.res.writeHead(200, {
      'Content-Type': file.contentType,
      'Content-Length': file.data.length,
      'Cache-Control': 'private, max-age=300',
      'X-Content-Type-Options': 'nosniff',
    });
    ctx.res.end(file.data);
  };
  router.on('GET', pattern, own);
}

module.exports = { registerDesignMediaRoutes, gradientPng, solidColourAvi };
