'use strict';

const { listen, closeServer } = require('./http_util');
const { Store } = require('./store');
const { createApiRouter } = require('./api_service');
const { createMessenger } = require('./messenger_service');
const { createWebRouter, createToolRouter } = require('./web_service');
const defaultSeed = require('./seed.json');
const { version } = require('../package.json');

// Starts the four services on settings.ports (0 picks a free port) and resolves with their addresses.
async function startServices(settings, { seed = defaultSeed, now, log } = {}) {
  const write = log ?? (settings.quiet ? () => {} : (line) => console.log(line));
  const store = new Store(seed, settings, now);
  const messenger = createMessenger({ store, settings, log: write });
  const servers = {
    api: createApiRouter({ store, settings, log: write }).createServer(),
    messenger: messenger.server,
    web: createWebRouter({ store, settings, log: write, version }).createServer(),
    tool: createToolRouter({ store, settings, log: write }).createServer(),
  };
  const ports = {};
  const started = [];
  try {
    for (const [name, server] of Object.entries(servers)) {
      try {
        ports[name] = await listen(server, settings.ports[name], settings.host);
      } catch (err) {
        if (err.code === 'EADDRINUSE') {
          err.message = `[devserver] ${name} listen failure: ${settings.host}:${settings.ports[name]} is already in use`;
        }
        throw err;
      }
      started.push(server);
    }
  } catch (err) {
    messenger.io.close();
    await Promise.all(started.map(closeServer));
    throw err;
  }
  const urls = Object.fromEntries(Object.entries(ports).map(([k, p]) => [k, `http://${settings.host}:${p}`]));
  // Seeded cells that name the web service (note pictures from the web) get its address now that it is known.
  for (const table of store.content?.tables ?? []) {
    for (const row of table.rows ?? []) {
      for (const [column, value] of Object.entries(row.cells)) {
        if (typeof value === 'string' && value.includes('{web}')) row.cells[column] = value.replaceAll('{web}', urls.web);
      }
    }
  }
  return {
    store,
    ports,
    urls,
    io: messenger.io,
    async close() {
      messenger.io.disconnectSockets(true);
      messenger.io.close();
      await Promise.all(Object.values(servers).map(closeServer));
    },
  };
}

module.exports = { startServices };
