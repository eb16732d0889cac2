#!/usr/bin/env node
// The demo behind scripts/run-demo.sh: starts the local peer of a storage
// provider (scripts/demo/<provider>.js: a server of tests/peers that checks
// every request's signature the service's way), starts Skyhaul2Nat and
// drives it as a browser extension would, over framed JSON on its standard
// input and output: "init" with the storage account, "check_file" for the
// checksum, then "post_file". Prints every event as it arrives, fetches the
// stored object back, compares it with the file and stops the peer.
//
//   node scripts/run-demo.js --host PATH/Skyhaul2Nat [--provider NAME] [FILE]
//
// Without FILE a 12 MiB sample is made, so the upload goes in parts.
'use strict';

const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..');
const args = process.argv.slice(2);
let hostPath = path.join(root, 'build/native-host/Skyhaul2Nat');
let provider = 'aws';
let file = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--host') hostPath = args[++i];
  else if (args[i] === '--provider') provider = args[++i];
  else file = args[i];
}

const providers = fs.readdirSync(path.join(__dirname, 'demo'))
  .filter((f) => f.endsWith('.js') && f !== 'peer.js').map((f) => f.slice(0, -3));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skyhaul-demo-'));

function fail(text) {
  console.error('run-demo: ' + text);
  process.exitCode = 1;
}

// Reads framed events from the host: 4 bytes little-endian length, then JSON.
function eventReader(stream, onEvent) {
  let buffer = Buffer.alloc(0);
  stream.on('data', (c) => {
    buffer = Buffer.concat([buffer, c]);
    while (buffer.length >= 4) {
      const n = buffer.readUInt32LE(0);
      if (buffer.length < 4 + n) break;
      const text = buffer.subarray(4, 4 + n).toString('utf8');
      buffer = buffer.subarray(4 + n);
      onEvent(JSON.parse(text));
    }
  });
}

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(body.length, 0);
  return Buffer.concat([head, body]);
}

function sha256File(p) {
  return new Promise((resolve, reject) => {
    const h = crypto.createHash('sha256');
    fs.createReadStream(p).on('data', (c) => h.update(c)).on('end', () => resolve(h.digest('hex'))).on('error', reject);
  });
}

async function main() {
  if (!file) {
    file = path.join(work, 'sample.bin');
    fs.writeFileSync(file, crypto.randomBytes(12 * 1048576));
    console.log('sample file: ' + file + ' (12 MiB)');
  }
  file = path.resolve(file);
  if (!fs.statSync(file).isFile()) throw new Error('not a file: ' + file);

  if (!providers.includes(provider)) throw new Error('no demonstration for provider "' + provider + '" (' + providers.join(', ') + ')');
  const peer = await require('./demo/' + provider).start(work);
  console.log(peer.describe);

  const host = spawn(hostPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const send = (m) => host.stdin.write(frame(m));
  let stored = null;
  const done = new Promise((resolve) => {
    eventReader(host.stdout, (e) => {
      console.log(JSON.stringify(e));
      if (e.name === 'md5_complete') {
        send({ name: 'post_file', id: 1, pathLoc: file, lenSvr: 0, fields: { md5: e.md5 } });
        stored = e.md5 + path.extname(file);
      } else if (e.name === 'md5_error' || e.name === 'post_error' || e.name === 'post_complete') {
        resolve(e.name);
      }
    });
    host.on('exit', () => resolve('exit'));
  });
  send({ name: 'init', config: { Cloud: peer.cloud } });
  send({ name: 'check_file', id: 1, pathLoc: file });
  const outcome = await done;
  host.stdin.end();

  try {
    if (outcome !== 'post_complete') throw new Error('the upload did not complete (' + outcome + ')');
    const object = await peer.fetch(stored);
    const local = await sha256File(file);
    const remote = crypto.createHash('sha256').update(object).digest('hex');
    if (local !== remote || object.length !== fs.statSync(file).size) throw new Error('the stored object differs from the file');
    console.log('stored object ' + peer.cloud.bucket + '/' + stored + ': ' + object.length + ' bytes, identical to the file (sha256 ' + local + ')');
  } catch (e) {
    fail(e.message);
  } finally {
    peer.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  fail(e.message);
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(1);
});
