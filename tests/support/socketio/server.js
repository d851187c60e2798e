// Reference server for the kit Socket.IO client tests and benchmark.
// Usage: node server.js [json options]; prints the port it listens on (127.0.0.1) on stdout.
// Options: port (0 picks one), pingInterval, pingTimeout, maxHttpBufferSize (ms / bytes).
"use strict";

const http = require("http");
const { Server } = require("socket.io");

const options = JSON.parse(process.argv[2] || "{}");
const httpServer = http.createServer();
const io = new Server(httpServer, {
  transports: ["websocket"],
  pingInterval: options.pingInterval ?? 25000,
  pingTimeout: options.pingTimeout ?? 20000,
  maxHttpBufferSize: options.maxHttpBufferSize ?? 1e6,
});

io.use((socket, next) => {
  const token = socket.handshake.auth && socket.handshake.auth.token;
  if (token === "good") {
    // auth.early = n: n numbered events, a binary one and one asking for an ack, all sent from the
    // middleware and so ahead of the CONNECT packet. The ack's answer comes back as "earlyAnswer".
    const early = socket.handshake.auth.early ?? 0;
    if (early > 0) {
      for (let i = 0; i < early; i++) socket.emit("early", i);
      socket.emit("early", Buffer.from([1, 2, 3]));
      socket.emit("earlyAsk", (answer) => socket.emit("earlyAnswer", answer));
    }
    return next();
  }
  next(new Error(token === "expired" ? "ACCESS_TOKEN_EXPIRED" : "INVALID_TOKEN"));
});

io.on("connection", (socket) => {
  socket.on("handshake", (ack) =>
    ack({ appVersion: socket.handshake.headers["x-app-version"] ?? null, auth: socket.handshake.auth }));
  // Echoes the arguments back as the event "echoed" (binary buffers included).
  socket.on("echo", (...args) => socket.emit("echoed", ...args));
  // Acknowledges with the arguments it got.
  socket.on("ack", (...args) => {
    const ack = args.pop();
    if (typeof ack === "function") ack(...args);
  });
  // Never acknowledges.
  socket.on("noack", () => {});
  // Sends `count` numbered events, then acknowledges.
  socket.on("burst", (count, ack) => {
    for (let i = 0; i < count; i++) socket.emit("seq", i);
    if (typeof ack === "function") ack(count);
  });
  socket.on("kick", () => socket.disconnect(true));
  // Tells the test what the client did on its side.
  socket.on("disconnect", (reason) => process.stderr.write(`disconnect: ${reason}\n`));
});

httpServer.listen(options.port ?? 0, "127.0.0.1", () => {
  process.stdout.write(`${httpServer.address().port}\n`);
});
