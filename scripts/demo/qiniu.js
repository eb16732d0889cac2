// Qiniu for the demonstration: the local Qiniu peer (tests/peers/qiniufront.js),
// which checks every upload token with the qiniu SDK and, at mkfile, the
// blocks' contexts and sizes; its block replies send the rest of the upload
// to another host name of the same peer.
'use strict';

const crypto = require('crypto');
const path = require('path');
const { startPeer, objectFetcher } = require('./peer');

async function start(work) {
  const bucket = 'demo';
  const accessKey = 'AKSKYHAULDEMO';
  const secretKey = crypto.randomBytes(24).toString('base64');
  const peer = await startPeer('qiniufront.js', ['--bucket', bucket, '--access-key', accessKey,
    '--secret-key', secretKey, '--log', path.join(work, 'requests.log')]);
  const url = 'http://up.qiniu.localhost:' + peer.port;
  return {
    describe: 'Qiniu peer: ' + url + ' (bucket ' + bucket + ')',
    cloud: { name: 'qiniu', bucket, ak: accessKey, sk: secretKey, url },
    fetch: objectFetcher(peer.port, bucket),
    stop: peer.stop,
  };
}

module.exports = { start };
