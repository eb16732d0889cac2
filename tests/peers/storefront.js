// What the local OSS and BOS peers (ossfront.js, bosfront.js) share: the
// command line, an in-memory store of objects and multipart uploads, the
// injected faults, the request log, the control endpoints and the server's
// life. Each front adds its own wire format (routing, signature check,
// replies); nothing is answered before the signature has been checked.
//
// Command line of a front:
//   node FRONT.js [--port 0] [--bucket NAME]... [--access-key AK]
//                 [--secret-key SK] [--log FILE] [--fault JSON]...
// Prints {"port":N} on one line when ready, and runs until SIGTERM/SIGINT or
// the end of its standard input.
//
// --log FILE appends one line per request: "METHOD BUCKET PATH?QUERY STATUS"
// (the path as received, still percent-encoded).
//
// Faults (--fault JSON, or POST /__control/faults with a JSON array or
// object; DELETE /__control/faults clears them) are objects
//   {"match": "text in the path and query", "method": "PUT",
//    "action": "500" | "cut" | "error200" | "nosuchupload" | "reply" | "slow"
//              | "bogus-etag" | "forget",
//    "times": 1,
//    "delayMs": 200, "status": 200, "body": "text", "headers": {"Name": "value"}}
// "500" answers the service's error with status 500; "cut" closes the
// connection after half of the body arrived (or at once without a body);
// "error200" answers 200 with the service's error document; "nosuchupload"
// answers the service's 404 NoSuchUpload, as for an upload it no longer
// knows; "reply" answers status (default 200) with body as it stands and
// headers, storing nothing;
// "slow" holds the request for delayMs before it goes on; "bogus-etag"
// handles the request and answers another ETag than the stored one;
// "forget" makes the store forget the request's upload (as an expiry or an
// abort would) before it handles the request. "times" (default:
// unlimited) counts uses. All but "500", "cut" and "slow" are applied only
// to correctly signed requests.
//
// Control endpoints (Host 127.0.0.1 or localhost only, no signature):
//   GET /__control/object/BUCKET/KEY   the stored object's bytes (KEY
//                                      percent-encoded)
//   POST /__control/faults, DELETE /__control/faults
'use strict';

const crypto = require('crypto');
const http = require('http');
const kit = require('./peerkit');

// The store is kept in memory: --dir is taken and not used.
function parseArgs(argv) {
  return kit.parseArgs(argv, { accessKey: 'AKIDSKYHAULTEST', secretKey: 'skyhaul/test+secret' }, kit.keyOptions);
}

// Objects and multipart uploads, by bucket and raw (decoded) key.
class Store {
  constructor(buckets) {
    this.buckets = new Set(buckets);
    this.objects = new Map();
    this.uploads = new Map();
  }

  hasBucket(bucket) { return this.buckets.has(bucket); }
  put(bucket, key, body) { this.objects.set(bucket + '\n' + key, body); }
  get(bucket, key) { return this.objects.get(bucket + '\n' + key); }

  initiate(bucket, key) {
    const id = crypto.randomBytes(16).toString('hex');
    this.uploads.set(id, { bucket, key, parts: new Map() });
    return id;
  }

  forget(id) { this.uploads.delete(id); }

  // The upload of that id for that object, or undefined.
  upload(id, bucket, key) {
    const u = this.uploads.get(id);
    return u && u.bucket === bucket && u.key === key ? u : undefined;
  }

  // Puts the listed parts together ([{number, etag}] as the client sent
  // them; etags compared without quotes and case). Returns {error: code} or
  // {body, etag}.
  complete(id, list, smallestPart) {
    const u = this.uploads.get(id);
    if (!list.length) return { error: 'MalformedXML' };
    const bodies = [];
    for (let i = 0; i < list.length; i++) {
      if (i > 0 && list[i].number <= list[i - 1].number) return { error: 'InvalidPartOrder' };
      const part = u.parts.get(list[i].number);
      const unquote = (t) => String(t).replace(/"/g, '').trim().toLowerCase();
      if (!part || unquote(part.etag) !== unquote(list[i].etag)) return { error: 'InvalidPart' };
      if (i + 1 < list.length && part.body.length < smallestPart) return { error: 'EntityTooSmall' };
      bodies.push(part.body);
    }
    const body = Buffer.concat(bodies);
    const md5s = list.map((p) => crypto.createHash('md5').update(u.parts.get(p.number).body).digest());
    const etag = crypto.createHash('md5').update(Buffer.concat(md5s)).digest('hex') + '-' + list.length;
    this.put(u.bucket, u.key, body);
    this.uploads.delete(id);
    return { body, etag };
  }
}

// The query of a request as a map of decoded names to decoded values ("" for
// a name without "="); null when it does not decode.
function parseQuery(query) {
  const out = {};
  try {
    for (const item of query.replace(/^\?/, '').split('&')) {
      if (!item) continue;
      const at = item.indexOf('=');
      const name = decodeURIComponent(at < 0 ? item : item.slice(0, at));
      out[name] = at < 0 ? '' : decodeURIComponent(item.slice(at + 1));
    }
  } catch (e) {
    return null;
  }
  return out;
}

function md5(body, encoding) { return crypto.createHash('md5').update(body).digest(encoding || 'hex'); }

// Splits a virtual-host request into bucket (the first label of a Host that
// bucketHost matches), raw key (decoded from the path) and decoded query
// parameters; {error: [status, code, text]} when it names no known bucket
// or does not decode.
function routeRequest(req, bucketHost, store) {
  const host = String(req.headers.host || '').replace(/:\d+$/, '');
  const m = bucketHost.exec(host);
  const q = req.url.indexOf('?');
  const path = q < 0 ? req.url : req.url.slice(0, q);
  if (!m) return { error: [400, 'InvalidBucketName', 'the host names no bucket'] };
  let key;
  try {
    key = decodeURIComponent(path.slice(1));
  } catch (e) {
    return { bucket: m[1], error: [400, 'InvalidURI', 'the path does not decode'] };
  }
  const params = parseQuery(q < 0 ? '' : req.url.slice(q));
  if (!params) return { bucket: m[1], error: [400, 'InvalidURI', 'the query does not decode'] };
  if (!store.hasBucket(m[1])) return { bucket: m[1], error: [404, 'NoSuchBucket', 'the bucket does not exist'] };
  return { bucket: m[1], key, params };
}

// service: {
//   route(req) -> {bucket, key, params} or {error: [status, code, text]},
//   verify(req, r, body) -> null or [status, code, text] (the signature check),
//   handle(req, r, body) -> {status, body, headers} (a correctly signed request),
//   error(status, code, text) -> {status, body, headers} (the service's error),
// }
function serve(opts, service) {
  let faults = opts.faults.slice();
  const logLine = kit.lineLog(opts.log);
  const send = (res, a) => {
    const body = Buffer.isBuffer(a.body) ? a.body : Buffer.from(a.body || '', 'utf8');
    res.writeHead(a.status, Object.assign({ 'Content-Length': body.length }, a.headers || {}));
    res.end(body);
  };

  const takeFault = (req, where) => kit.takeFault(faults, (f) => kit.faultMatches(f, req.method, where));

  function control(req, res) {
    if (req.url.startsWith('/__control/faults')) {
      if (req.method === 'DELETE') {
        faults = [];
        return send(res, { status: 204 });
      }
      return kit.readPostedFaults(req, (list) => {
        if (!list) return send(res, { status: 400, body: 'faults must be JSON' });
        faults = faults.concat(list);
        send(res, { status: 204 });
      });
    }
    const m = /^\/__control\/object\/([^/]+)\/(.+)$/.exec(req.url);
    let object;
    try {
      object = m && req.method === 'GET' ? store.get(decodeURIComponent(m[1]), decodeURIComponent(m[2])) : undefined;
    } catch (e) {
      object = undefined;
    }
    if (object) return send(res, { status: 200, body: object, headers: { 'Content-Type': 'application/octet-stream' } });
    send(res, { status: 404, body: 'no such object' });
  }

  function handle(req, res) {
    if (kit.isControl(req)) return control(req, res);
    const r = service.route(req);
    const line = (status) => logLine(req.method + ' ' + (r.bucket || '-') + ' ' + req.url + ' ' + status);
    const fault = r.error ? null : takeFault(req, req.url);
    const go = () => {
      if (fault && fault.action === 'cut') {
        line('cut');
        return kit.cutHalfway(req);
      }
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        let a;
        try {
          const body = Buffer.concat(chunks);
          const refused = r.error || (fault && fault.action === '500' ? [500, 'InternalError', 'injected fault']
            : service.verify(req, r, body));
          if (refused) a = service.error(...refused);
          else if (fault && fault.action === 'error200') a = service.error(200, 'InternalError', 'injected error document');
          else if (fault && fault.action === 'nosuchupload') a = service.error(404, 'NoSuchUpload', 'injected: the upload is gone');
          else if (fault && fault.action === 'reply') {
            a = { status: fault.status || 200, body: fault.body || '', headers: fault.headers };
          }
          else {
            if (fault && fault.action === 'forget') store.forget(r.params.uploadId);
            a = service.handle(req, r, body);
            if (fault && fault.action === 'bogus-etag' && a.headers && a.headers.ETag) {
              a.headers.ETag = kit.bogusEtag(a.headers.ETag);
            }
          }
        } catch (e) {
          a = service.error(500, 'InternalError', 'front failure: ' + e.message);
        }
        line(a.status);
        send(res, a);
      });
    };
    if (fault && fault.action === 'slow') setTimeout(go, fault.delayMs || 200);
    else go();
  }

  const store = new Store(opts.buckets);
  const server = http.createServer((req, res) => {
    try {
      handle(req, res);
    } catch (e) {
      send(res, service.error(500, 'InternalError', 'front failure'));
    }
  });
  server.keepAliveTimeout = 30000;
  kit.runUntilStopped(server, opts.port);
  return store;
}

// The request time of a signature may differ from the peer's clock by this
// much, as at the services.
const kMaxSkewMs = 15 * 60 * 1000;

module.exports = { parseArgs, serve, routeRequest, md5, kMaxSkewMs };
