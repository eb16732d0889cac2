// HTTPS peer for the client's certificate tests: serves on 127.0.0.1 with a
// free port, prints the port on its first line, answers every request with
// 200 "tls-ok" once the body is read, numbers the connections it accepted in
// an "X-Connection" header and tells in "X-Resumed" whether the connection's
// TLS session was resumed. Usage: node tls-server.js KEY CERT
'use strict';
const fs = require('fs');
const https = require('https');

const server = https.createServer(
  { key: fs.readFileSync(process.argv[2]), cert: fs.readFileSync(process.argv[3]) },
  (req, res) => {
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': '6',
        'X-Connection': String(req.socket.connectionNumber),
        'X-Resumed': req.socket.isSessionReused() ? 'yes' : 'no' });
      res.end('tls-ok');
    });
  });
let connections = 0;
server.on('secureConnection', (socket) => { socket.connectionNumber = ++connections; });
// A refused handshake is the client's doing; keep serving.
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(server.address().port + '\n');
});
process.on('SIGTERM', () => process.exit(0));
