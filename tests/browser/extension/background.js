// Test bridge between a driver on loopback and Skyhaul2Nat. The driver hands
// out one command at a time on GET /next (long poll); everything that happens
// on the native port is reported on POST /report, numbered in the order it
// happened here, since concurrent requests may reach the driver out of order.
// The driver's address is in driver.json, written beside this file by the
// driver into its own copy of the extension.

const HOST_NAME = 'com.skyhaul.skyhaul2nat';

let driver = null;
let port = null;
let seq = 0;

function report(kind, fields) {
  const body = JSON.stringify(Object.assign({ seq: seq++, kind }, fields));
  return fetch(driver + 'report', { method: 'POST', body }).catch(() => {});
}

function connect() {
  port = chrome.runtime.connectNative(HOST_NAME);
  const mine = port;
  port.onMessage.addListener((message) => {
    report('event', { message });
  });
  port.onDisconnect.addListener(() => {
    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : '';
    if (port === mine) port = null;
    report('disconnected', { error });
  });
  return report('connected', {});
}

// Posts a message on the port; a refusal by the browser is reported, not thrown.
function post(message) {
  if (!port) return report('send_failed', { error: 'not connected' });
  try {
    port.postMessage(message);
    return report('sent', {});
  } catch (e) {
    return report('send_failed', { error: String(e && e.message ? e.message : e) });
  }
}

async function run(command) {
  switch (command.op) {
    case 'connect':
      return connect();
    case 'send':
      return post(command.message);
    case 'send_sized': {
      // The message padded so that its JSON text is command.bytes long; built
      // here so that tens of MiB need not cross the loopback link.
      const bare = JSON.stringify(Object.assign({}, command.message, { pad: '' })).length;
      return post(Object.assign({}, command.message, { pad: 'x'.repeat(command.bytes - bare) }));
    }
    case 'disconnect':
      if (port) port.disconnect();
      port = null;
      return report('disconnected', { error: 'by request' });
    default:
      return report('unknown_op', { op: command.op });
  }
}

async function main() {
  const config = await (await fetch(chrome.runtime.getURL('driver.json'))).json();
  driver = config.url;
  await report('ready', { id: chrome.runtime.id });
  for (;;) {
    let command;
    try {
      command = await (await fetch(driver + 'next')).json();
    } catch (e) {
      return;  // the driver is gone: the test is over
    }
    if (command.op === 'done') return;
    if (command.op !== 'wait') await run(command);
  }
}

main();
