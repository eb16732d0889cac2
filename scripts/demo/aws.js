// Amazon S3 for the demonstration: s3rver behind the front that checks
// every request's Signature V4 (tests/peers/s3front.js).
'use strict';

const crypto = require('crypto');
const path = require('path');
const { startPeer, objectFetcher } = require('./peer');

async function start(work) {
  const bucket = 'demo';
  const accessKey = 'AKIDSKYHAULDEMO';
  const secretKey = crypto.randomBytes(24).toString('base64');
  const peer = await startPeer('s3front.js', ['--dir', path.join(work, 'store'), '--bucket', bucket,
    '--access-key', accessKey, '--secret-key', secretKey, '--log', path.join(work, 'requests.log')]);
  const url = 'http://' + bucket + '.s3.us-east-1.localhost:' + peer.port;
  return {
    describe: 'S3-compatible server: ' + url + ' (store in ' + path.join(work, 'store') + ')',
    cloud: { name: 'aws', bucket, region: 'us-east-1', ak: accessKey, sk: secretKey, url },
    fetch: objectFetcher(peer.port, bucket),
    stop: peer.stop,
  };
}

module.exports = { start };
