// Upyun for the demonstration: the local Upyun peer (tests/peers/upyunfront.js),
// which checks every policy and signature by Upyun's public definition and
// the merged file against the init's MD5.
'use strict';

const crypto = require('crypto');
const path = require('path');
const { startPeer, objectFetcher } = require('./peer');

async function start(work) {
  const bucket = 'demo';
  const secretKey = crypto.randomBytes(24).toString('base64');
  const peer = await startPeer('upyunfront.js', ['--bucket', bucket, '--secret-key', secretKey,
    '--log', path.join(work, 'requests.log')]);
  const url = 'http://v0.upyun.localhost:' + peer.port;
  return {
    describe: 'Upyun peer: ' + url + ' (bucket ' + bucket + ')',
    cloud: { name: 'upyun', bucket, ak: 'demo', sk: secretKey, url },
    fetch: objectFetcher(peer.port, bucket),
    stop: peer.stop,
  };
}

module.exports = { start };
