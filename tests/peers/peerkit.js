// What every test peer here does alike: its command line, its request log,
// the faults it injects, its control endpoints' common steps, and its life
// (print {"port":N} once listening on loopback, run until SIGTERM/SIGINT or
// the end of the standard input).
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const readline = require('readline');

// The command line. Every peer takes --port N, --bucket NAME (repeated),
// --dir DIR, --log FILE and --fault JSON (repeated); own maps the peer's
// other options to (options, value) where value() takes the next argument.
// defaults: the peer's values before the command line.
function parseArgs(argv, defaults, own) {
  const o = Object.assign({ port: 0, buckets: [], faults: [], dir: null, log: null }, defaults);
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error('missing value after ' + a);
      return argv[++i];
    };
    if (a === '--port') o.port = Number(value());
    else if (a === '--bucket') o.buckets.push(value());
    else if (a === '--dir') o.dir = value();
    else if (a === '--log') o.log = value();
    else if (a === '--fault') o.faults.push(JSON.parse(value()));
    else if (own && Object.prototype.hasOwnProperty.call(own, a)) own[a](o, value);
    else throw new Error('unknown option ' + a);
  }
  return o;
}

// The account options of the signature-checking peers.
const keyOptions = {
  '--access-key': (o, value) => { o.accessKey = value(); },
  '--secret-key': (o, value) => { o.secretKey = value(); },
};

// --tls-key FILE --tls-cert FILE: serve HTTPS with that key and certificate.
const tlsOptions = {
  '--tls-key': (o, value) => { o.tlsKey = value(); },
  '--tls-cert': (o, value) => { o.tlsCert = value(); },
};
function checkTlsOptions(o) {
  if (!o.tlsKey !== !o.tlsCert) throw new Error('--tls-key and --tls-cert go together');
}

// A function that appends one line to file (nothing without a file).
function lineLog(file) {
  return (line) => { if (file) fs.appendFileSync(file, line + '\n'); };
}

// The first fault of list that accepts the request, counted as used: a
// fault with "times" takes that many requests; one with "skip" lets that
// many requests it accepts pass first.
function takeFault(list, accepts) {
  for (const f of list) {
    if (f.times !== undefined && f.times <= 0) continue;
    if (!accepts(f)) continue;
    if (f.skip > 0) {
      f.skip--;
      continue;
    }
    if (f.times !== undefined) f.times--;
    return f;
  }
  return null;
}

// Whether fault names this request: its "method", and its "match" as a
// part of where.
function faultMatches(f, method, where) {
  return (!f.method || f.method === method) && (!f.match || where.includes(f.match));
}

// Closes the connection once half of the declared body arrived (at once
// without a body).
function cutHalfway(req) {
  const declared = Number(req.headers['content-length'] || 0);
  if (declared === 0) return req.socket.destroy();
  let seen = 0;
  req.on('data', (c) => {
    seen += c.length;
    if (seen >= declared / 2) req.socket.destroy();
  });
}

// An ETag of the same form as etag (quotes, letter case) that names no part
// the store holds: what a store answers when it lost track of what it got.
function bogusEtag(etag) {
  return String(etag).replace(/[0-9a-f]{32}/i, (hex) => {
    const other = crypto.createHash('md5').update('bogus ' + hex).digest('hex');
    return hex === hex.toUpperCase() ? other.toUpperCase() : other;
  });
}

// A control request: to /__control/ of a loopback host name.
function isControl(req) {
  const host = String(req.headers.host || '').replace(/:\d+$/, '');
  return req.url.startsWith('/__control/') && (host === '127.0.0.1' || host === 'localhost');
}

// Reads the faults a control request posts (a JSON array or one object):
// done(list), or done(null) when the body is not JSON.
function readPostedFaults(req, done) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let list;
    try {
      list = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch (e) {
      return done(null);
    }
    done(Array.isArray(list) ? list : [list]);
  });
}

// Listens on 127.0.0.1:port, prints {"port":N} when ready (after ready(N)),
// and stops on SIGTERM, SIGINT or the end of the standard input: closes
// the server, calls onStop and exits 200 ms later. With onLine the input
// is read as lines, each handed to it.
function runUntilStopped(server, port, { ready, onStop, onLine } = {}) {
  server.listen(port, '127.0.0.1', () => {
    if (ready) ready(server.address().port);
    process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
  });
  const stop = () => {
    server.close();
    if (onStop) onStop();
    setTimeout(() => process.exit(0), 200).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('error', stop);
  if (onLine) {
    const input = readline.createInterface({ input: process.stdin });
    input.on('line', onLine);
    input.on('close', stop);
  } else {
    process.stdin.on('end', stop);
    process.stdin.resume();
  }
}

module.exports = {
  parseArgs, keyOptions, tlsOptions, checkTlsOptions, lineLog, takeFault, faultMatches, cutHalfway, bogusEtag,
  isControl, readPostedFaults, runUntilStopped,
};
