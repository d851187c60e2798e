'use strict';

const { loadSettings } = require('./config');
const { startServices } = require('./index');

async function main() {
  let settings;
  try {
    settings = loadSettings();
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
  let services;
  try {
    services = await startServices(settings);
  } catch (err) {
    console.error(err.message);
    process.exit(1);
  }
  for (const [name, url] of Object.entries(services.urls)) console.log(`[devserver] ${name} listening on ${url}`);
  // One machine-readable line for scripts and tests that start the services on free ports.
  console.log(`[devserver] ready ${JSON.stringify(services.ports)}`);
  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await services.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main();
