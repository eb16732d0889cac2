#!/usr/bin/env node
// A local Upyun peer for the tests: the form interface and the block
// interface (init, blocks, merge) on POST /BUCKET/, with every policy and
// signature checked by their public definition: the policy is the Base64 of
// a JSON text whose "expiration" must lie ahead of the real Unix time, and
// the signature is the hex MD5 of the policy, "&" and the secret (the
// account's secret for the form upload and the init, the token_secret that
// the init answered for blocks and merge). Blocks are checked against their
// "block_hash" and their place in the file, the merged file against the
// init's "file_hash" and "file_size". An init for a file whose upload is
// open answers that upload again, with the blocks it holds ("status": 1 for
// each block held, 0 for each missing). Objects are named as the service
// names them: "/" and the key, leading and doubled "/" dropped
// ("/photos//a.bin" is "/photos/a.bin").
//
//   node upyunfront.js [--port 0] [--bucket NAME] [--secret-key SK]
//                      [--log FILE] [--fault JSON]...
//
// WHAT in the log and in faults: "form", "init", "block N" (zero-based),
// "merge" or "bad". See storepeer.js for the rest.
'use strict';

const crypto = require('crypto');
const { kBlockSize, parseArgs, answer, digestOf, StorePeer, Exchange, Refusal, readBody, readForm } = require('./storepeer');

const opts = parseArgs(process.argv);
const uploads = new Map();  // save_token -> open upload
const open = new Map();     // init identity -> save_token
const peer = new StorePeer('upyunfront', opts, () => {
  uploads.clear();
  open.clear();
});

// The path the service names an object by.
const servicePath = (key) => '/' + key.split('/').filter((s) => s !== '').join('/');

const md5 = (data) => crypto.createHash('md5').update(data).digest('hex');

// The policy's JSON, when signature = md5(policy & secret) and it has not
// expired.
function checkPolicy(policy, signature, secret) {
  if (typeof policy !== 'string' || typeof signature !== 'string') throw new Refusal(401, 'policy or signature missing');
  peer.remember(signature);
  if (signature !== md5(policy + '&' + secret)) throw new Refusal(401, 'signature does not match');
  let value;
  try {
    value = JSON.parse(Buffer.from(policy, 'base64').toString('utf8'));
  } catch (e) {
    throw new Refusal(400, 'policy is not JSON');
  }
  if (!Number.isInteger(value.expiration) || value.expiration <= Math.floor(Date.now() / 1000)) {
    throw new Refusal(401, 'policy expired');
  }
  return value;
}

function session(policy) {
  const token = Buffer.from(policy, 'base64').toString('utf8');
  let saveToken;
  try {
    saveToken = JSON.parse(token).save_token;
  } catch (e) {
    throw new Refusal(400, 'policy is not JSON');
  }
  const upload = uploads.get(saveToken);
  if (!upload) throw new Refusal(404, 'no such upload');
  return upload;
}

function status(upload) {
  return { save_token: upload.saveToken, bucket_name: opts.bucket, blocks: upload.blocks,
    status: upload.data.map((d) => (d ? 1 : 0)), expired_at: Math.floor(Date.now() / 1000) + 86400 };
}

function init(fields) {
  const p = checkPolicy(fields.policy, fields.signature, opts.secretKey);
  if (typeof p.path !== 'string' || !p.path.startsWith('/') || typeof p.file_hash !== 'string' ||
      !Number.isInteger(p.file_size) || p.file_size <= 0 || p.file_blocks !== Math.ceil(p.file_size / kBlockSize)) {
    throw new Refusal(400, 'bad init policy');
  }
  const path = servicePath(p.path);
  const identity = JSON.stringify([path, p.file_hash, p.file_size, p.file_blocks]);
  let saveToken = open.get(identity);
  if (!saveToken) {
    saveToken = crypto.randomBytes(16).toString('hex');
    const upload = { saveToken, tokenSecret: crypto.randomBytes(16).toString('hex'), path,
      hash: p.file_hash, size: p.file_size, blocks: p.file_blocks, data: new Array(p.file_blocks).fill(null), identity };
    uploads.set(saveToken, upload);
    open.set(identity, saveToken);
    peer.remember(upload.tokenSecret);
  }
  const upload = uploads.get(saveToken);
  return Object.assign(status(upload), { token_secret: upload.tokenSecret });
}

function block(upload, fields, file) {
  const p = checkPolicy(fields.policy, fields.signature, upload.tokenSecret);
  const index = p.block_index;
  if (p.save_token !== upload.saveToken || !Number.isInteger(index) || index < 0 || index >= upload.blocks) {
    throw new Refusal(400, 'bad block policy');
  }
  if (!file) throw new Refusal(400, 'no file');
  const expected = Math.min(kBlockSize, upload.size - index * kBlockSize);
  if (file.data.length !== expected) throw new Refusal(400, 'block ' + index + ' holds ' + file.data.length + ' bytes');
  if (p.block_hash !== md5(file.data)) throw new Refusal(400, 'block_hash does not match the block');
  upload.data[index] = file.data;
  return status(upload);
}

function merge(upload, fields) {
  const p = checkPolicy(fields.policy, fields.signature, upload.tokenSecret);
  if (p.save_token !== upload.saveToken) throw new Refusal(400, 'bad merge policy');
  if (upload.data.some((d) => !d)) throw new Refusal(400, 'blocks missing');
  const size = upload.data.reduce((n, d) => n + d.length, 0);
  const hash = digestOf('md5', upload.data).digest('hex');
  if (size !== upload.size || hash !== upload.hash) throw new Refusal(400, 'file_hash does not match the file');
  peer.store(opts.bucket, upload.path.slice(1), upload.data.slice());
  uploads.delete(upload.saveToken);
  open.delete(upload.identity);
  return { path: upload.path, size, mimetype: 'application/octet-stream',
    last_modified: Math.floor(Date.now() / 1000), signature: hash };
}

function formUpload(fields, file) {
  const p = checkPolicy(fields.policy, fields.signature, opts.secretKey);
  if (p.bucket !== opts.bucket || typeof p['save-key'] !== 'string' || !p['save-key']) {
    throw new Refusal(400, 'bad form policy');
  }
  if (!file) throw new Refusal(400, 'no file');
  const url = servicePath(p['save-key']);
  peer.store(opts.bucket, url.slice(1), file.data);
  return { code: 200, message: 'ok', url, time: Math.floor(Date.now() / 1000) };
}

// What a form request is, from its policy (the first field).
function kindOf(policy) {
  try {
    const p = JSON.parse(Buffer.from(policy, 'base64').toString('utf8'));
    if (p.save_token !== undefined) return 'block ' + p.block_index;
    return 'form';
  } catch (e) {
    return 'bad';
  }
}

function handle(req, res) {
  if (req.method !== 'POST' || req.url !== '/' + opts.bucket + '/') {
    peer.log(req, 'bad', 404);
    req.resume();
    return answer(res, 404, { code: 404, message: 'not found' });
  }
  const x = new Exchange(peer, req, res);
  const refuse = (e) => x.refuse(e, (code, message) => ({ code, message }));
  const type = String(req.headers['content-type'] || '');
  if (type.startsWith('application/x-www-form-urlencoded')) {
    readBody(req, 65536).then((body) => {
      const fields = Object.fromEntries(new URLSearchParams(body.toString('utf8')));
      let p = {};
      try {
        p = JSON.parse(Buffer.from(fields.policy || '', 'base64').toString('utf8'));
      } catch (e) {
        // refused below
      }
      const what = p.file_blocks !== undefined ? 'init' : 'merge';
      if (!x.start(what)) return;
      x.reply(200, what === 'init' ? init(fields) : merge(session(fields.policy || ''), fields));
    }).catch(refuse);
    return;
  }
  readForm(req, (name, value) => {
    if (name === 'policy') x.start(kindOf(value));
  }).then(({ fields, file }) => {
    if (x.takenOver) return;
    x.reply(200, x.what === 'form' ? formUpload(fields, file) : block(session(fields.policy || ''), fields, file));
  }).catch(refuse);
}

peer.run(handle);
