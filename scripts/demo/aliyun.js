// Aliyun OSS for the demonstration: the local OSS peer that checks every
// request's OSS signature with the ali-oss SDK (tests/peers/ossfront.js).
'use strict';

const crypto = require('crypto');
const path = require('path');
const { startPeer, objectFetcher } = require('./peer');

async function start(work) {
  const bucket = 'demo';
  const accessKey = 'LTAISKYHAULDEMO';
  const secretKey = crypto.randomBytes(24).toString('base64');
  const peer = await startPeer('ossfront.js', ['--bucket', bucket, '--access-key', accessKey,
    '--secret-key', secretKey, '--log', path.join(work, 'requests.log')]);
  const url = 'http://' + bucket + '.oss-cn-hangzhou.localhost:' + peer.port;
  return {
    describe: 'OSS-compatible server: ' + url + ' (objects kept in memory)',
    cloud: { name: 'aliyun', bucket, region: 'cn-hangzhou', ak: accessKey, sk: secretKey, url },
    fetch: objectFetcher(peer.port, bucket),
    stop: peer.stop,
  };
}

module.exports = { start };
