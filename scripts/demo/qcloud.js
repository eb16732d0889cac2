// Tencent COS for the demonstration: the local peer of the COS file API
// that checks every request's multi-use signature and every object's SHA-1
// (tests/peers/cosfront.js). Files above 4 MiB go up in 512 KiB slices.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { startPeer } = require('./peer');

async function start(work) {
  const appid = '1250000000';
  const bucket = 'demo';
  const secretId = 'AKIDSKYHAULDEMO';
  const secretKey = crypto.randomBytes(24).toString('base64');
  const store = path.join(work, 'store');
  const peer = await startPeer('cosfront.js', ['--dir', store, '--appid', appid, '--bucket', bucket,
    '--secret-id', secretId, '--secret-key', secretKey, '--log', path.join(work, 'requests.log')]);
  const url = 'http://cos.sh.localhost:' + peer.port;
  return {
    describe: 'COS file API peer: ' + url + ' (store in ' + store + ')',
    cloud: { name: 'qcloud', appid, bucket, ak: secretId, sk: secretKey, url },
    fetch: async (key) => fs.promises.readFile(path.join(store, appid, bucket, key)),
    stop: peer.stop,
  };
}

module.exports = { start };
