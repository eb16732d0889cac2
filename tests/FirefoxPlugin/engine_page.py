#!/usr/bin/python3
# A page in a real NPAPI engine (QtWebKit, plug-ins enabled) that embeds
# npSkyhaul2 and drives one session from its JavaScript: init, add_file,
# check_file and post_file of the first file, then post_file of the second
# file and stop_file after its first part. What the page saw is written as
# JSON to --results; standard output is left to the plug-in alone.
#
#   engine_page.py --session SESSION.json --results RESULTS.json [--timeout S]
#
# SESSION.json: {"config": {...the "init" config...}, "file1": PATH,
#                "file2": PATH, "md5_2": MD5 of file2}
import argparse
import json
import sys

from PyQt5.QtCore import QTimer, QUrl
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebPage, QWebView
from PyQt5.QtWidgets import QApplication

PAGE = """<!DOCTYPE html>
<html><head><title>running</title></head><body>
<embed id="plugin" type="application/npSkyhaul2" width="1" height="1">
<script>
var session = %(session)s;
var results = {events: [], errors: []};
var plugin = document.getElementById('plugin');
var stopSent = false;

function send(message) { plugin.postMessage(JSON.stringify(message)); }
function finish() { document.title = 'done'; }

function start() {
  try {
    results.defaultReturn = String(plugin());
    results.recvMessageRead = String(plugin.recvMessage);
  } catch (e) {
    results.errors.push('default call: ' + e);
  }
  plugin.recvMessage = function (text) {
    try {
      var e = JSON.parse(text);
      results.events.push(e);
      if (e.name === 'open_files') {
        send({name: 'check_file', id: 1, pathLoc: e.files[0].pathLoc});
      } else if (e.name === 'md5_complete' && e.id === 1) {
        send({name: 'post_file', id: 1, pathLoc: session.file1, lenSvr: 0, fields: {md5: e.md5}});
      } else if (e.name === 'post_complete' && e.id === 1) {
        send({name: 'post_file', id: 2, pathLoc: session.file2, lenSvr: 0, fields: {md5: session.md5_2}});
      } else if (e.name === 'post_part' && e.id === 2 && !stopSent) {
        stopSent = true;
        send({name: 'stop_file', id: 2});
        results.events.push({name: 'page_sent_stop_file'});
        // Had the upload gone on, its completion would arrive by then.
        setTimeout(finish, 3000);
      } else if (e.name === 'post_error') {
        finish();
      }
    } catch (err) {
      results.errors.push('callback: ' + err);
      finish();
    }
  };
  send({name: 'init', config: session.config});
  send({name: 'add_file', pathLoc: session.file1});
}
window.onload = start;
</script>
</body></html>
"""


class Page(QWebPage):
    # Console messages go to standard error, never to standard output.
    def javaScriptConsoleMessage(self, message, line, source):
        sys.stderr.write("page console: %s (%s:%d)\n" % (message, source, line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--session", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--timeout", type=float, default=90)
    args = parser.parse_args()
    with open(args.session) as f:
        session = json.load(f)

    app = QApplication([sys.argv[0]])
    settings = QWebSettings.globalSettings()
    settings.setAttribute(QWebSettings.PluginsEnabled, True)
    settings.setAttribute(QWebSettings.JavascriptEnabled, True)

    view = QWebView()
    page = Page(view)
    view.setPage(page)
    outcome = {"code": 1}

    def write_results(timed_out):
        try:
            text = page.mainFrame().evaluateJavaScript("JSON.stringify(results)")
            results = json.loads(text) if text else {}
        except Exception as e:  # the page's own state is what we report
            results = {"errors": ["results unreadable: %s" % e]}
        results["timedOut"] = timed_out
        with open(args.results, "w") as f:
            json.dump(results, f)
        outcome["code"] = 2 if timed_out else 0
        # The instance is destroyed with the page, then the application ends.
        view.setHtml("<html></html>")
        QTimer.singleShot(200, app.quit)

    done = {"once": False}

    def on_title(title):
        if title == "done" and not done["once"]:
            done["once"] = True
            write_results(False)

    def on_timeout():
        if not done["once"]:
            done["once"] = True
            write_results(True)

    view.titleChanged.connect(on_title)
    QTimer.singleShot(int(args.timeout * 1000), on_timeout)
    view.setHtml(PAGE % {"session": json.dumps(session)}, QUrl("file:///"))
    view.show()
    app.exec_()
    del view
    return outcome["code"]


if __name__ == "__main__":
    sys.exit(main())
