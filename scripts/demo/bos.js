// Baidu BOS for the demonstration: the local BOS peer that checks every
// request's "bce-auth-v1" signature with the BCE SDK (tests/peers/bosfront.js).
'use strict';

const crypto = require('crypto');
const path = require('path');
const { startPeer, objectFetcher } = require('./peer');

async function start(work) {
  const bucket = 'demo';
  const accessKey = 'AKIDSKYHAULDEMO';
  const secretKey = crypto.randomBytes(24).toString('hex');
  const peer = await startPeer('bosfront.js', ['--bucket', bucket, '--access-key', accessKey,
    '--secret-key', secretKey, '--log', path.join(work, 'requests.log')]);
  const url = 'http://' + bucket + '.bj.bcebos.localhost:' + peer.port;
  return {
    describe: 'BOS-compatible server: ' + url + ' (objects kept in memory)',
    cloud: { name: 'bos', bucket, region: 'bj', ak: accessKey, sk: secretKey, url },
    fetch: objectFetcher(peer.port, bucket),
    stop: peer.stop,
  };
}

module.exports = { start };
