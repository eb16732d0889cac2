// Starts one of the local test peers of tests/peers (a Node script that
// prints {"port":N} on its first line when it is ready and ends with its
// standard input) for the demonstration.
'use strict';

const { spawn } = require('child_process');
const http = require('http');
const path = require('path');

const root = path.resolve(__dirname, '../..');

function startPeer(script, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [path.join(root, 'tests/peers', script), ...args],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    let line = '';
    child.stdout.on('data', (c) => {
      line += c;
      if (!line.includes('\n')) return;
      try {
        const port = JSON.parse(line).port;
        resolve({
          port,
          stop() {
            child.stdin.end();
            child.kill('SIGTERM');
          },
        });
      } catch (e) {
        reject(new Error(script + ' did not start'));
      }
    });
    child.on('exit', () => reject(new Error(script + ' ended')));
  });
}

// GET http://127.0.0.1:port + urlPath as bytes; rejects unless 200.
function fetchBytes(port, urlPath) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: urlPath }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => (res.statusCode === 200 ? resolve(Buffer.concat(chunks))
        : reject(new Error('object not found: HTTP ' + res.statusCode))));
    }).on('error', reject);
  });
}

// The bytes stored under a key of bucket, as a store peer's control
// interface serves them (GET /__control/object/BUCKET/KEY).
function objectFetcher(port, bucket) {
  return (key) => fetchBytes(port, '/__control/object/' + bucket + '/' + encodeURIComponent(key));
}

module.exports = { startPeer, objectFetcher };
