#!/usr/bin/env node
// A local peer of the Tencent COS file API (the JSON API of form POSTs to
// /files/v1/APPID/BUCKET/KEY) for the tests and the demonstration. It
// checks every request's multi-use signature the way the service does:
// decodes the Authorization (20 bytes of HMAC-SHA1, then the plain text
// "a=&b=&k=&e=&t=&r=&f="), recomputes the HMAC with the secret key using
// Node's crypto, and checks appid, bucket, SecretId, e > the real Unix time
// and t near it. It stores objects on disk, checks each object's "sha"
// (SHA-1) against its bytes, and keeps sliced uploads per session: the init
// of a file whose session exists answers with the bytes already held as the
// offset, including half a slice kept from a cut connection.
//
//   node cosfront.js --dir DIR [--port 0] [--appid ID] [--bucket NAME]...
//                    [--secret-id ID] [--secret-key KEY] [--log FILE]
//                    [--fault JSON]...
//
// Prints {"port":N} on one line when ready, and runs until SIGTERM/SIGINT or
// the end of its standard input. Reach it as http://NAME.localhost:N (libcurl
// resolves *.localhost to loopback).
//
// Operations (form field "op"):
//   upload                 fields sha, filecontent: stores the object.
//   upload_slice (init)    fields sha, filesize, slice_size: opens a session
//                          or answers the open one's offset; -4018 when
//                          the object is already stored.
//   upload_slice (slice)   fields session, offset, filecontent: the offset
//                          must be on a slice boundary and leave no hole;
//                          the last byte stores the object if its SHA-1 is
//                          the init's "sha".
//
// Objects: DIR/APPID/BUCKET/KEY. --log FILE appends one line per request:
// "OP KEY [offset=N] [length=N] STATUS", and "held"/"cut"/"gone" lines
// for the faults below.
//
// Faults (--fault JSON, or a line {"faults":[...]} on the standard input,
// answered with the line {"ok":true}; {"clearFaults":true} clears them):
//   {"op": "upload" | "init" | "slice", "offset": N, "key": "text in the key",
//    "action": "500" | "error200" | "exists" | "whole" | "cut" | "hold",
//    "times": 1, "delayMs": 60000}
// "500" answers status 500; "error200" answers 200 with an error code;
// "exists" answers the service's -4018 "already stored"; "whole" answers an
// init with a session whose offset is the whole file (every byte held);
// "cut" closes the
// connection once half of the slice (or file) arrived, keeping that half;
// "hold" keeps half of the slice, reads and drops the rest and never
// answers: the connection ends when the client goes (or after delayMs).
// "times" (default: unlimited) counts uses.
'use strict';

const http = require('http');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const busboy = require('busboy');
const kit = require('./peerkit');

function parseArgs(argv) {
  const o = kit.parseArgs(argv, { appid: '1250000000', secretId: 'AKIDSKYHAULCOS', secretKey: 'skyhaul/cos+secret' }, {
    '--appid': (opts, value) => { opts.appid = value(); },
    '--secret-id': (opts, value) => { opts.secretId = value(); },
    '--secret-key': kit.keyOptions['--secret-key'],
  });
  if (!o.dir) throw new Error('--dir is required');
  return o;
}

const opts = parseArgs(process.argv);
let faults = opts.faults.slice();
const sessions = new Map(); // id -> session
let sessionCount = 0;

const logLine = kit.lineLog(opts.log);

function reply(res, status, body) {
  if (res.headersSent || res.destroyed) return;
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

const kAlreadyStored = { code: -4018, message: 'ERROR_PROXY_FILE_EXIST' };

function failure(code, message) {
  return { code, message };
}

// /files/v1/APPID/BUCKET/KEY, each segment percent-decoded; null when the
// path is not one of a file (or would leave the store).
function route(url) {
  const q = url.indexOf('?');
  const parts = (q < 0 ? url : url.slice(0, q)).split('/');
  if (parts.length < 6 || parts[0] !== '' || parts[1] !== 'files' || parts[2] !== 'v1') return null;
  let decoded;
  try {
    decoded = parts.slice(3).map(decodeURIComponent);
  } catch (e) {
    return null;
  }
  const [appid, bucket, ...key] = decoded;
  for (const s of [appid, bucket, ...key]) {
    if (s === '' || s === '.' || s === '..' || s.includes('/') || s.includes('\0')) return null;
  }
  return { appid, bucket, key: key.join('/'), name: key[key.length - 1] };
}

// Null when the Authorization holds, else the reason.
function checkSignature(req, r) {
  const auth = String(req.headers.authorization || '');
  if (!auth) return 'no Authorization header';
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(auth)) return 'Authorization is not Base64';
  const raw = Buffer.from(auth, 'base64');
  if (raw.length <= 20) return 'Authorization too short';
  const mac = raw.subarray(0, 20);
  const plain = raw.subarray(20);
  const fields = plain.toString('utf8').split('&').map((f) => {
    const at = f.indexOf('=');
    return at < 0 ? [f, null] : [f.slice(0, at), f.slice(at + 1)];
  });
  if (fields.map((f) => f[0]).join(',') !== 'a,b,k,e,t,r,f' || fields.some((f) => f[1] === null)) {
    return 'signed text is not a=&b=&k=&e=&t=&r=&f=';
  }
  const v = Object.fromEntries(fields);
  if (v.a !== opts.appid || v.a !== r.appid) return 'appid does not match';
  if (v.b !== r.bucket || !opts.buckets.includes(v.b)) return 'bucket does not match';
  if (v.k !== opts.secretId) return 'unknown SecretId';
  if (!/^\d{1,19}$/.test(v.e) || !/^\d{1,19}$/.test(v.t) || !/^\d{1,10}$/.test(v.r)) return 'e, t or r is not a number';
  const now = Math.floor(Date.now() / 1000);
  if (!(Number(v.e) > now)) return 'signature expired (e=' + v.e + ', now ' + now + ')';
  if (Math.abs(Number(v.t) - now) > 900) return 'signature time too far from now (t=' + v.t + ', now ' + now + ')';
  if (v.f !== '') return 'not a multi-use signature';
  const expected = crypto.createHmac('sha1', opts.secretKey).update(plain).digest();
  if (!crypto.timingSafeEqual(expected, mac)) return 'signature does not match';
  return null;
}

function takeFault(op, r, offset) {
  return kit.takeFault(faults, (f) =>
    (!f.op || f.op === op) && (f.offset === undefined || f.offset === offset) && (!f.key || r.key.includes(f.key)));
}

function objectPath(r) {
  return path.join(opts.dir, r.appid, r.bucket, ...r.key.split('/'));
}

function store(r, bytes) {
  const p = objectPath(r);
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, bytes);
}

function stored(r) {
  try {
    return fs.statSync(objectPath(r)).isFile();
  } catch (e) {
    return false;
  }
}

function storedAnswer(req, r) {
  const resource = '/' + r.appid + '/' + r.bucket + '/' + r.key;
  const url = 'http://' + String(req.headers.host || '') + req.url;
  return { code: 0, message: 'SUCCESS', data: { access_url: url, resource_path: resource, url } };
}

function sha1(bytes) {
  return crypto.createHash('sha1').update(bytes).digest('hex');
}

const isInteger = (text) => typeof text === 'string' && /^\d{1,15}$/.test(text);

// One form request, read as it arrives: the fields come before the file
// part, so the operation and the slice are known when the bytes start.
function handleForm(req, res, r) {
  const c = { req, res, r, fields: {}, op: null, fault: null, error: null, file: null, ended: false, held: false };
  let bb;
  try {
    bb = busboy({ headers: req.headers, defParamCharset: 'utf8', limits: { fields: 16, fieldSize: 4096, files: 1 } });
  } catch (e) {
    req.resume();
    req.on('end', () => reply(res, 400, failure(-1, 'not a multipart form')));
    return;
  }
  bb.on('field', (name, value) => {
    c.fields[name] = value;
  });
  bb.on('file', (name, stream, info) => {
    if (name !== 'filecontent' || c.file) return stream.resume();
    c.file = { name: info.filename, chunks: [], length: 0 };
    startFile(c, stream);
  });
  bb.on('close', () => {
    try {
      finish(c);
    } catch (e) {
      reply(res, 500, failure(-1, 'peer failure'));
    }
  });
  bb.on('error', () => {});
  // A connection that ends before its answer: what arrived is kept.
  res.on('close', () => {
    if (!res.writableEnded && (c.held || c.file)) {
      logLine('gone ' + r.key + (c.op === 'slice' ? ' offset=' + c.fields.offset : '') + ' received=' + (c.file ? c.file.length : 0));
    }
  });
  req.pipe(bb);
}

function operation(fields) {
  if (fields.op === 'upload') return 'upload';
  if (fields.op === 'upload_slice') return fields.session === undefined ? 'init' : 'slice';
  return null;
}

// The file part's bytes: collected for an upload, written into the session
// as they come for a slice.
function startFile(c, stream) {
  c.op = operation(c.fields);
  const f = c.fields;
  let session = null;
  let offset = 0;
  let expected = 0;
  if (c.op === 'slice') {
    session = sessions.get(f.session);
    if (!session || session.key !== c.r.key || session.appid !== c.r.appid || session.bucket !== c.r.bucket) {
      c.error = failure(-4028, 'no such session');
    } else if (!isInteger(f.offset)) {
      c.error = failure(-4029, 'offset is not a number');
    } else {
      offset = Number(f.offset);
      if (offset % session.sliceSize !== 0) c.error = failure(-4030, 'offset is not on a slice boundary');
      else if (offset > session.held) c.error = failure(-4031, 'offset leaves a hole: held ' + session.held);
      else if (offset >= session.filesize) c.error = failure(-4032, 'offset beyond the file');
      else expected = Math.min(session.sliceSize, session.filesize - offset);
    }
    c.slice = { session, offset };
    if (!c.error) session.held = offset; // a slice sent again replaces what followed its start
  } else if (c.op !== 'upload') {
    c.error = failure(-4000, 'unexpected file part');
  }
  c.fault = c.error ? null : takeFault(c.op, c.r, c.op === 'slice' ? offset : undefined);
  const half = Math.ceil((c.op === 'slice' ? expected : Number(c.req.headers['content-length'] || 0)) / 2);
  stream.on('data', (chunk) => {
    if (c.error || c.held) return;
    if (c.op === 'slice') {
      if (c.file.length + chunk.length > expected) {
        c.error = failure(-4033, 'slice longer than ' + expected);
        return;
      }
      chunk.copy(session.data, offset + c.file.length);
      session.held = offset + c.file.length + chunk.length;
    } else {
      c.file.chunks.push(chunk);
    }
    c.file.length += chunk.length;
    if (c.fault && (c.fault.action === 'cut' || c.fault.action === 'hold') && c.file.length >= half) {
      if (c.fault.action === 'cut') {
        logLine('cut ' + c.r.key + (c.slice ? ' offset=' + offset : '') + ' at ' + c.file.length);
        c.req.socket.destroy();
      } else {
        c.held = true;
        logLine('held ' + c.r.key + (c.slice ? ' offset=' + offset : '') + ' at ' + c.file.length);
        setTimeout(() => c.req.socket.destroy(), c.fault.delayMs || 60000).unref();
      }
    }
  });
  stream.on('error', () => {});
}

function finish(c) {
  if (c.held || c.req.socket.destroyed) return;
  const { req, res, r, fields } = c;
  if (!c.op) c.op = operation(fields);
  if (!c.op) return answer(c, 400, failure(-4000, 'unknown op'));
  if (c.error) {
    if (c.slice && c.slice.session && !c.req.socket.destroyed) c.slice.session.held = Math.min(c.slice.session.held, c.slice.offset);
    return answer(c, 400, c.error);
  }
  if (c.op === 'init') c.fault = takeFault('init', r, undefined);
  const fault = c.fault;
  if (fault && fault.action === 'cut') return req.socket.destroy();
  if (fault && fault.action === 'hold') {
    c.held = true;
    logLine('held ' + r.key + ' init');
    setTimeout(() => req.socket.destroy(), fault.delayMs || 60000).unref();
    return;
  }
  if (fault && fault.action === '500') {
    if (c.slice) c.slice.session.held = c.slice.offset; // refused: not kept
    return answer(c, 500, failure(-1, 'injected fault'));
  }
  if (fault && fault.action === 'error200') {
    if (c.slice) c.slice.session.held = c.slice.offset;
    return answer(c, 200, failure(-71, 'injected error'));
  }
  if (fault && fault.action === 'exists') return answer(c, 400, kAlreadyStored);
  if (fault && fault.action === 'whole' && c.op === 'init') {
    return answer(c, 200, { code: 0, message: 'SUCCESS',
      data: { session: 'session-whole', offset: Number(fields.filesize), slice_size: Number(fields.slice_size) } });
  }
  if (c.op === 'upload') return upload(c);
  if (c.op === 'init') return init(c);
  return slice(c);
}

function answer(c, status, body) {
  const extra = c.op === 'init' && body.data && body.data.session ? ' offset=' + body.data.offset : '';
  const sliceInfo = c.op === 'slice' ? ' offset=' + c.fields.offset + ' length=' + (c.file ? c.file.length : 0) : '';
  logLine((c.op || '?') + ' ' + c.r.key + sliceInfo + extra + ' ' + status + (body.code ? ' code=' + body.code : ''));
  reply(c.res, status, body);
}

function upload(c) {
  const { r, fields } = c;
  if (!c.file) return answer(c, 400, failure(-4001, 'no filecontent'));
  if (c.file.name !== r.name) return answer(c, 400, failure(-4002, 'file name is not the last path segment'));
  const bytes = Buffer.concat(c.file.chunks);
  if (fields.sha !== sha1(bytes)) return answer(c, 400, failure(-4019, 'sha does not match the content'));
  if (stored(r)) return answer(c, 400, kAlreadyStored);
  store(r, bytes);
  return answer(c, 200, storedAnswer(c.req, r));
}

function init(c) {
  const { r, fields } = c;
  if (!/^[0-9a-f]{40}$/.test(fields.sha || '')) return answer(c, 400, failure(-4003, 'sha is not a SHA-1'));
  if (!isInteger(fields.filesize) || Number(fields.filesize) <= 0 || Number(fields.filesize) > 2 ** 31) return answer(c, 400, failure(-4004, 'bad filesize'));
  if (!isInteger(fields.slice_size) || Number(fields.slice_size) <= 0) return answer(c, 400, failure(-4005, 'bad slice_size'));
  if (stored(r)) return answer(c, 400, kAlreadyStored);
  const filesize = Number(fields.filesize);
  const sliceSize = Number(fields.slice_size);
  let session = null;
  for (const s of sessions.values()) {
    if (s.appid === r.appid && s.bucket === r.bucket && s.key === r.key && s.sha === fields.sha &&
        s.filesize === filesize && s.sliceSize === sliceSize) session = s;
  }
  if (!session) {
    const id = 'session-' + (++sessionCount) + '-' + crypto.randomBytes(6).toString('hex');
    session = { id, appid: r.appid, bucket: r.bucket, key: r.key, sha: fields.sha, filesize, sliceSize,
      data: Buffer.alloc(filesize), held: 0 };
    sessions.set(id, session);
  }
  return answer(c, 200, { code: 0, message: 'SUCCESS', data: { session: session.id, offset: session.held, slice_size: sliceSize } });
}

function slice(c) {
  const { session, offset } = c.slice;
  if (!c.file) return answer(c, 400, failure(-4001, 'no filecontent'));
  const expected = Math.min(session.sliceSize, session.filesize - offset);
  if (c.file.length !== expected) {
    session.held = offset;
    return answer(c, 400, failure(-4034, 'slice of ' + c.file.length + ' bytes, expected ' + expected));
  }
  if (session.held < session.filesize) {
    return answer(c, 200, { code: 0, message: 'SUCCESS', data: { session: session.id, offset } });
  }
  sessions.delete(session.id);
  if (sha1(session.data) !== session.sha) return answer(c, 400, failure(-4019, 'sha does not match the content'));
  if (stored(c.r)) return answer(c, 400, kAlreadyStored);
  store(c.r, session.data);
  return answer(c, 200, storedAnswer(c.req, c.r));
}

function handle(req, res) {
  try {
    const r = route(req.url);
    if (!r || req.method !== 'POST') {
      req.resume();
      req.on('end', () => reply(res, 404, failure(-4, 'no such path')));
      return;
    }
    const why = checkSignature(req, r);
    if (why) {
      req.resume();
      req.on('end', () => {
        logLine('auth ' + r.key + ' 403 ' + why);
        reply(res, 403, failure(-97, 'signature check failed: ' + why));
      });
      return;
    }
    handleForm(req, res, r);
  } catch (e) {
    reply(res, 500, failure(-1, 'peer failure'));
  }
}

// Commands on the standard input, one JSON object per line.
function command(line) {
  if (!line.trim()) return;
  try {
    const m = JSON.parse(line);
    if (m.clearFaults) faults = [];
    if (Array.isArray(m.faults)) faults = faults.concat(m.faults);
    process.stdout.write(JSON.stringify({ ok: true }) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ ok: false }) + '\n');
  }
}

function main() {
  fs.mkdirSync(opts.dir, { recursive: true });
  const server = http.createServer(handle);
  server.keepAliveTimeout = 30000;
  kit.runUntilStopped(server, opts.port, { onLine: command });
}

try {
  main();
} catch (e) {
  process.stderr.write('cosfront: ' + e.message + '\n');
  process.exit(1);
}
