#!/usr/bin/env node
// Signature oracle of the signer tests: reads a JSON array of requests on
// standard input and writes, as a JSON array, the Authorization value that
// the aws4 package computes for each. A request is
//   {"method","host","path" (as sent, encoded, with its query),
//    "amzDate","payloadHash","region","accessKey","secretKey"}
// and is signed over host, x-amz-content-sha256 and x-amz-date.
'use strict';
const aws4 = require('aws4');

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (c) => { input += c; });
process.stdin.on('end', () => {
  const out = JSON.parse(input).map((r) => {
    const signed = aws4.sign({
      service: 's3',
      region: r.region,
      method: r.method,
      path: r.path,
      headers: { host: r.host, 'x-amz-content-sha256': r.payloadHash, 'x-amz-date': r.amzDate },
    }, { accessKeyId: r.accessKey, secretAccessKey: r.secretKey });
    return signed.headers.Authorization;
  });
  process.stdout.write(JSON.stringify(out) + '\n');
});
