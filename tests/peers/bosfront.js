#!/usr/bin/env node
// A local Baidu BOS peer for the tests: keeps objects and multipart uploads
// and answers as BOS does (JSON initiate and complete answers, JSON errors),
// after checking every request's "bce-auth-v1" signature with the BCE SDK's
// own Auth.generateAuthorization, recomputed from what was received: the
// method, the path as BOS canonicalises it (decoded, then each segment
// encoded the SDK's way), the query, the headers the Authorization names
// (host with its port included) and every x-bce- header, the timestamp and
// expiration of the Authorization. A wrong signature, access key, an expired
// or future timestamp, or an x-bce-content-sha256 that does not match the
// body gets the error BOS answers.
//
// Buckets are reached virtual-host style: http://BUCKET.REGION.bcebos.localhost:N
// (libcurl resolves *.localhost to loopback). Command line, log, faults and
// control endpoints: see storefront.js.
'use strict';

const crypto = require('crypto');
const Auth = require('@baiducloud/sdk/src/auth');
const strings = require('@baiducloud/sdk/src/strings');
const { parseArgs, serve, routeRequest, md5, kMaxSkewMs } = require('./storefront');

const opts = parseArgs(process.argv);

function json(status, value, headers) {
  return { status, body: JSON.stringify(value),
    headers: Object.assign({ 'Content-Type': 'application/json; charset=utf-8', 'x-bce-request-id': 'skyhaul-peer' }, headers || {}) };
}

function error(status, code, text) { return json(status, { code, message: text, requestId: 'skyhaul-peer' }); }

const route = (req) => routeRequest(req, /^([^.]+)\.[^.]+\.bcebos\.localhost$/, store);

function verify(req, r, body) {
  const auth = String(req.headers.authorization || '');
  const m = /^bce-auth-v1\/([^/]+)\/(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\/(\d+)\/([^/]*)\/([0-9a-f]{64})$/.exec(auth);
  if (!m) return [403, 'AccessDenied', 'no bce-auth-v1 Authorization'];
  const [, accessKey, timestamp, expiration, signedHeaders] = m;
  if (accessKey !== opts.accessKey) return [403, 'InvalidAccessKeyId', 'unknown access key'];
  const when = Date.parse(timestamp);
  if (!(when - Date.now() <= kMaxSkewMs)) return [403, 'RequestTimeTooSkewed', 'the timestamp lies ahead'];
  if (!(Date.now() <= when + Number(expiration) * 1000)) return [403, 'RequestExpired', 'the signature has expired'];
  const claimed = req.headers['x-bce-content-sha256'];
  if (claimed !== undefined && claimed !== crypto.createHash('sha256').update(body).digest('hex')) {
    return [400, 'BadDigest', 'x-bce-content-sha256 does not match the body'];
  }
  const canonicalUri = '/' + r.key.split('/').map((s) => strings.normalize(s)).join('/');
  const expected = new Auth(opts.accessKey, opts.secretKey).generateAuthorization(req.method, canonicalUri, r.params,
    req.headers, when / 1000, Number(expiration), signedHeaders ? signedHeaders.split(';') : undefined);
  if (expected !== auth) return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.'];
  return null;
}

function handle(req, r, body) {
  const p = r.params;
  if (!r.key) return error(400, 'InvalidObjectName', 'no object key');
  if (req.method === 'PUT' && !('uploadId' in p)) {
    store.put(r.bucket, r.key, body);
    return { status: 200, body: '', headers: { ETag: md5(body) } };
  }
  if (req.method === 'POST' && 'uploads' in p) {
    return json(200, { bucket: r.bucket, key: r.key, uploadId: store.initiate(r.bucket, r.key) });
  }
  const upload = store.upload(p.uploadId, r.bucket, r.key);
  if ((req.method === 'PUT' || req.method === 'POST') && !upload) {
    return error(404, 'NoSuchUpload', 'The specified multipart upload does not exist.');
  }
  if (req.method === 'PUT') {
    const n = Number(p.partNumber);
    if (!(Number.isInteger(n) && n >= 1 && n <= 10000)) return error(400, 'InvalidArgument', 'bad partNumber');
    upload.parts.set(n, { etag: md5(body), body });
    return { status: 200, body: '', headers: { ETag: md5(body) } };
  }
  if (req.method === 'POST') {
    let list;
    try {
      list = JSON.parse(body.toString('utf8')).parts.map((e) => ({ number: e.partNumber, etag: e.eTag }));
    } catch (e) {
      return error(400, 'MalformedJSON', 'the part list is not JSON');
    }
    const done = store.complete(p.uploadId, list, 100 * 1024);
    if (done.error) return error(400, done.error, 'the part list does not match the uploaded parts');
    return json(200, { location: 'http://' + req.headers.host + '/' + strings.normalize(r.key, false),
      bucket: r.bucket, key: r.key, eTag: done.etag });
  }
  return error(405, 'MethodNotAllowed', 'the peer takes uploads only');
}

const store = serve(opts, { route, verify, handle, error });
