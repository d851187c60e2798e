// The reference JavaScript client doing what bench_socketio does with ours; prints one JSON line.
// Usage: node js_client.js <port> <messages> <round-trips>   (NODE_PATH points at the support node_modules)
"use strict";

const { io } = require("socket.io-client");

const [port, messages, roundTrips] = process.argv.slice(2).map(Number);

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function main() {
  const socket = io(`http://127.0.0.1:${port}`, {
    transports: ["websocket"],
    forceNew: true,
    reconnection: false,
    auth: { token: "good" },
    extraHeaders: { "x-app-version": "bench" },
  });
  await new Promise((resolve, reject) => {
    socket.once("connect", resolve);
    socket.once("connect_error", reject);
  });
  const ack = (...args) => socket.timeout(10000).emitWithAck("ack", ...args);

  // Warm-up, as the C++ side does.
  for (let i = 0; i < 200; i++) await ack(i);

  let received = 0;
  socket.on("seq", () => { received++; });
  let start = process.hrtime.bigint();
  await socket.timeout(60000).emitWithAck("burst", messages);
  const receiveSeconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (received !== messages) throw new Error(`received ${received} of ${messages}`);

  start = process.hrtime.bigint();
  for (let i = 0; i < messages; i++) socket.emit("noack", { i, text: "hello" });
  await ack("done");
  const sendSeconds = Number(process.hrtime.bigint() - start) / 1e9;

  const latencies = [];
  for (let i = 0; i < roundTrips; i++) {
    const t0 = process.hrtime.bigint();
    await ack({ i, text: "ping" });
    latencies.push(Number(process.hrtime.bigint() - t0) / 1e3);
  }
  latencies.sort((a, b) => a - b);
  socket.disconnect();
  process.stdout.write(JSON.stringify({
    receivePerSecond: messages / receiveSeconds,
    sendPerSecond: messages / sendSeconds,
    ackMedianUs: percentile(latencies, 50),
    ackP99Us: percentile(latencies, 99),
  }) + "\n");
}

main().catch((error) => {
  process.stderr.write(`${error}\n`);
  process.exit(1);
});
