'use strict';

// Every listener binds here only: the dev services are never reachable from other machines.
const HOST = '127.0.0.1';

const DEFAULT_PASSWORD = 'velmora-demo-1';

function intSetting(env, name, fallback, { min = 0 } = {}) {
  const raw = env[name];
  if (raw === undefined || raw === '') return fallback;
  const value = Number(raw);
  if (!Number.isInteger(value) || value < min) {
    throw new Error(`[devserver] setting failure: ${name} must be an integer >= ${min}, got "${raw}"`);
  }
  return value;
}

function flagSetting(env, name) {
  const raw = String(env[name] ?? '').trim().toLowerCase();
  return raw === '1' || raw === 'true' || raw === 'yes' || raw === 'on';
}

// Reads the settings from the environment; every value has a documented default.
function loadSettings(env = process.env) {
  return {
    host: HOST,
    ports: {
      api: intSetting(env, 'VL_DEV_API_PORT', 8000),
      messenger: intSetting(env, 'VL_DEV_MESSENGER_PORT', 8110),
      web: intSetting(env, 'VL_DEV_WEB_PORT', 5173),
      tool: intSetting(env, 'VL_DEV_TOOL_PORT', 4000),
    },
    accessTokenTtlSeconds: intSetting(env, 'VL_DEV_ACCESS_TOKEN_TTL', 120, { min: 1 }),
    refreshTokenTtlSeconds: intSetting(env, 'VL_DEV_REFRESH_TOKEN_TTL', 14 * 24 * 3600, { min: 1 }),
    sessionLimit: intSetting(env, 'VL_DEV_SESSION_LIMIT', 3, { min: 1 }),
    forceUpdate: flagSetting(env, 'VL_DEV_FORCE_UPDATE'),
    genBizTools: flagSetting({ v: env.VL_DEV_GEN_BIZ_TOOLS ?? 'on' }, 'v') ? 'on' : 'off',
    demoPassword: env.VL_DEV_DEMO_PASSWORD || DEFAULT_PASSWORD,
    // Per-account override: VL_DEV_PASSWORD_OWNER, VL_DEV_PASSWORD_MEMBER, ...
    passwordFor(accountKey) {
      return env[`VL_DEV_PASSWORD_${accountKey.toUpperCase()}`] || this.demoPassword;
    },
    quiet: flagSetting(env, 'VL_DEV_QUIET'),
    // A member's "typing" ends when no new start arrives for this long (milliseconds).
    typingTimeoutMs: intSetting(env, 'VL_DEV_TYPING_TIMEOUT_MS', 6000, { min: 1 }),
    // Test hooks of the messenger: act as another member, drop the live connections.
    testHooks: flagSetting(env, 'VL_DEV_TEST_HOOKS'),
    // Meeting-note chunk uploads: "fail" (503) or "stall" (no answer); empty is normal.
    meetingChunkFault: require('./meeting_note_dev_routes').chunkFaultSetting(env),
  };
}

module.exports = { HOST, DEFAULT_PASSWORD, loadSettings };
