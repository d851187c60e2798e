'use strict';

// Pictures for the seeded image files (feed photos, receipts), drawn when first asked for so that the
// client shows something that looks like a photo rather than a placeholder. Plain shapes on an RGB canvas,
// drawn at twice the size and averaged down for smooth edges, written as PNG.

const zlib = require('node:zlib');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB PNG; pixel(x, y) gives [r, g, b].
function encodePng(width, height, pixel) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(pixel(x, y), 1 + x * 3);
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const SCALE = 2;

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.w = width * SCALE;
    this.h = height * SCALE;
    this.px = new Uint8Array(this.w * this.h * 3);
  }

  // Runs paint over the supersampled pixels of a box given in picture coordinates.
  each(x0, y0, x1, y1, inside, colour) {
    const ax = Math.max(0, Math.floor(x0 * SCALE));
    const ay = Math.max(0, Math.floor(y0 * SCALE));
    const bx = Math.min(this.w, Math.ceil(x1 * SCALE));
    const by = Math.min(this.h, Math.ceil(y1 * SCALE));
    for (let y = ay; y < by; y++) {
      for (let x = ax; x < bx; x++) {
        const px = (x + 0.5) / SCALE;
        const py = (y + 0.5) / SCALE;
        if (!inside(px, py)) continue;
        const c = typeof colour === 'function' ? colour(px, py) : colour;
        this.px.set(c, (y * this.w + x) * 3);
      }
    }
  }

  fill(colour) {
    this.each(0, 0, this.width, this.height, () => true, colour);
  }

  rect(x, y, w, h, colour, radius = 0) {
    const r = Math.min(radius, w / 2, h / 2);
    this.each(x, y, x + w, y + h, (px, py) => {
      const dx = Math.max(x + r - px, 0, px - (x + w - r));
      const dy = Math.max(y + r - py, 0, py - (y + h - r));
      return dx * dx + dy * dy <= r * r;
    }, colour);
  }

  circle(cx, cy, r, colour) {
    this.each(cx - r, cy - r, cx + r, cy + r, (px, py) => (px - cx) ** 2 + (py - cy) ** 2 <= r * r, colour);
  }

  // A filled polygon (even-odd rule).
  polygon(points, colour) {
    const xs = points.map((p) => p[0]);
    const ys = points.map((p) => p[1]);
    this.each(Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys), (px, py) => {
      let inside = false;
      for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
        const [xi, yi] = points[i];
        const [xj, yj] = points[j];
        if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
      }
      return inside;
    }, colour);
  }

  line(x0, y0, x1, y1, width, colour) {
    const half = width / 2;
    const len2 = (x1 - x0) ** 2 + (y1 - y0) ** 2 || 1;
    this.each(Math.min(x0, x1) - half, Math.min(y0, y1) - half, Math.max(x0, x1) + half, Math.max(y0, y1) + half, (px, py) => {
      const t = Math.max(0, Math.min(1, ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / len2));
      return (px - x0 - t * (x1 - x0)) ** 2 + (py - y0 - t * (y1 - y0)) ** 2 <= half * half;
    }, colour);
  }

  png() {
    const { w, px } = this;
    return encodePng(this.width, this.height, (x, y) => {
      const out = [0, 0, 0];
      for (let sy = 0; sy < SCALE; sy++)
        for (let sx = 0; sx < SCALE; sx++) {
          const at = ((y * SCALE + sy) * w + x * SCALE + sx) * 3;
          for (let i = 0; i < 3; i++) out[i] += px[at + i];
        }
      return out.map((v) => Math.round(v / (SCALE * SCALE)));
    });
  }
}

const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
const vertical = (top, bottom, y0, y1) => (_x, y) => mix(top, bottom, Math.max(0, Math.min(1, (y - y0) / (y1 - y0))));
// Wood: warm bands along x with a little grain.
const wood = (base) => (x, y) => mix(base, [base[0] - 40, base[1] - 30, base[2] - 20], (Math.sin(y / 7 + Math.sin(x / 53) * 2) + 1) / 4);

function phone(c, x, y, w, h, screen) {
  c.rect(x, y, w, h, [30, 32, 38], 12);
  c.rect(x + 5, y + 14, w - 10, h - 28, screen, 4);
  // App tiles on the home screen.
  const tile = (w - 10 - 4 * 6) / 3;
  const tints = [[250, 204, 21], [52, 211, 153], [96, 165, 250], [244, 114, 182], [251, 146, 60], [167, 139, 250]];
  for (let i = 0; i < 6; i++)
    c.rect(x + 11 + (i % 3) * (tile + 6), y + 24 + Math.floor(i / 3) * (tile + 8), tile, tile, tints[i], 4);
  c.circle(x + w / 2, y + h - 7, 3, [70, 74, 84]);
}

function plant(c, x, y) {
  for (const [dx, dy, r] of [[0, -38, 16], [-16, -26, 14], [16, -26, 14], [-8, -50, 12], [10, -48, 12]])
    c.circle(x + dx, y + dy, r, mix([34, 139, 84], [21, 94, 59], (dx + 16) / 32));
  c.polygon([[x - 18, y - 14], [x + 18, y - 14], [x + 13, y + 16], [x - 13, y + 16]], [194, 98, 62]);
}

// Two phones standing on a desk in the device lab, a plant beside them.
function deskWithPhones(c) {
  const { width: w, height: h } = c;
  c.fill(vertical([214, 228, 240], [176, 196, 214], 0, h * 0.62));
  c.rect(w * 0.62, 26, 120, 80, [245, 247, 250], 4); // a window
  c.line(w * 0.62 + 60, 26, w * 0.62 + 60, 106, 4, [176, 196, 214]);
  c.rect(0, h * 0.62, w, h * 0.38, wood([184, 134, 92]));
  c.rect(0, h * 0.62, w, 6, [150, 104, 68]);
  phone(c, w * 0.2, h * 0.62 - 150, 78, 150, [29, 78, 216]);
  phone(c, w * 0.2 + 96, h * 0.62 - 134, 70, 134, [15, 118, 110]);
  plant(c, w * 0.78, h * 0.62 - 2);
}

// A tablet with a chart, a phone and a cup, seen from above on a table.
function tableTop(c) {
  const { width: w, height: h } = c;
  c.fill(wood([200, 160, 118]));
  c.rect(w * 0.12 + 6, h * 0.16 + 8, w * 0.46, h * 0.64, [150, 116, 84], 16); // shadow
  c.rect(w * 0.12, h * 0.16, w * 0.46, h * 0.64, [36, 38, 44], 16);
  const sx = w * 0.12 + 12;
  const sy = h * 0.16 + 12;
  const sw = w * 0.46 - 24;
  const sh = h * 0.64 - 24;
  c.rect(sx, sy, sw, sh, [248, 250, 252], 6);
  const heights = [0.35, 0.5, 0.42, 0.66, 0.8];
  heights.forEach((v, i) => c.rect(sx + 16 + i * ((sw - 32) / 5), sy + sh - 14 - v * (sh - 30), (sw - 32) / 5 - 8, v * (sh - 30), [14, 165, 233]));
  phone(c, w * 0.66, h * 0.2, 64, 122, [124, 58, 237]);
  c.circle(w * 0.86, h * 0.74, 30, [240, 240, 236]);
  c.circle(w * 0.86, h * 0.74, 23, [111, 78, 55]);
}

// A whiteboard with a rising bar chart and sticky notes.
function whiteboard(c) {
  const { width: w, height: h } = c;
  c.fill(vertical([226, 232, 240], [203, 213, 225], 0, h));
  c.rect(w * 0.08 - 6, h * 0.1 - 6, w * 0.84 + 12, h * 0.7 + 12, [148, 163, 184], 6);
  c.rect(w * 0.08, h * 0.1, w * 0.84, h * 0.7, [252, 252, 250], 3);
  const bx = w * 0.14;
  const by = h * 0.72;
  c.line(bx, h * 0.16, bx, by, 3, [51, 65, 85]);
  c.line(bx, by, w * 0.62, by, 3, [51, 65, 85]);
  [0.2, 0.32, 0.41, 0.55, 0.68].forEach((v, i) => c.rect(bx + 12 + i * 36, by - v * h * 0.8 * 0.62, 24, v * h * 0.8 * 0.62, [37, 99, 235]));
  c.line(bx + 20, by - 40, bx + 178, h * 0.2, 4, [220, 38, 38]);
  c.polygon([[bx + 182, h * 0.18], [bx + 166, h * 0.2], [bx + 178, h * 0.26]], [220, 38, 38]);
  const notes = [[255, 236, 120], [252, 165, 201], [167, 243, 208], [254, 215, 170]];
  notes.forEach((colour, i) => {
    const nx = w * 0.66 + (i % 2) * 62;
    const ny = h * 0.18 + Math.floor(i / 2) * 64;
    c.rect(nx, ny, 52, 52, colour, 2);
    for (let l = 0; l < 3; l++) c.line(nx + 8, ny + 14 + l * 11, nx + 40 - l * 6, ny + 14 + l * 11, 2, [100, 100, 110]);
  });
  c.rect(w * 0.3, h * 0.8, w * 0.4, 8, [100, 116, 139], 3); // the tray
}

// A paper receipt on a dark desk.
function receipt(c) {
  const { width: w, height: h } = c;
  c.fill(vertical([55, 65, 81], [31, 41, 55], 0, h));
  const x0 = w * 0.32;
  const x1 = w * 0.68;
  const top = h * 0.07;
  const bottom = h * 0.9;
  const edge = [[x0, top], [x1, top], [x1, bottom]];
  for (let x = x1, up = true; x > x0; x -= 10, up = !up) edge.push([Math.max(x0, x - 10), up ? bottom - 8 : bottom]);
  edge.push([x0, bottom]);
  c.polygon(edge.map(([x, y]) => [x + 5, y + 6]), [24, 30, 40]);
  c.polygon(edge, [250, 249, 245]);
  c.rect(x0 + 30, top + 18, x1 - x0 - 60, 10, [75, 85, 99], 2);
  for (let i = 0; i < 7; i++) {
    const y = top + 48 + i * 20;
    c.rect(x0 + 16, y, (x1 - x0) * (0.3 + ((i * 37) % 25) / 100), 6, [156, 163, 175], 2);
    c.rect(x1 - 46, y, 30, 6, [156, 163, 175], 2);
  }
  c.line(x0 + 14, top + 196, x1 - 14, top + 196, 2, [107, 114, 128]);
  c.rect(x0 + 16, top + 208, 60, 9, [55, 65, 81], 2);
  c.rect(x1 - 62, top + 208, 46, 9, [55, 65, 81], 2);
}

// Anything else: a landscape under a sky.
function landscape(c) {
  const { width: w, height: h } = c;
  c.fill(vertical([125, 191, 243], [224, 242, 254], 0, h * 0.6));
  c.circle(w * 0.78, h * 0.22, 26, [253, 224, 71]);
  c.polygon([[0, h * 0.62], [w * 0.28, h * 0.3], [w * 0.55, h * 0.62]], [100, 116, 139]);
  c.polygon([[w * 0.3, h * 0.62], [w * 0.62, h * 0.36], [w, h * 0.62]], [71, 85, 105]);
  c.rect(0, h * 0.6, w, h * 0.4, vertical([74, 160, 90], [34, 110, 60], h * 0.6, h));
}

const SCENES = [
  [/receipt|taxi/i, receipt],
  [/board/i, whiteboard],
  [/lab-?1/i, deskWithPhones],
  [/lab/i, tableTop],
];

// The picture shown for a seeded image file, by its name.
function seededPicture(name, width = 480, height = 320) {
  const canvas = new Canvas(width, height);
  const scene = SCENES.find(([pattern]) => pattern.test(name))?.[1] ?? landscape;
  scene(canvas);
  return canvas.png();
}

module.exports = { encodePng, seededPicture };
