// What the local Upyun and Qiniu peers of the tests share (upyunfront.js,
// qiniufront.js): the objects they keep, the request log, injected faults,
// the control endpoints and the form-body reader. Unlike the S3-style
// fronts of storefront.js (whose command line they take), these learn what
// a request is from its body as it streams in (an Upyun policy comes before
// the file), can hold a body half read, and log the Host of each request.
//
// Command line: see storefront.js (--port, --bucket, --access-key,
// --secret-key, --log, --fault); the first --bucket is the account's
// (default "bk").
//
// --log FILE appends one line per request: "METHOD HOST PATH WHAT STATUS"
// (WHAT names the step, e.g. "block 2" or "mkblk"), and "METHOD HOST PATH
// WHAT stall" when a stall begins; FILE.secrets gets every secret,
// signature and token the peer saw or issued, one per line.
//
// Faults (--fault, or POST /__control/faults with a JSON object or array;
// DELETE /__control/faults clears them) are objects
//   {"match": "text in PATH WHAT", "method": "POST", "skip": 0, "times": 1,
//    "action": "500" | "cut" | "stall" | "slow" | "forget", "delayMs": 200}
// "500" answers a JSON error with status 500; "cut" closes the connection
// once half of the body arrived; "stall" stops reading once half of the
// body arrived and closes the connection after delayMs; "slow" does the
// request's work at once and holds its answer for delayMs; "forget" makes
// the peer forget every open upload first (as a service does after a
// restart or once they expired), then handles the request. "skip" lets
// that many matching requests pass first; "times" (default: unlimited)
// counts uses.
//
// Control endpoints (Host 127.0.0.1 or localhost only, no signature):
//   GET /__control/object/BUCKET/KEY   the stored object's bytes
//   POST /__control/faults, DELETE /__control/faults
//
// Prints {"port":N} on one line when ready, and runs until SIGTERM/SIGINT
// or the end of its standard input.
'use strict';

const crypto = require('crypto');
const http = require('http');
const fs = require('fs');
const busboy = require('busboy');
const kit = require('./peerkit');
const { parseArgs: parseFrontArgs } = require('./storefront');

const kBlockSize = 4194304;

// The command line of storefront.js; bucket: the account's bucket.
function parseArgs(argv) {
  const o = parseFrontArgs(argv);
  o.bucket = o.buckets[0] || 'bk';
  return o;
}

function answer(res, status, value, headers) {
  if (res.headersSent || res.destroyed) return;
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  res.writeHead(status, Object.assign({ 'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(body) }, headers || {}));
  res.end(body);
}

// The hash of bytes held in pieces, ready for its digest: an object above
// 2 GiB can be neither hashed in one update nor, above 4 GiB, one Buffer.
function digestOf(algorithm, pieces) {
  const hash = crypto.createHash(algorithm);
  for (const piece of pieces) hash.update(piece);
  return hash;
}

class StorePeer {
  // forgetUploads: what the "forget" fault does (the peer's open uploads
  // and the blocks they hold are dropped).
  constructor(name, opts, forgetUploads) {
    this.name = name;
    this.opts = opts;
    this.faults = opts.faults.slice();
    this.forgetUploads = forgetUploads || (() => {});
    this.objects = new Map();  // "BUCKET/KEY" -> the object's bytes, in pieces
    this.secrets = new Set();
    this.remember(opts.secretKey);
    this.port = 0;
  }

  remember(text) {
    if (!text || this.secrets.has(String(text))) return;
    this.secrets.add(String(text));
    if (this.opts.log) fs.appendFileSync(this.opts.log + '.secrets', String(text) + '\n');
  }

  // bytes: a Buffer, or the object's pieces in order.
  store(bucket, key, bytes) {
    this.objects.set(bucket + '/' + key, Buffer.isBuffer(bytes) ? [bytes] : bytes);
  }

  has(bucket, key) {
    return this.objects.has(bucket + '/' + key);
  }

  // One log line for the request: what it was and how it ended.
  log(req, what, outcome) {
    if (this.opts.log) {
      fs.appendFileSync(this.opts.log, [req.method, req.headers.host || '-', req.url, what, outcome].join(' ') + '\n');
    }
  }

  takeFault(req, what) {
    return kit.takeFault(this.faults, (f) => kit.faultMatches(f, req.method, req.url + ' ' + what));
  }

  // Applies a fault once the request is known as `what`. True when the
  // fault takes the request over (the caller stops handling it).
  applyFault(req, res, what, fault) {
    if (!fault || fault.action === 'slow') return false;
    if (fault.action === 'forget') {
      this.forgetUploads();
      return false;
    }
    if (fault.action === '500') {
      req.resume();
      const end = () => {
        this.log(req, what, 500);
        answer(res, 500, { code: 500, error: 'injected fault', message: 'injected fault' });
      };
      if (req.readableEnded) end();
      else req.on('end', end);
      return true;
    }
    const declared = Number(req.headers['content-length'] || 0);
    const atHalf = (act) => {
      if (req.received >= declared / 2) return act();
      const watch = () => {
        if (req.received >= declared / 2) {
          req.removeListener('data', watch);
          act();
        }
      };
      req.on('data', watch);
    };
    if (fault.action === 'cut') {
      this.log(req, what, 'cut');
      atHalf(() => req.socket.destroy());
      return true;
    }
    if (fault.action === 'stall') {
      atHalf(() => {
        req.socket.pause();
        this.log(req, what, 'stall');
        setTimeout(() => req.socket.destroy(), fault.delayMs || 5000);
      });
      return true;
    }
    return false;
  }

  // Finishes a request: the fault's delay, the log line, the answer.
  finish(req, res, what, fault, status, value) {
    const go = () => {
      this.log(req, what, status);
      answer(res, status, value);
    };
    if (fault && fault.action === 'slow') setTimeout(go, fault.delayMs || 200);
    else go();
  }

  control(req, res) {
    if (req.url.startsWith('/__control/faults')) {
      if (req.method === 'DELETE') {
        this.faults = [];
        return answer(res, 204, '');
      }
      readBody(req, kBlockSize).then((body) => {
        const list = JSON.parse(body.toString('utf8'));
        this.faults = this.faults.concat(Array.isArray(list) ? list : [list]);
        answer(res, 204, '');
      }).catch(() => answer(res, 400, { error: 'faults must be JSON' }));
      return;
    }
    const m = /^\/__control\/object\/([^/]+)\/(.+)$/.exec(req.url);
    if (m && req.method === 'GET') {
      const pieces = this.objects.get(decodeURIComponent(m[1]) + '/' + decodeURIComponent(m[2]));
      if (!pieces) return answer(res, 404, { error: 'no such object' });
      res.writeHead(200, { 'Content-Type': 'application/octet-stream',
        'Content-Length': pieces.reduce((n, p) => n + p.length, 0) });
      // Piece by piece, as the socket drains.
      const write = (i) => {
        if (i === pieces.length) return res.end();
        if (res.write(pieces[i])) write(i + 1);
        else res.once('drain', () => write(i + 1));
      };
      return write(0);
    }
    answer(res, 404, { error: 'unknown control request' });
  }

  // Serves handler(req, res) for every request but the control ones.
  run(handler) {
    const server = http.createServer((req, res) => {
      req.received = 0;
      req.on('data', (c) => { req.received += c.length; });
      try {
        if (kit.isControl(req)) return this.control(req, res);
        handler(req, res);
      } catch (e) {
        this.log(req, '-', 500);
        answer(res, 500, { error: this.name + ' failure: ' + e.message });
      }
    });
    server.keepAliveTimeout = 30000;
    kit.runUntilStopped(server, this.opts.port, { ready: (port) => { this.port = port; } });
  }
}

// One request as a peer handles it: what it is once known, the fault that
// takes it, and its one answer.
class Exchange {
  constructor(peer, req, res) {
    this.peer = peer;
    this.req = req;
    this.res = res;
    this.what = 'bad';
    this.fault = null;
    this.takenOver = false;
  }

  // Names the request and applies its fault; false when the fault took
  // the request over.
  start(what) {
    this.what = what;
    this.fault = this.peer.takeFault(this.req, what);
    this.takenOver = this.peer.applyFault(this.req, this.res, what, this.fault);
    return !this.takenOver;
  }

  reply(status, value) {
    if (!this.takenOver) this.peer.finish(this.req, this.res, this.what, this.fault, status, value);
  }

  // Answers a thrown refusal ({status, message}) with body(status, message).
  refuse(e, body) {
    const status = Number.isInteger(e.status) ? e.status : 400;
    this.reply(status, body(status, e.message));
  }
}

class Refusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The whole body, at most limit bytes.
function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let length = 0;
    req.on('data', (c) => {
      length += c.length;
      if (length > limit) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Reads a multipart/form-data body: onField(name, value) for each field as
// it arrives (before the file part when the client sends it so), then
// resolves {fields, file: {name, filename, data}}.
function readForm(req, onField) {
  return new Promise((resolve, reject) => {
    let parser;
    try {
      parser = busboy({ headers: req.headers, limits: { fileSize: 2 * kBlockSize, files: 1 } });
    } catch (e) {
      reject(e);
      return;
    }
    const fields = {};
    let file = null;
    parser.on('field', (name, value) => {
      fields[name] = value;
      if (onField) onField(name, value);
    });
    parser.on('file', (name, stream, info) => {
      const chunks = [];
      stream.on('data', (c) => chunks.push(c));
      stream.on('end', () => { file = { name, filename: info.filename, data: Buffer.concat(chunks) }; });
    });
    parser.on('close', () => resolve({ fields, file }));
    parser.on('error', reject);
    req.pipe(parser);
  });
}

module.exports = { kBlockSize, parseArgs, answer, digestOf, StorePeer, Exchange, Refusal, readBody, readForm };
