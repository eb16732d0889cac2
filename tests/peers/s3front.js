#!/usr/bin/env node
// A local S3-compatible peer for the tests: s3rver keeps the objects and the
// multipart state, and this front, listening on its own port, checks every
// request's AWS Signature Version 4 with the aws4 package (an implementation
// independent of ours) before it passes the request on. A wrong signature,
// access key, payload hash or a stale date gets 403 as the real service
// answers it.
//
//   node s3front.js --dir DIR [--port 0] [--bucket NAME]... [--access-key AK]
//                   [--secret-key SK] [--log FILE] [--fault JSON]...
//                   [--sink] [--tls-key FILE --tls-cert FILE]
//
// Prints {"port":N} on one line when ready, and runs until SIGTERM/SIGINT or
// the end of its standard input.
//
// Buckets are reached virtual-host style (http://BUCKET.s3.REGION.localhost:N,
// libcurl resolves *.localhost to loopback) or path style (http://127.0.0.1:N/BUCKET/KEY).
//
// --log FILE appends one line per request: "METHOD BUCKET PATH?QUERY STATUS",
// and one line per connection accepted: "connection #N".
//
// --tls-key and --tls-cert serve HTTPS with that key and certificate (the
// control endpoints too) instead of plain HTTP.
//
// Faults (--fault JSON, or POST /__control/faults with a JSON array; DELETE
// /__control/faults clears them) are objects
//   {"match": "text in the path and query", "method": "PUT",
//    "action": "500" | "cut" | "error200" | "reply" | "slow" | "trickle",
//    "times": 1, "delayMs": 200, "status": 200, "body": "text",
//    "headers": {"Name": "value"}}
// "500" answers an S3 error document with status 500; "cut" closes the
// connection after half of the body arrived (or at once without a body);
// "error200" answers 200 with an Error document; "reply" answers status
// (default 200) with body as it stands and headers (both only to correctly
// signed requests, neither stored); "slow" holds the request for delayMs before it goes on;
// "trickle" answers 200 at once but sends its body (100000 blanks, stored
// nowhere) 2 bytes at a time, one piece every delayMs (default 1000), for
// as long as the client stays. "times" (default: unlimited) counts uses.
//
// Faults of the evidence an upload needs: "html200" answers 200 with an
// HTML page (a proxy's, say) and stores nothing; "nosuchupload" answers
// 404 with S3's NoSuchUpload document, as for an upload id that the store
// completed or aborted; "lowercase-etag" passes the request on and sends
// the store's ETag response header under the name "etag"; "bogus-etag"
// passes it on and answers another ETag than the store's; "forget" makes
// the store forget the request's upload (as an expiry or an abort would)
// before the request is handled.
//
// The front keeps S3's multipart rules that s3rver leaves out: a part or a
// complete of an upload the store does not hold (never initiated, aborted,
// completed) gets 404 NoSuchUpload; a complete whose list is not in
// ascending part order gets 400 InvalidPartOrder, one that names a part
// the store does not hold under that ETag 400 InvalidPart.
//
// Control endpoints (Host 127.0.0.1 or localhost only, no signature):
//   GET /__control/object/BUCKET/KEY   the stored object's bytes
//   POST /__control/faults, DELETE /__control/faults
//
// --sink answers the S3 upload requests itself without storing anything
// (for the benchmarks): PUT object, initiate, PUT part, complete. It still
// checks every signature.
'use strict';

const http = require('http');
const https = require('https');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const aws4 = require('aws4');
const kit = require('./peerkit');

function parseArgs(argv) {
  const defaults = { accessKey: 'AKIDSKYHAULTEST', secretKey: 'skyhaul/test+secret', sink: false, tlsKey: null, tlsCert: null };
  const o = kit.parseArgs(argv, defaults,
    Object.assign({ '--sink': (opts) => { opts.sink = true; } }, kit.keyOptions, kit.tlsOptions));
  if (!o.sink && !o.dir) throw new Error('--dir is required');
  kit.checkTlsOptions(o);
  return o;
}

const opts = parseArgs(process.argv);
let faults = opts.faults.slice();

const logLine = kit.lineLog(opts.log);

// provided: the signature of a refused request, which S3 echoes.
function xmlError(code, message, provided) {
  return '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>' + code + '</Code><Message>' +
    message + '</Message>' + (provided ? '<SignatureProvided>' + provided + '</SignatureProvided>' : '') + '</Error>';
}

function providedSignature(req) {
  const m = /Signature=([0-9a-f]+)/.exec(String(req.headers.authorization || ''));
  return m ? m[1] : '';
}

function answer(res, status, body, headers) {
  res.writeHead(status, Object.assign({ 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) }, headers || {}));
  res.end(body);
}

// Splits the request into bucket and the object path (still percent-encoded).
function route(req) {
  const host = String(req.headers.host || '');
  const name = host.replace(/:\d+$/, '');
  const m = /^(.+?)\.s3[.-]/.exec(name);
  const q = req.url.indexOf('?');
  const path = q < 0 ? req.url : req.url.slice(0, q);
  const query = q < 0 ? '' : req.url.slice(q);
  if (m) return { bucket: m[1], path, query };
  const parts = path.split('/');
  return { bucket: parts[1] || '', path: '/' + parts.slice(2).join('/'), query };
}

// Returns null when the signature holds, else the reason.
function checkSignature(req, bodyHash) {
  const auth = req.headers.authorization;
  if (!auth) return 'no Authorization header';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request,\s*SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return 'malformed Authorization';
  const [, accessKey, date, region, signedHeaders, signature] = m;
  if (accessKey !== opts.accessKey) return 'unknown access key';
  const amzDate = req.headers['x-amz-date'];
  if (!amzDate || !/^\d{8}T\d{6}Z$/.test(amzDate) || amzDate.slice(0, 8) !== date) return 'bad x-amz-date';
  const when = Date.parse(amzDate.replace(/^(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)Z$/, '$1-$2-$3T$4:$5:$6Z'));
  if (!(Math.abs(Date.now() - when) <= 15 * 60 * 1000)) return 'request time too skewed';
  const names = signedHeaders.split(';');
  for (const required of ['host', 'x-amz-content-sha256', 'x-amz-date']) {
    if (!names.includes(required)) return 'header not signed: ' + required;
  }
  const claimed = req.headers['x-amz-content-sha256'];
  if (claimed !== bodyHash) return 'x-amz-content-sha256 does not match the body';
  const headers = {};
  for (const n of names) {
    if (req.headers[n] === undefined) return 'signed header missing: ' + n;
    headers[n] = req.headers[n];
  }
  const signed = aws4.sign({ service: 's3', region, method: req.method, path: req.url, headers },
    { accessKeyId: opts.accessKey, secretAccessKey: opts.secretKey });
  const expected = /Signature=([0-9a-f]{64})/.exec(signed.headers.Authorization)[1];
  if (expected !== signature) return 'signature does not match';
  return null;
}

function takeFault(req, r) {
  return kit.takeFault(faults, (f) => kit.faultMatches(f, req.method, r.path + r.query));
}

function readBody(req, onChunk, onEnd) {
  const hash = crypto.createHash('sha256');
  let length = 0;
  req.on('data', (c) => { hash.update(c); length += c.length; if (onChunk) onChunk(c, length); });
  req.on('end', () => onEnd(hash.digest('hex'), length));
}

function control(req, res) {
  if (req.url.startsWith('/__control/faults')) {
    if (req.method === 'DELETE') {
      faults = [];
      return answer(res, 204, '');
    }
    return kit.readPostedFaults(req, (list) => {
      if (!list) return answer(res, 400, xmlError('BadRequest', 'faults must be JSON'));
      faults = faults.concat(list);
      answer(res, 204, '');
    });
  }
  const m = /^\/__control\/object(\/.*)$/.exec(req.url);
  if (m && req.method === 'GET' && !opts.sink) {
    const up = http.request({ host: '127.0.0.1', port: storePort, method: 'GET', path: m[1] }, (ur) => {
      res.writeHead(ur.statusCode, ur.rawHeaders);
      ur.pipe(res);
    });
    up.on('error', () => answer(res, 502, ''));
    up.end();
    return;
  }
  answer(res, 404, xmlError('NoSuchControl', 'unknown control request'));
}

// The sink: S3 answers without storing.
let sinkUploads = 0;
function sink(req, res, r) {
  readBody(req, null, (hash, length) => {
    const why = checkSignature(req, hash);
    if (why) {
      logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 403');
      return answer(res, 403, xmlError('SignatureDoesNotMatch', why, providedSignature(req)));
    }
    logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 200');
    const key = decodeURIComponent(r.path.slice(1));
    if (req.method === 'POST' && /[?&]uploads(=|&|$)/.test(r.query)) {
      return answer(res, 200, '<?xml version="1.0" encoding="UTF-8"?>\n<InitiateMultipartUploadResult><Bucket>' + r.bucket +
        '</Bucket><Key>' + key + '</Key><UploadId>sink' + (++sinkUploads) + '</UploadId></InitiateMultipartUploadResult>');
    }
    if (req.method === 'POST' && /[?&]uploadId=/.test(r.query)) {
      return answer(res, 200, '<?xml version="1.0" encoding="UTF-8"?>\n<CompleteMultipartUploadResult><Bucket>' + r.bucket +
        '</Bucket><Key>' + key + '</Key><ETag>"sink"</ETag></CompleteMultipartUploadResult>');
    }
    if (req.method === 'PUT') return answer(res, 200, '', { ETag: '"' + hash.slice(0, 32) + '"' });
    answer(res, 405, xmlError('MethodNotAllowed', 'the sink takes uploads only'));
  });
}

// Where s3rver keeps the multipart upload id of bucket (its folder holds
// "key" and each part N with "N.md5"); null for a text that is no id.
function uploadDir(bucket, id) {
  if (!/^[0-9a-f]+$/.test(id) || !/^[^/\\.][^/\\]*$/.test(bucket)) return null;
  return path.join(opts.dir, bucket, '._S3rver_uploads', id);
}

// decodeURIComponent, or null for a text that does not decode.
function decoded(text) {
  try {
    return decodeURIComponent(text);
  } catch (e) {
    return null;
  }
}

function queryParam(query, name) {
  const m = new RegExp('[?&]' + name + '=([^&]*)').exec(query);
  return m ? decoded(m[1]) : null;
}

// S3's answer to a part or a complete that s3rver would take or fail at
// otherwise ([status, code, message]); null for any other request, and
// for one S3 would accept.
function multipartRefusal(req, r, body) {
  const id = queryParam(r.query, 'uploadId');
  if (id === null || !(req.method === 'PUT' || req.method === 'POST')) return null;
  const dir = uploadDir(r.bucket, id);
  let key = null;
  try {
    key = dir && fs.readFileSync(path.join(dir, 'key'), 'utf8');
  } catch (e) {
    key = null;
  }
  if (key === null || key !== decoded(r.path.slice(1))) {
    return [404, 'NoSuchUpload', 'The specified upload does not exist. The upload ID may be invalid, or the upload ' +
      'may have been aborted or completed.'];
  }
  if (req.method === 'PUT') return null;
  const list = [];
  const partRe = /<Part>\s*<PartNumber>(\d+)<\/PartNumber>\s*<ETag>([^<]*)<\/ETag>\s*<\/Part>/g;
  for (let m; (m = partRe.exec(body.toString('utf8')));) list.push({ number: Number(m[1]), etag: m[2] });
  for (let i = 0; i < list.length; i++) {
    if (i > 0 && list[i].number <= list[i - 1].number) {
      return [400, 'InvalidPartOrder', 'The list of parts was not in ascending order.'];
    }
    let stored = null;
    try {
      stored = fs.readFileSync(path.join(dir, String(list[i].number) + '.md5'), 'utf8');
    } catch (e) {
      stored = null;
    }
    const bare = (t) => String(t).replace(/&quot;|"/g, '').trim().toLowerCase();
    if (stored === null || bare(stored) !== bare(list[i].etag)) {
      return [400, 'InvalidPart', 'One or more of the specified parts could not be found. The part may not have ' +
        'been uploaded, or the specified entity tag may not match the part\'s entity tag.'];
    }
  }
  return null;
}

// The store forgets the upload of the request, if it holds it.
function forgetUpload(r) {
  const dir = uploadDir(r.bucket, queryParam(r.query, 'uploadId') || '');
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
}

// The evidence faults that answer in place of the store; false for the
// others.
function answerEvidenceFault(req, res, r, fault) {
  const replies = {
    html200: [200, '<!DOCTYPE html>\n<html><body><p>OK</p></body></html>\n', { 'Content-Type': 'text/html' }],
    nosuchupload: [404, xmlError('NoSuchUpload', 'The specified upload does not exist.')],
  };
  const reply = replies[fault.action];
  if (!reply) return false;
  req.resume();
  req.on('end', () => {
    logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' ' + reply[0] + '-' + fault.action);
    answer(res, reply[0], reply[1], reply[2]);
  });
  return true;
}

// A response header as the front sends it on: [name, value].
function evidenceHeader(name, value, fault) {
  if (!fault || !/^etag$/i.test(name)) return [name, value];
  if (fault.action === 'lowercase-etag') return ['etag', value];
  if (fault.action === 'bogus-etag') return [name, kit.bogusEtag(value)];
  return [name, value];
}

function forward(req, res, r) {
  const fault = takeFault(req, r);
  const go = () => {
    if (fault && answerEvidenceFault(req, res, r, fault)) return;
    if (fault && fault.action === '500') {
      req.resume();
      req.on('end', () => {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 500');
        answer(res, 500, xmlError('InternalError', 'injected fault'));
      });
      return;
    }
    if (fault && fault.action === 'cut') {
      logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' cut');
      return kit.cutHalfway(req);
    }
    // Bodies are held until their hash is checked, so that nothing with a
    // wrong signature reaches the store. Parts and single PUTs are at most
    // a few MiB each.
    const chunks = [];
    readBody(req, (c) => chunks.push(c), (hash) => {
      const why = checkSignature(req, hash);
      if (why) {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 403');
        return answer(res, 403, xmlError('SignatureDoesNotMatch', why, providedSignature(req)));
      }
      if (fault && fault.action === 'error200') {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 200-error');
        return answer(res, 200, xmlError('InternalError', 'injected error document'));
      }
      if (fault && fault.action === 'reply') {
        const status = fault.status || 200;
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' ' + status + '-reply');
        return answer(res, status, fault.body || '', fault.headers);
      }
      if (fault && fault.action === 'forget') forgetUpload(r);
      const refused = multipartRefusal(req, r, Buffer.concat(chunks));
      if (refused) {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' ' + refused[0]);
        return answer(res, refused[0], xmlError(refused[1], refused[2]));
      }
      if (fault && fault.action === 'trickle') {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' 200-trickle');
        res.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': 100000 });
        res.write('  ');
        const timer = setInterval(() => res.write('  '), fault.delayMs || 1000);
        res.on('close', () => clearInterval(timer));
        return;
      }
      const body = Buffer.concat(chunks);
      const headers = {};
      for (const [k, v] of Object.entries(req.headers)) {
        if (['authorization', 'host', 'connection', 'expect', 'transfer-encoding'].includes(k)) continue;
        headers[k] = v;
      }
      headers['content-length'] = body.length;
      const up = http.request({ host: '127.0.0.1', port: storePort, method: req.method, path: '/' + r.bucket + r.path + r.query, headers }, (ur) => {
        logLine(req.method + ' ' + r.bucket + ' ' + r.path + r.query + ' ' + ur.statusCode);
        const raw = [];
        for (let i = 0; i + 1 < ur.rawHeaders.length; i += 2) {
          if (!/^(connection|keep-alive)$/i.test(ur.rawHeaders[i])) raw.push(...evidenceHeader(ur.rawHeaders[i], ur.rawHeaders[i + 1], fault));
        }
        res.writeHead(ur.statusCode, raw);
        ur.pipe(res);
      });
      up.on('error', () => answer(res, 502, xmlError('BadGateway', 'store unreachable')));
      up.end(body);
    });
  };
  if (fault && fault.action === 'slow') setTimeout(go, fault.delayMs || 200);
  else go();
}

let storePort = 0;
let store = null;

function handle(req, res) {
  try {
    if (kit.isControl(req)) return control(req, res);
    const r = route(req);
    if (opts.sink) return sink(req, res, r);
    forward(req, res, r);
  } catch (e) {
    answer(res, 500, xmlError('InternalError', 'front failure'));
  }
}

async function main() {
  if (!opts.sink) {
    const S3rver = require('s3rver');
    fs.mkdirSync(opts.dir, { recursive: true });
    store = new S3rver({
      address: '127.0.0.1',
      port: 0,
      silent: true,
      directory: opts.dir,
      vhostBuckets: false,
      configureBuckets: opts.buckets.map((name) => ({ name })),
    });
    const address = await store.run();
    storePort = address.port;
  }
  const server = opts.tlsKey
    ? https.createServer({ key: fs.readFileSync(opts.tlsKey), cert: fs.readFileSync(opts.tlsCert) }, handle)
    : http.createServer(handle);
  server.keepAliveTimeout = 30000;
  let connections = 0;
  server.on('connection', () => logLine('connection #' + (++connections)));
  kit.runUntilStopped(server, opts.port, { onStop: () => { if (store) store.close().catch(() => {}); } });
}

main().catch((e) => {
  process.stderr.write('s3front: ' + e.message + '\n');
  process.exit(1);
});
