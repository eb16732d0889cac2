#!/usr/bin/env node
// A local Aliyun OSS peer for the tests: keeps objects and multipart uploads
// and answers as OSS does (XML documents, quoted upper-case MD5 ETags), after
// checking every request's OSS signature (version 1) with the ali-oss SDK's
// own signing functions, recomputed from what was received: verb,
// Content-MD5, Content-Type (none when none came), Date, x-oss- headers and
// the resource "/bucket/key" + sub-resources, the key decoded from the path.
// A wrong signature, access key or a stale Date gets 403 as OSS answers it.
//
// Buckets are reached virtual-host style: http://BUCKET.oss-REGION.localhost:N
// (libcurl resolves *.localhost to loopback). Command line, log, faults and
// control endpoints: see storefront.js.
'use strict';

const signUtils = require('ali-oss/lib/common/signUtils');
const { parseArgs, serve, routeRequest, md5, kMaxSkewMs } = require('./storefront');

const opts = parseArgs(process.argv);

// The query names OSS signs as sub-resources (the ones these uploads use
// and their common neighbours); other query parameters are not signed.
const kSubResources = new Set(['acl', 'uploads', 'uploadId', 'partNumber', 'append', 'position', 'delete', 'tagging',
  'symlink', 'restore', 'versionId', 'versions', 'objectMeta', 'x-oss-process', 'security-token', 'response-content-type',
  'response-content-disposition', 'response-cache-control', 'response-expires']);

function xml(status, root, fields, headers) {
  const inner = Object.entries(fields).map(([k, v]) => '<' + k + '>' + String(v).replace(/&/g, '&amp;')
    .replace(/</g, '&lt;').replace(/>/g, '&gt;') + '</' + k + '>').join('');
  return { status, body: '<?xml version="1.0" encoding="UTF-8"?>\n<' + root + '>' + inner + '</' + root + '>',
    headers: Object.assign({ 'Content-Type': 'application/xml', 'x-oss-request-id': 'skyhaul-peer' }, headers || {}) };
}

// extra: more members of the document, as OSS adds SignatureProvided to a
// SignatureDoesNotMatch.
function error(status, code, text, extra) {
  return xml(status, 'Error', Object.assign({ Code: code, Message: text, RequestId: 'skyhaul-peer', HostId: 'localhost' },
    extra || {}));
}

const route = (req) => routeRequest(req, /^([^.]+)\.oss-[^.]+\.localhost$/, store);

function verify(req, r) {
  const auth = String(req.headers.authorization || '');
  const m = /^OSS ([^:]+):(.+)$/.exec(auth);
  if (!m) return [403, 'AccessDenied', 'no OSS Authorization header'];
  if (m[1] !== opts.accessKey) return [403, 'InvalidAccessKeyId', 'unknown access key'];
  const date = req.headers.date;
  const when = Date.parse(date || '');
  if (!date || !(Math.abs(Date.now() - when) <= kMaxSkewMs)) return [403, 'RequestTimeTooSkewed', 'Date missing or too far off'];
  const parameters = {};
  for (const [name, value] of Object.entries(r.params)) if (kSubResources.has(name)) parameters[name] = value;
  const canonical = signUtils.buildCanonicalString(req.method, '/' + r.bucket + '/' + r.key, { headers: req.headers, parameters }, date);
  if (signUtils.authorization(opts.accessKey, opts.secretKey, canonical) !== auth) {
    return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.',
      { SignatureProvided: m[2] }];
  }
  return null;
}

function handle(req, r, body) {
  const p = r.params;
  const etag = (data) => '"' + md5(data).toUpperCase() + '"';
  if (!r.key) return error(400, 'InvalidObjectName', 'no object key');
  if (req.method === 'PUT' && !('uploadId' in p)) {
    store.put(r.bucket, r.key, body);
    return { status: 200, body: '', headers: { ETag: etag(body) } };
  }
  if (req.method === 'POST' && 'uploads' in p) {
    return xml(200, 'InitiateMultipartUploadResult', { Bucket: r.bucket, Key: r.key, UploadId: store.initiate(r.bucket, r.key) });
  }
  const upload = store.upload(p.uploadId, r.bucket, r.key);
  if (req.method === 'PUT' || req.method === 'POST') {
    if (!upload) return error(404, 'NoSuchUpload', 'The specified upload does not exist.');
  }
  if (req.method === 'PUT') {
    const n = Number(p.partNumber);
    if (!(Number.isInteger(n) && n >= 1 && n <= 10000)) return error(400, 'InvalidArgument', 'bad partNumber');
    upload.parts.set(n, { etag: etag(body), body });
    return { status: 200, body: '', headers: { ETag: etag(body) } };
  }
  if (req.method === 'POST') {
    const text = body.toString('utf8');
    if (!/^\s*(<\?xml[^>]*\?>)?\s*<CompleteMultipartUpload>[\s\S]*<\/CompleteMultipartUpload>\s*$/.test(text)) {
      return error(400, 'MalformedXML', 'not a CompleteMultipartUpload document');
    }
    const list = [];
    const partRe = /<Part>\s*<PartNumber>(\d+)<\/PartNumber>\s*<ETag>([^<]*)<\/ETag>\s*<\/Part>/g;
    for (let m; (m = partRe.exec(text));) list.push({ number: Number(m[1]), etag: m[2].replace(/&quot;/g, '"') });
    const done = store.complete(p.uploadId, list, 100 * 1024);
    if (done.error) return error(400, done.error, 'the part list does not match the uploaded parts');
    return xml(200, 'CompleteMultipartUploadResult', {
      Location: 'http://' + req.headers.host + '/' + encodeURIComponent(r.key).replace(/%2F/g, '/'),
      Bucket: r.bucket, Key: r.key, ETag: '"' + done.etag.toUpperCase() + '"',
    });
  }
  return error(405, 'MethodNotAllowed', 'the peer takes uploads only');
}

const store = serve(opts, { route, verify, handle, error });
