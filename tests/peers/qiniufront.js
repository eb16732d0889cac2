#!/usr/bin/env node
// A local Qiniu peer for the tests: the form upload (POST /), the block
// upload (POST /mkblk/SIZE per block, POST /mkfile/SIZE/key/KEY to make the
// file of the blocks). Every upload token is checked with the official
// qiniu SDK's own functions: the HMAC-SHA1 of the encoded policy under the
// secret key, the whole token against the one the SDK's PutPolicy makes for
// the same scope and deadline, the scope (bucket:key, or the bucket for a
// block) and a deadline ahead of the real Unix time. A form upload's
// "crc32" is checked against zlib's CRC-32 of the file; at mkfile every
// context must name a block of this account, the blocks must be 4 MiB but
// the last, and their sizes must add up to the file's.
//
//   node qiniufront.js [--port 0] [--bucket NAME] [--access-key AK]
//                      [--secret-key SK] [--log FILE] [--fault JSON]...
//
// A block's reply names "host": http://up-next.qiniu.localhost:PORT (the
// same peer under another name), where the client sends the rest of the
// upload. WHAT in the log and in faults: "form", "mkblk",
// "mkfile" or "bad". See storepeer.js for the rest.
'use strict';

const crypto = require('crypto');
const zlib = require('zlib');
const qiniu = require('qiniu');
const { kBlockSize, parseArgs, answer, digestOf, StorePeer, Exchange, Refusal, readBody, readForm } = require('./storepeer');

const opts = parseArgs(process.argv);
// Block replies send the rest of an upload here (the same peer).
const kNextHost = 'up-next.qiniu.localhost';
const blocks = new Map();  // ctx -> block bytes
// "forget": every context is forgotten, as once they expired.
const peer = new StorePeer('qiniufront', opts, () => blocks.clear());

// The policy of a token that the SDK itself would have made; throws a
// Refusal otherwise. key: the object key the scope must name, or null for
// a block (the bucket alone is checked then).
function checkToken(token, key) {
  if (typeof token !== 'string') throw new Refusal(401, 'no token');
  peer.remember(token);
  const parts = token.split(':');
  if (parts.length !== 3) throw new Refusal(401, 'malformed token');
  const [accessKey, sign, encodedPolicy] = parts;
  if (accessKey !== opts.accessKey) throw new Refusal(401, 'unknown access key');
  if (sign !== qiniu.util.base64ToUrlSafe(qiniu.util.hmacSha1(encodedPolicy, opts.secretKey))) {
    throw new Refusal(401, 'bad token');
  }
  let policy;
  try {
    policy = JSON.parse(qiniu.util.urlSafeBase64Decode(encodedPolicy));
  } catch (e) {
    throw new Refusal(401, 'policy is not JSON');
  }
  if (typeof policy.scope !== 'string' || !Number.isInteger(policy.deadline)) throw new Refusal(401, 'bad policy');
  // The SDK's token for this scope and deadline, byte for byte.
  const realNow = Date.now;
  let expected;
  try {
    Date.now = () => (policy.deadline - 3600) * 1000;
    expected = new qiniu.rs.PutPolicy({ scope: policy.scope }).uploadToken(
      new qiniu.auth.digest.Mac(opts.accessKey, opts.secretKey));
  } finally {
    Date.now = realNow;
  }
  if (expected !== token) throw new Refusal(401, 'token differs from the SDK\'s');
  if (policy.deadline <= Math.floor(Date.now() / 1000)) throw new Refusal(401, 'token expired');
  const colon = policy.scope.indexOf(':');
  const bucket = colon < 0 ? policy.scope : policy.scope.slice(0, colon);
  if (bucket !== opts.bucket) throw new Refusal(401, 'scope names another bucket');
  if (key !== null && policy.scope !== opts.bucket + ':' + key) throw new Refusal(401, 'scope names another key');
  return policy;
}

function upToken(req) {
  const auth = String(req.headers.authorization || '');
  return auth.startsWith('UpToken ') ? auth.slice(8) : null;
}

// pieces: the object's bytes in order.
function stored(key, pieces) {
  peer.store(opts.bucket, key, pieces);
  return { hash: 'Fq' + digestOf('sha1', pieces).digest('base64').replace(/\//g, '_').replace(/\+/g, '-'), key };
}

function formUpload(fields, file) {
  checkToken(fields.token, typeof fields.key === 'string' ? fields.key : '');
  if (!file) throw new Refusal(400, 'no file');
  if (fields.crc32 !== String(zlib.crc32(file.data))) throw new Refusal(406, 'crc32 does not match the file');
  return stored(fields.key, [file.data]);
}

function makeBlock(req, size, body) {
  checkToken(upToken(req), null);
  if (!(size > 0 && size <= kBlockSize) || body.length !== size) throw new Refusal(400, 'bad block size');
  const ctx = crypto.randomBytes(24).toString('base64');
  blocks.set(ctx, body);
  const crc32 = zlib.crc32(body);
  // "checksum": the block's SHA-1 in URL-safe Base64 with its "=", as the
  // service's mkblk reference gives it.
  const checksum = crypto.createHash('sha1').update(body).digest('base64').replace(/\+/g, '-').replace(/\//g, '_');
  return { ctx, checksum, crc32, offset: size,
    host: 'http://' + kNextHost + ':' + peer.port, expired_at: Math.floor(Date.now() / 1000) + 86400 };
}

function makeFile(req, size, encodedKey, body) {
  const key = qiniu.util.urlSafeBase64Decode(encodedKey);
  checkToken(upToken(req), key);
  const list = body.toString('utf8').split(',');
  const parts = list.map((ctx) => blocks.get(ctx));
  if (parts.some((p) => !p)) throw new Refusal(400, 'unknown ctx');
  if (parts.slice(0, -1).some((p) => p.length !== kBlockSize)) throw new Refusal(400, 'a block but the last is short');
  const held = parts.reduce((n, p) => n + p.length, 0);
  if (held !== size) throw new Refusal(400, 'the blocks hold ' + held + ' bytes, not ' + size);
  return stored(key, parts);
}

function handle(req, res) {
  const x = new Exchange(peer, req, res);
  const refuse = (e) => x.refuse(e, (code, message) => ({ error: message }));
  const blk = /^\/mkblk\/(\d+)$/.exec(req.url);
  const file = /^\/mkfile\/(\d+)\/key\/([A-Za-z0-9_=-]*)$/.exec(req.url);
  if (req.method === 'POST' && blk) {
    if (!x.start('mkblk')) return;
    readBody(req, kBlockSize).then((body) => x.reply(200, makeBlock(req, Number(blk[1]), body))).catch(refuse);
    return;
  }
  if (req.method === 'POST' && file) {
    if (!x.start('mkfile')) return;
    readBody(req, 1048576).then((body) => x.reply(200, makeFile(req, Number(file[1]), file[2], body))).catch(refuse);
    return;
  }
  if (req.method === 'POST' && req.url === '/') {
    if (!x.start('form')) return;
    readForm(req).then(({ fields, file: part }) => x.reply(200, formUpload(fields, part))).catch(refuse);
    return;
  }
  req.resume();
  peer.log(req, 'bad', 404);
  answer(res, 404, { error: 'not found' });
}

peer.run(handle);
