'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { devserverDir } = require('./helpers');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The scripts keep their pid file beside themselves, so they run from a private copy of the folder.
function privateCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vl-devserver-'));
  for (const entry of ['start', 'stop', 'src', 'package.json']) {
    fs.cpSync(path.join(devserverDir, entry), path.join(dir, entry), { recursive: true });
  }
  fs.symlinkSync(path.join(devserverDir, 'node_modules'), path.join(dir, 'node_modules'));
  return dir;
}

test('start --background writes a pid file and stop ends that process', async (t) => {
  const dir = privateCopy();
  const freshPorts = async () => ({
    ...process.env,
    VL_DEV_API_PORT: String(await freePort()),
    VL_DEV_MESSENGER_PORT: String(await freePort()),
    VL_DEV_WEB_PORT: String(await freePort()),
    VL_DEV_TOOL_PORT: String(await freePort()),
  });
  let env = await freshPorts();
  const pidFile = path.join(dir, '.run', 'devserver.pid');
  t.after(() => {
    if (fs.existsSync(pidFile)) {
      const pid = Number(fs.readFileSync(pidFile, 'utf8'));
      if (pid > 0 && alive(pid)) process.kill(pid, 'SIGKILL');
    }
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // A port found free can be taken by a test running beside this one before the services bind it.
  for (let attempt = 1; ; attempt++) {
    try {
      execFileSync(path.join(dir, 'start'), ['--background'], { env, stdio: 'pipe' });
      break;
    } catch (err) {
      if (attempt >= 3 || !String(err.stderr ?? err.message).includes('already in use')) throw err;
      env = await freshPorts();
    }
  }
  const pid = Number(fs.readFileSync(pidFile, 'utf8'));
  assert.ok(alive(pid));
  const health = await fetch(`http://127.0.0.1:${env.VL_DEV_TOOL_PORT}/api/health`);
  assert.equal(health.status, 200);

  const again = execFileSync(path.join(dir, 'start'), ['--background'], { env, encoding: 'utf8' });
  assert.match(again, /already running/);
  assert.equal(Number(fs.readFileSync(pidFile, 'utf8')), pid);

  execFileSync(path.join(dir, 'stop'), [], { env, stdio: 'pipe' });
  assert.equal(fs.existsSync(pidFile), false);
  assert.equal(alive(pid), false);
  assert.match(fs.readFileSync(path.join(dir, '.run', 'devserver.log'), 'utf8'), /ready/);
});
