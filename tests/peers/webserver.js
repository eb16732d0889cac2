#!/usr/bin/env node
// A plain web server of a page's own, for the web-server posters' tests: it
// takes multipart/form-data POSTs (parsed by busboy), writes each file part
// at the offset its "RangePos" field names (0 without one) into a store file
// named after the part's file name, so that ranges are put together again,
// and answers 200 "ok".
//
//   node webserver.js --dir DIR [--log FILE] [--fault JSON]...
//                     [--tls-key FILE --tls-cert FILE]
//
// Prints {"port":N} on one line when ready, and runs until SIGTERM/SIGINT or
// the end of its standard input. Listens on 127.0.0.1 only.
//
// Store: DIR/<hex MD5 of the file name as sent, UTF-8>. A request that is
// not answered 200 "ok" stores nothing.
//
// --log FILE appends one JSON line per request:
//   {"n": request number, "connection": connection number, "method", "url",
//    "headers": [[name, value], ...] as received (an Authorization value is
//    shown as its scheme and, for NTLM, the message type: "NTLM type-1"),
//    "fields": [[name, value], ...] in body order,
//    "files": [{"field", "filename", "mimeType", "length", "sha1"}],
//    "status", "reply", and "user" when a credential was checked}
//
// Faults (--fault JSON, any number) pick requests by a text in the URL
// (path and query) and answer them otherwise:
//   {"match": "/case-1", "action": ACTION, "skip": 0, "times": N, ...}
// "skip" lets that many matching requests through first; "times" (default:
// unlimited) counts the uses. Actions:
//   "500"          status 500, body "error"
//   "OK"           status 200, body "OK" (upper case: not an acceptance)
//   "drop"         the connection is closed once the body has arrived,
//                  without an answer
//   "nolength"     200 "ok" without Content-Length, then the connection
//                  closes; with "hold": true it stays open instead
//   "stall"        no answer; the connection stays open until the client
//                  closes it
//   "basic"        asks for Basic credentials ("user", "password" of the
//                  fault) with 401 until they come, then goes on as usual
//   "ntlm"         the same with NTLM: a challenge to a type-1 message, a
//                  check of the type-3 message's user and (NTLMv2) proof
'use strict';

const http = require('http');
const https = require('https');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const busboy = require('busboy');
const kit = require('./peerkit');

function parseArgs(argv) {
  const o = kit.parseArgs(argv, { tlsKey: null, tlsCert: null }, kit.tlsOptions);
  if (!o.dir) throw new Error('--dir is required');
  kit.checkTlsOptions(o);
  return o;
}

const opts = parseArgs(process.argv);
fs.mkdirSync(opts.dir, { recursive: true });
const faults = opts.faults.map((f) => Object.assign({ skip: 0, times: Infinity }, f));
let requests = 0;
let connections = 0;

const appendLog = kit.lineLog(opts.log);
function logLine(entry) {
  appendLog(JSON.stringify(entry));
}

// The fault for this request, counted as used.
function takeFault(url) {
  return kit.takeFault(faults, (f) => url.includes(f.match));
}

function storePath(filename) {
  return path.join(opts.dir, crypto.createHash('md5').update(filename, 'utf8').digest('hex'));
}

// The Authorization header as it may be logged.
function shownAuthorization(value) {
  const [scheme, token] = value.split(' ');
  if (scheme === 'NTLM' && token) {
    const msg = Buffer.from(token, 'base64');
    return 'NTLM type-' + (msg.length >= 12 ? msg.readUInt32LE(8) : '?');
  }
  return scheme;
}

function shownHeaders(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) {
    const name = raw[i];
    out.push([name, name.toLowerCase() === 'authorization' ? shownAuthorization(raw[i + 1]) : raw[i + 1]]);
  }
  return out;
}

// --- NTLM (the server side of MS-NLMP, as much as a test needs) ---

function ntlmChallenge(serverChallenge) {
  // Target info, as servers send it: the NetBIOS domain "SKYHAUL", then
  // the end. (A client may answer with NTLMv1 or NTLMv2; both are checked.)
  const domain = Buffer.from('SKYHAUL', 'utf16le');
  const targetInfo = Buffer.alloc(4 + domain.length + 4);
  targetInfo.writeUInt16LE(2, 0);
  targetInfo.writeUInt16LE(domain.length, 2);
  domain.copy(targetInfo, 4);
  const msg = Buffer.alloc(48 + targetInfo.length);
  msg.write('NTLMSSP\0', 0, 'latin1');
  msg.writeUInt32LE(2, 8);
  msg.writeUInt16LE(0, 12); // target name: empty
  msg.writeUInt16LE(0, 14);
  msg.writeUInt32LE(48, 16);
  // NEGOTIATE_UNICODE | NEGOTIATE_NTLM | NEGOTIATE_TARGET_INFO
  msg.writeUInt32LE(0x00000001 | 0x00000200 | 0x00800000, 20);
  serverChallenge.copy(msg, 24);
  msg.writeUInt16LE(targetInfo.length, 40);
  msg.writeUInt16LE(targetInfo.length, 42);
  msg.writeUInt32LE(48, 44);
  targetInfo.copy(msg, 48);
  return msg.toString('base64');
}

function field(msg, at) {
  const len = msg.readUInt16LE(at);
  const offset = msg.readUInt32LE(at + 4);
  if (offset + len > msg.length) throw new Error('field outside the message');
  return msg.subarray(offset, offset + len);
}

// MD4 and DES come from OpenSSL's legacy provider (node
// --openssl-legacy-provider); without it the proof is not checked.
function md4(data) {
  try {
    return crypto.createHash('md4').update(data).digest();
  } catch (e) {
    return null;
  }
}

// DES of one block with a 7-byte key spread over 8 bytes (parity bits left 0).
function des7(key7, block) {
  const k = Buffer.alloc(8);
  k[0] = key7[0];
  for (let i = 1; i < 7; i++) k[i] = ((key7[i - 1] << (8 - i)) | (key7[i] >> i)) & 0xff;
  k[7] = (key7[6] << 1) & 0xff;
  const cipher = crypto.createCipheriv('des-ecb', k, null);
  cipher.setAutoPadding(false);
  return Buffer.concat([cipher.update(block), cipher.final()]);
}

// Checks a type-3 message against the challenge sent on its connection:
// {user, ok}. An NT response of 24 bytes is NTLMv1, a longer one NTLMv2.
function ntlmCheck(msg, serverChallenge, expectUser, password) {
  if (msg.length < 64 || msg.toString('latin1', 0, 8) !== 'NTLMSSP\0' || msg.readUInt32LE(8) !== 3)
    return { user: null, ok: false };
  const nt = field(msg, 20);
  const domain = field(msg, 28).toString('utf16le');
  const user = field(msg, 36).toString('utf16le');
  if (user !== expectUser || nt.length < 24) return { user, ok: false };
  const ntHash = md4(Buffer.from(password, 'utf16le'));
  if (!ntHash) return { user, ok: true };
  try {
    if (nt.length === 24) {
      const key = Buffer.concat([ntHash, Buffer.alloc(5)]);
      const expected = Buffer.concat([0, 7, 14].map((at) => des7(key.subarray(at, at + 7), serverChallenge)));
      return { user, ok: expected.equals(nt) };
    }
    const v2Hash = crypto.createHmac('md5', ntHash).update(Buffer.from(user.toUpperCase() + domain, 'utf16le')).digest();
    const proof = crypto.createHmac('md5', v2Hash).update(Buffer.concat([serverChallenge, nt.subarray(16)])).digest();
    return { user, ok: proof.equals(nt.subarray(0, 16)) };
  } catch (e) {
    return { user, ok: true }; // no DES here either
  }
}

// --- answers ---

function answer(res, status, text, headers) {
  res.writeHead(status, Object.assign({ 'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(text) }, headers || {}));
  res.end(text);
}

// Reads and drops the body, then runs done.
function drain(req, done) {
  req.on('data', () => {});
  req.on('end', done);
  req.on('error', () => {});
}

// Asks for credentials; true when the request may go on. entry.user is set
// to the user name that was checked.
function authorized(req, res, fault, entry) {
  const auth = req.headers.authorization || '';
  if (fault.action === 'basic') {
    if (auth.startsWith('Basic ')) {
      const given = Buffer.from(auth.slice(6), 'base64').toString('utf8');
      const colon = given.indexOf(':');
      entry.user = given.slice(0, colon);
      if (given === fault.user + ':' + fault.password) return true;
    }
    drain(req, () => finish(req, res, entry, 401, 'unauthorized', { 'WWW-Authenticate': 'Basic realm="skyhaul"' }));
    return false;
  }
  // NTLM: the challenge belongs to the connection.
  const token = auth.startsWith('NTLM ') ? Buffer.from(auth.slice(5), 'base64') : null;
  const type = token && token.length >= 12 ? token.readUInt32LE(8) : 0;
  if (type === 3 && req.socket.ntlmChallenge) {
    const check = ntlmCheck(token, req.socket.ntlmChallenge, fault.user, fault.password);
    entry.user = check.user;
    if (check.ok) return true;
  }
  let header = 'NTLM';
  if (type === 1) {
    req.socket.ntlmChallenge = crypto.randomBytes(8);
    header = 'NTLM ' + ntlmChallenge(req.socket.ntlmChallenge);
  }
  drain(req, () => finish(req, res, entry, 401, 'unauthorized', { 'WWW-Authenticate': header }));
  return false;
}

function finish(req, res, entry, status, text, headers) {
  entry.status = status;
  entry.reply = text;
  logLine(entry);
  answer(res, status, text, headers);
}

function handle(req, res) {
  const entry = {
    n: ++requests,
    connection: req.socket.connectionNumber,
    method: req.method,
    url: req.url,
    headers: shownHeaders(req.rawHeaders),
    fields: [],
    files: [],
  };
  const fault = takeFault(req.url);
  if (fault && (fault.action === 'basic' || fault.action === 'ntlm') && !authorized(req, res, fault, entry)) return;

  let form;
  try {
    // The file name as sent, folders included.
    form = busboy({ headers: req.headers, defParamCharset: 'utf8', preservePath: true, limits: { fieldSize: 1 << 20 } });
  } catch (e) {
    drain(req, () => finish(req, res, entry, 400, 'not a form: ' + e.message));
    return;
  }
  const parts = [];
  form.on('field', (name, value) => entry.fields.push([name, value]));
  form.on('file', (name, stream, info) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => {
      const bytes = Buffer.concat(chunks);
      parts.push({ filename: info.filename, bytes });
      entry.files.push({
        field: name,
        filename: info.filename,
        mimeType: info.mimeType,
        length: bytes.length,
        sha1: crypto.createHash('sha1').update(bytes).digest('hex'),
      });
    });
  });
  form.on('error', (e) => {
    req.unpipe(form);
    drain(req, () => finish(req, res, entry, 400, 'bad form: ' + e.message));
  });
  form.on('close', () => respond(req, res, entry, fault, parts));
  req.pipe(form);
}

function respond(req, res, entry, fault, parts) {
  const action = fault && fault.action;
  if (action === '500') return finish(req, res, entry, 500, 'error');
  if (action === 'OK') return finish(req, res, entry, 200, 'OK');
  if (action === 'drop') {
    entry.status = 0;
    logLine(entry);
    req.socket.destroy();
    return;
  }
  if (action === 'stall') {
    entry.status = 0;
    logLine(entry);
    return;
  }
  const rangePos = entry.fields.find(([name]) => name === 'RangePos');
  const offset = rangePos ? Number(rangePos[1]) : 0;
  for (const part of parts) {
    const file = storePath(part.filename);
    const fd = fs.openSync(file, fs.existsSync(file) ? 'r+' : 'w');
    fs.writeSync(fd, part.bytes, 0, part.bytes.length, offset);
    fs.closeSync(fd);
  }
  if (action === 'nolength') {
    entry.status = 200;
    entry.reply = 'ok';
    logLine(entry);
    req.socket.write('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok');
    if (!fault.hold) req.socket.end();
    return;
  }
  finish(req, res, entry, 200, 'ok');
}

const server = opts.tlsKey
  ? https.createServer({ key: fs.readFileSync(opts.tlsKey), cert: fs.readFileSync(opts.tlsCert) }, handle)
  : http.createServer(handle);
server.on(opts.tlsKey ? 'secureConnection' : 'connection', (socket) => {
  socket.connectionNumber = ++connections;
});
kit.runUntilStopped(server, opts.port, {
  onStop: () => {
    server.closeAllConnections();
    process.exit(0);
  },
});
