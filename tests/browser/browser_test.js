#!/usr/bin/env node
// Drives Skyhaul2Nat from a real headless Chromium. A copy of the test
// extension in tests/browser/extension is loaded into a fresh profile whose
// NativeMessagingHosts/ folder names the host (written there by
// scripts/install-native-host.sh); the extension fetches commands from this
// script over loopback HTTP, relays them to the host through
// chrome.runtime.connectNative and reports every event back. Each case then
// checks what arrived. Nothing is left running: the browser is ended, and
// every process that carries this run's marker in its environment (the
// browser's children, the host and the S3 server among them) must be gone.
//
// usage: browser_test.js --host PATH [--chromium PATH] [--peers DIR]
// (CASE_TIMEOUT_MS in the environment shortens the wait for each step.)
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const HOST_NAME = 'com.skyhaul.skyhaul2nat';
// The ID that the fixed "key" of the test extension's manifest gives it.
const EXTENSION_ID = 'llpeoifjgdjnbmgnlgdpcmbfndngeolc';
const MARKER_VAR = 'SKYHAUL_BROWSER_TEST_RUN';
const MIB = 1024 * 1024;
const HOST_CAP = 64 * MIB;  // the host's largest accepted message body
const CASE_TIMEOUT_MS = Number(process.env.CASE_TIMEOUT_MS || 120000);
// The whole run, below ctest's limit, so that the browser is always ended here.
const RUN_TIMEOUT_MS = 480000;

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  if (!out.host) throw new Error('--host PATH is required');
  return out;
}

function findChromium(given) {
  if (given) return given;
  // The real program, not Debian's /usr/bin/chromium launcher: the launcher
  // adds flags of its own (extension folders, remote extensions on) that the
  // test does not want.
  for (const p of ['/usr/lib/chromium/chromium', '/usr/bin/chromium']) {
    if (fs.existsSync(p)) return p;
  }
  throw new Error('Chromium not found: run scripts/install-deps.sh');
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Processes whose environment holds this run's marker.
function markedProcesses(marker) {
  const needle = `${MARKER_VAR}=${marker}`;
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
      if (!env.includes(needle)) continue;
      let exe = '';
      try { exe = fs.readlinkSync(`/proc/${entry}/exe`); } catch (e) { /* a zombie */ }
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0').filter(Boolean);
      found.push({ pid: Number(entry), exe, args });
    } catch (e) {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// The loopback side of the extension: hands out commands one at a time and
// keeps the reports in the order the extension numbered them.
class Bridge {
  constructor() {
    this.queue = [];
    this.pending = null;  // a held GET /next
    this.reports = [];    // by sequence number
    this.cursor = 0;      // reports consumed by expect()
    this.waiters = [];
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  listen() {
    return new Promise((resolve) => {
      this.server.listen(0, '127.0.0.1', () => resolve(this.server.address().port));
    });
  }

  handle(req, res) {
    if (req.method === 'GET' && req.url === '/next') {
      if (this.pending) this.reply(this.pending.res, { op: 'wait' });
      // Answer within the service worker's idle limit even when idle.
      const timer = setTimeout(() => {
        if (this.pending && this.pending.res === res) {
          this.pending = null;
          this.reply(res, { op: 'wait' });
        }
      }, 10000);
      this.pending = { res, timer };
      this.flush();
      return;
    }
    if (req.method === 'POST' && req.url === '/report') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        res.end();
        try {
          const r = JSON.parse(Buffer.concat(chunks).toString('utf8'));
          this.reports[r.seq] = r;
          for (const w of this.waiters.splice(0)) w();
        } catch (e) {
          console.error('unreadable report:', e.message);
        }
      });
      return;
    }
    res.statusCode = 404;
    res.end();
  }

  reply(res, body) {
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify(body));
  }

  flush() {
    if (!this.pending || this.queue.length === 0) return;
    clearTimeout(this.pending.timer);
    this.reply(this.pending.res, this.queue.shift());
    this.pending = null;
  }

  send(command) {
    this.queue.push(command);
    this.flush();
  }

  // Waits for the next report (in sequence order) that matches; returns the
  // reports passed on the way and the match.
  async expect(match, what, timeoutMs = CASE_TIMEOUT_MS) {
    const deadline = Date.now() + timeoutMs;
    const passed = [];
    for (;;) {
      while (this.reports[this.cursor]) {
        const r = this.reports[this.cursor++];
        if (match(r)) return { passed, report: r };
        passed.push(r);
      }
      const left = deadline - Date.now();
      if (left <= 0) {
        throw new Error(`timed out waiting for ${what}; got: ${JSON.stringify(passed).slice(0, 2000)}`);
      }
      await new Promise((resolve) => {
        const t = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(t); resolve(); });
      });
    }
  }

  close() {
    if (this.pending) {
      clearTimeout(this.pending.timer);
      this.reply(this.pending.res, { op: 'done' });
      this.pending = null;
    }
    this.server.closeAllConnections();
    this.server.close();
  }
}

const isKind = (kind) => (r) => r.kind === kind;
const isEvent = (name) => (r) => r.kind === 'event' && r.message.name === name;

class Run {
  constructor(opts) {
    this.hostPath = fs.realpathSync(opts.host);
    this.chromiumPath = findChromium(opts.chromium);
    this.peers = opts.peers || path.join(__dirname, '..', 'peers');
    this.marker = crypto.randomBytes(12).toString('hex');
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'skyhaul-browser-'));
    this.bridge = new Bridge();
    this.browser = null;
    this.browserExit = null;
    this.children = [];  // peers started by the test
  }

  // Installs the host manifest for this extension only, with the repo's own
  // install script, into the Chromium profile folder of the test's HOME.
  installHostManifest(env) {
    const script = path.join(__dirname, '..', '..', 'scripts', 'install-native-host.sh');
    const r = spawnSync('bash', [script, '--host', this.hostPath, '--chrome-extension', EXTENSION_ID,
      '--browser', 'chromium'], { env, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`install-native-host.sh failed: ${r.stderr}`);
  }

  async startBrowser() {
    const port = await this.bridge.listen();
    const ext = path.join(this.tmp, 'extension');
    fs.cpSync(path.join(__dirname, 'extension'), ext, { recursive: true });
    fs.writeFileSync(path.join(ext, 'driver.json'), JSON.stringify({ url: `http://127.0.0.1:${port}/` }));

    const home = path.join(this.tmp, 'home');
    fs.mkdirSync(home);
    const env = Object.assign({}, process.env, {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_STATE_HOME: path.join(home, '.local', 'state'),
      [MARKER_VAR]: this.marker,
    });
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;

    // This Chromium reads per-user host manifests from the NativeMessagingHosts
    // folder of the profile given by --user-data-dir. The fresh profile is the
    // test HOME's Chromium folder, where the install script puts the manifest,
    // so nothing of the user's is read or touched.
    const profile = path.join(home, '.config', 'chromium');
    this.installHostManifest(env);
    assert.ok(fs.existsSync(path.join(profile, 'NativeMessagingHosts', `${HOST_NAME}.json`)));

    // --headless is the new headless mode in Debian's Chromium (156 when this
    // was written). It still loads an unpacked extension given by
    // --load-extension (branded Chrome builds dropped that switch; Chromium
    // needs no --enable-unsafe-extension-debugging for it), and
    // --disable-extensions-except keeps any other extension out. No
    // remote-debugging switch is needed: the extension reports to us over
    // loopback HTTP. The resolver rule keeps the browser off every network
    // name; only 127.0.0.1 is used.
    const args = [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-dev-shm-usage',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      `--user-data-dir=${profile}`,
      `--load-extension=${ext}`,
      `--disable-extensions-except=${ext}`,
      'about:blank',
    ];
    this.browserLog = path.join(this.tmp, 'chromium.log');
    const log = fs.openSync(this.browserLog, 'w');
    this.browser = spawn(this.chromiumPath, args, { env, detached: true, stdio: ['ignore', log, log] });
    fs.closeSync(log);
    this.browserExit = new Promise((resolve) => {
      this.browser.on('exit', (code, signal) => resolve({ code, signal }));
      this.browser.on('error', (error) => resolve({ error }));
    });

    const { report } = await this.bridge.expect(isKind('ready'), 'the extension to start', 60000);
    assert.equal(report.id, EXTENSION_ID, 'the extension ID follows from its fixed key');
  }

  hostProcesses() {
    return markedProcesses(this.marker).filter((p) => p.exe === this.hostPath);
  }

  // Connects a fresh host and checks that the browser started our program
  // with the extension's origin as its argument.
  async connectHost() {
    const before = new Set(this.hostProcesses().map((p) => p.pid));
    this.bridge.send({ op: 'connect' });
    await this.bridge.expect(isKind('connected'), 'the port to open');
    const deadline = Date.now() + 10000;
    for (;;) {
      const fresh = this.hostProcesses().filter((p) => !before.has(p.pid));
      if (fresh.length === 1) {
        assert.equal(fresh[0].args[1], `chrome-extension://${EXTENSION_ID}/`);
        return fresh[0].pid;
      }
      if (Date.now() > deadline) throw new Error('the browser did not start Skyhaul2Nat');
      await sleep(50);
    }
  }

  async waitGone(pid, what, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (fs.existsSync(`/proc/${pid}`)) {
      let state = '';
      try { state = fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1][0]; } catch (e) { break; }
      if (state === 'Z') break;  // ended; only the browser's reaping is left
      if (Date.now() > deadline) throw new Error(`${what} (pid ${pid}) did not end`);
      await sleep(50);
    }
  }

  async stop() {
    const problems = [];
    this.bridge.close();
    if (this.browser && this.browser.exitCode === null && this.browser.signalCode === null) {
      try { process.kill(this.browser.pid, 'SIGTERM'); } catch (e) { /* already gone */ }
      const ended = await Promise.race([this.browserExit, sleep(15000).then(() => null)]);
      if (!ended) {
        problems.push('Chromium did not end on SIGTERM');
        try { process.kill(-this.browser.pid, 'SIGKILL'); } catch (e) { /* already gone */ }
        await this.browserExit;
      }
    }
    for (const child of this.children) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => child.once('exit', resolve));
      }
    }
    // Whatever still carries the marker was left behind: report it, end it.
    const deadline = Date.now() + 10000;
    let left = markedProcesses(this.marker);
    while (left.length && Date.now() < deadline) {
      await sleep(100);
      left = markedProcesses(this.marker);
    }
    for (const p of left) {
      problems.push(`left running: pid ${p.pid} ${p.exe}`);
      try { process.kill(p.pid, 'SIGKILL'); } catch (e) { /* gone meanwhile */ }
    }
    fs.rmSync(this.tmp, { recursive: true, force: true });
    return problems;
  }
}

// A message above the host's cap, then a normal one: the host is still up
// and answers the second. Chromium caps what an extension may send to a
// native host at the same 64 MiB and refuses a larger message itself, so the
// one above the cap never reaches the host (the host's own skipping of such a
// body is tested on its pipes in tests/native-host). What the browser does
// pass is checked up to the edge: a message of exactly 64 MiB is read whole
// and answered, and so is the normal one after it, by the same host.
async function caseAboveTheCapThenNormal(run) {
  const pid = await run.connectHost();
  const file = path.join(run.tmp, 'small.txt');
  fs.writeFileSync(file, 'hello from the browser test\n');
  const addFile = { name: 'add_file', pathLoc: file };
  const checkAnswer = (report) => {
    assert.equal(report.message.files.length, 1);
    assert.equal(report.message.files[0].pathLoc, file);
    assert.equal(report.message.files[0].lenLoc, fs.statSync(file).size);
  };

  // Should a later Chromium pass it on, the host must skip it unanswered.
  run.bridge.send({ op: 'send_sized', message: addFile, bytes: HOST_CAP + 1 });
  const above = await run.bridge.expect((r) => r.kind === 'sent' || r.kind === 'send_failed', 'the large message');

  run.bridge.send({ op: 'send_sized', message: addFile, bytes: HOST_CAP });
  await run.bridge.expect(isKind('sent'), 'the message at the cap to be sent');
  let answer = await run.bridge.expect(isEvent('open_files'), 'the answer to the message at the cap');
  assert.deepEqual(answer.passed, [], 'nothing comes before the answer');
  checkAnswer(answer.report);

  run.bridge.send({ op: 'send', message: addFile });
  await run.bridge.expect(isKind('sent'), 'the normal message to be sent');
  answer = await run.bridge.expect(isEvent('open_files'), 'the answer to the normal message');
  assert.deepEqual(answer.passed, [], 'nothing comes before the answer');
  checkAnswer(answer.report);
  assert.deepEqual(run.hostProcesses().map((p) => p.pid), [pid], 'one host, still the first one');

  // "exit" ends the host; the browser then sees the port close.
  run.bridge.send({ op: 'send', message: { name: 'exit' } });
  await run.bridge.expect(isKind('sent'), 'exit to be sent');
  const closed = await run.bridge.expect(isKind('disconnected'), 'the host to end');
  await run.waitGone(pid, 'Skyhaul2Nat after "exit"');
  const fate = above.report.kind === 'sent' ? 'passed to the host' : `refused by the browser: "${above.report.error}"`;
  return `above the cap: ${fate}; after exit: "${closed.report.error}"`;
}

// The local S3-compatible server of tests/peers; resolves with its port.
async function startS3(run, bucket, accessKey, secretKey) {
  const script = path.join(run.peers, 's3front.js');
  if (!fs.existsSync(path.join(run.peers, 'node_modules'))) {
    throw new Error(`${run.peers}/node_modules is missing: run scripts/install-deps.sh`);
  }
  const dir = path.join(run.tmp, 's3');
  fs.mkdirSync(dir);
  const child = spawn(process.execPath, [script, '--port', '0', '--dir', dir, '--bucket', bucket,
    '--access-key', accessKey, '--secret-key', secretKey, '--log', path.join(run.tmp, 's3.log')],
  { env: Object.assign({}, process.env, { [MARKER_VAR]: run.marker }), stdio: ['pipe', 'pipe', 'inherit'] });
  run.children.push(child);
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        try { resolve(JSON.parse(line).port); } catch (e) { reject(new Error(`s3front said: ${line}`)); }
      }
    });
    child.once('exit', (code) => reject(new Error(`s3front ended with ${code}`)));
  });
}

// Collects the events that follow, up to and including the first one whose
// name is in `last`.
async function eventsUntil(run, last, what) {
  const { passed, report } = await run.bridge.expect((r) => r.kind === 'event' && last.includes(r.message.name) ||
    r.kind === 'disconnected', what);
  if (report.kind === 'disconnected') throw new Error(`the host ended while waiting for ${what}: ${report.error}`);
  const others = passed.filter((r) => r.kind !== 'event' && r.kind !== 'sent');
  assert.deepEqual(others, [], `only events while waiting for ${what}`);
  return passed.filter((r) => r.kind === 'event').map((r) => r.message).concat([report.message]);
}

const percentOf = (text) => {
  assert.match(text, /^\d+%$/);
  return Number(text.slice(0, -1));
};

// "check_file": progress in rising percent, then the digest of the file.
function checkChecksumEvents(events, id, md5) {
  const last = events[events.length - 1];
  assert.equal(last.name, 'md5_complete', `the check ends in md5_complete: ${JSON.stringify(last)}`);
  assert.equal(last.id, id);
  assert.equal(last.md5, md5, 'the digest is the file\'s MD5');
  const progress = events.slice(0, -1);
  assert.ok(progress.length > 0, 'md5_process comes before md5_complete');
  let before = -1;
  for (const e of progress) {
    assert.equal(e.name, 'md5_process', JSON.stringify(e));
    assert.equal(e.id, id);
    const p = percentOf(e.percent);
    assert.ok(p >= before && p <= 100, `percent rises: ${e.percent} after ${before}%`);
    before = p;
  }
}

// "post_file" of a multipart upload: progress while each part is sent, one
// "post_part" per part with the confirmed bytes growing by a part each time,
// and "post_complete" last.
function checkUploadEvents(events, id, size, partSize) {
  const parts = Math.ceil(size / partSize);
  const last = events[events.length - 1];
  assert.equal(last.name, 'post_complete', `the upload ends in post_complete: ${JSON.stringify(last)}`);
  assert.equal(last.id, id);
  let confirmed = 0;
  let sinceLastPart = 0;
  for (const e of events.slice(0, -1)) {
    assert.equal(e.id, id, JSON.stringify(e));
    assert.ok(e.name === 'post_process' || e.name === 'post_part', `only progress before the end: ${JSON.stringify(e)}`);
    assert.ok(e.lenSvr >= confirmed, `confirmed bytes never fall: ${JSON.stringify(e)}`);
    for (const k of ['percent', 'time', 'lenPost', 'speed', 'timeFD', 'percentFD']) {
      assert.equal(typeof e[k], 'string', `${k} of ${JSON.stringify(e)}`);
    }
    if (e.name === 'post_part') {
      assert.ok(sinceLastPart > 0, 'progress is reported while a part is sent');
      assert.equal(e.lenSvr, Math.min(confirmed + partSize, size), 'each part confirms one part more');
      confirmed = e.lenSvr;
      sinceLastPart = 0;
    } else {
      assert.ok(e.lenSvr === confirmed, `progress reports the bytes confirmed so far: ${JSON.stringify(e)}`);
      sinceLastPart++;
    }
  }
  assert.equal(confirmed, size, `${parts} parts confirm the whole file`);
  assert.equal(events.filter((e) => e.name === 'post_part').length, parts);
}

// The whole flow of one file through the browser: configure a storage
// account on the local S3-compatible server, list the file, check it, upload
// it in parts; the stored object must equal the file.
async function caseUploadThroughTheBrowser(run) {
  const bucket = 'skyhaul-browser';
  const accessKey = 'AKIDBROWSERTEST';
  const secretKey = crypto.randomBytes(18).toString('base64');
  const s3port = await startS3(run, bucket, accessKey, secretKey);

  const partSize = 5 * MIB;
  const file = path.join(run.tmp, 'several parts.bin');
  const data = crypto.randomBytes(2 * partSize + 123457);
  fs.writeFileSync(file, data);
  const md5 = crypto.createHash('md5').update(data).digest('hex');
  const id = 7;

  const pid = await run.connectHost();
  const send = async (message) => {
    run.bridge.send({ op: 'send', message });
    await run.bridge.expect(isKind('sent'), `${message.name} to be sent`);
  };

  await send({
    name: 'init',
    config: {
      Cloud: {
        name: 'aws', bucket, region: 'us-east-1', ak: accessKey, sk: secretKey,
        url: `http://${bucket}.s3.us-east-1.localhost:${s3port}`,
      },
    },
  });

  await send({ name: 'add_file', pathLoc: file });
  const listed = await eventsUntil(run, ['open_files'], 'the answer to add_file');
  assert.equal(listed.length, 1, `"init" answers nothing: ${JSON.stringify(listed)}`);
  assert.equal(listed[0].files.length, 1);
  const record = listed[0].files[0];
  assert.equal(record.pathLoc, file);
  assert.equal(record.nameLoc, 'several parts.bin');
  assert.equal(record.lenLoc, data.length);

  await send({ name: 'check_file', id, pathLoc: file });
  const checked = await eventsUntil(run, ['md5_complete', 'md5_error', 'post_error'], 'the checksum');
  checkChecksumEvents(checked, id, md5);

  await send({ name: 'post_file', id, pathLoc: file, lenSvr: 0, fields: { md5 } });
  const posted = await eventsUntil(run, ['post_complete', 'post_error'], 'the upload');
  checkUploadEvents(posted, id, data.length, partSize);

  // Nothing follows the completion.
  await sleep(500);
  assert.deepEqual(run.bridge.reports.slice(run.bridge.cursor).filter(Boolean), [], 'nothing after post_complete');

  const stored = await new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: s3port, path: `/__control/object/${bucket}/${md5}.bin` }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  assert.equal(stored.status, 200, 'the object is stored under its checksum and extension');
  assert.ok(stored.body.equals(data), 'the stored object equals the file');

  await send({ name: 'exit' });
  await run.bridge.expect(isKind('disconnected'), 'the host to end');
  await run.waitGone(pid, 'Skyhaul2Nat after "exit"');
  const counts = {};
  for (const e of [...listed, ...checked, ...posted]) counts[e.name] = (counts[e.name] || 0) + 1;
  return Object.entries(counts).map(([k, v]) => `${v} ${k}`).join(', ');
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const run = new Run(opts);
  const cases = [
    ['a message above the cap, then a normal one', caseAboveTheCapThenNormal],
    ['init, add_file, check_file and post_file of a file of three parts', caseUploadThroughTheBrowser],
  ];
  let failed = 0;
  let passed = 0;
  const onSignal = async () => {
    await run.stop();
    process.exit(1);
  };
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  setTimeout(async () => {
    console.log(`FAILED - the run took longer than ${RUN_TIMEOUT_MS / 1000} s`);
    await onSignal();
  }, RUN_TIMEOUT_MS).unref();
  try {
    await run.startBrowser();
    for (const [name, fn] of cases) {
      try {
        const note = await fn(run);
        passed++;
        console.log(`ok - ${name}${note ? `: ${note}` : ''}`);
      } catch (e) {
        failed++;
        console.log(`FAILED - ${name}: ${e.stack || e}`);
        const s3log = path.join(run.tmp, 's3.log');
        if (fs.existsSync(s3log)) console.log(`requests seen by the S3 server:\n${fs.readFileSync(s3log, 'utf8').slice(-3000)}`);
      }
    }
  } catch (e) {
    failed++;
    console.log(`FAILED - starting the browser: ${e.stack || e}`);
    try { console.log(fs.readFileSync(run.browserLog, 'utf8').slice(-4000)); } catch (e2) { /* no log */ }
  }
  const problems = await run.stop();
  for (const p of problems) {
    failed++;
    console.log(`FAILED - ${p}`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
