#!/usr/bin/env bash
# Registers Skyhaul2Nat with the current user's browsers on Linux, so that the
# named extension may start it through native messaging. Writes one manifest,
# com.skyhaul.skyhaul2nat.json, into each browser's per-user folder; needs no
# root rights and touches nothing outside the user's own folders.
#
# usage: scripts/install-native-host.sh --host PATH
#            [--chrome-extension ID] [--firefox-extension ID]
#            [--browser chromium|chrome|firefox|all] [--uninstall]
#
#   --host PATH             the built program (made absolute; browsers need that)
#   --chrome-extension ID   the 32-letter ID of the extension that Chromium and
#                           Chrome let start the host (needed for them)
#   --firefox-extension ID  the add-on ID that Firefox lets start the host
#                           (needed for Firefox)
#   --browser NAME          one browser only; default: every browser for which
#                           an extension ID was given
#   --uninstall             remove the manifests instead (no --host needed)
set -euo pipefail

NAME=com.skyhaul.skyhaul2nat
TEMPLATES="$(cd "$(dirname "$0")/../native-host/manifest" && pwd)"
CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}"

# The per-user manifest folder of each browser.
folder_of() {
  case "$1" in
    # Chromium keeps its profile in ~/.config/chromium and reads per-user
    # manifests from NativeMessagingHosts/ inside it.
    chromium) echo "$CONFIG_HOME/chromium/NativeMessagingHosts" ;;
    # Google Chrome: the same layout under its own profile folder.
    chrome) echo "$CONFIG_HOME/google-chrome/NativeMessagingHosts" ;;
    # Firefox does not follow XDG here: per-user manifests live in
    # ~/.mozilla/native-messaging-hosts.
    firefox) echo "$HOME/.mozilla/native-messaging-hosts" ;;
  esac
}

die() {
  echo "install-native-host: $*" >&2
  exit 2
}

# The text as it must stand inside a JSON string.
json_escape() {
  local s="$1"
  s="${s//\\/\\\\}"
  s="${s//\"/\\\"}"
  printf '%s' "$s"
}

host="" chrome_id="" firefox_id="" browser="" uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="${2:?--host needs a path}"; shift 2 ;;
    --chrome-extension) chrome_id="${2:?--chrome-extension needs an ID}"; shift 2 ;;
    --firefox-extension) firefox_id="${2:?--firefox-extension needs an ID}"; shift 2 ;;
    --browser) browser="${2:?--browser needs a name}"; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
done

case "$browser" in
  "") browsers=() ;;
  all) browsers=(chromium chrome firefox) ;;
  chromium|chrome|firefox) browsers=("$browser") ;;
  *) die "unknown browser: $browser (chromium, chrome, firefox or all)" ;;
esac

if [ "$uninstall" = 1 ]; then
  [ ${#browsers[@]} -gt 0 ] || browsers=(chromium chrome firefox)
  for b in "${browsers[@]}"; do
    f="$(folder_of "$b")/$NAME.json"
    if [ -e "$f" ]; then
      rm -f -- "$f"
      echo "removed $f"
    fi
  done
  exit 0
fi

[ -n "$host" ] || die "--host PATH is required"
if ! [ -f "$host" ] || ! [ -x "$host" ]; then die "not an executable file: $host"; fi
host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")"

# IDs go into the manifest as they are, so only their own alphabets pass.
if [ -n "$chrome_id" ] && ! [[ "$chrome_id" =~ ^[a-p]{32}$ ]]; then
  die "a Chromium/Chrome extension ID is 32 letters a to p: $chrome_id"
fi
if [ -n "$firefox_id" ] && ! [[ "$firefox_id" =~ ^[A-Za-z0-9._@{}+-]+$ ]]; then
  die "not a Firefox add-on ID: $firefox_id"
fi

if [ ${#browsers[@]} -eq 0 ]; then
  [ -n "$chrome_id" ] && browsers+=(chromium chrome)
  [ -n "$firefox_id" ] && browsers+=(firefox)
  [ ${#browsers[@]} -gt 0 ] || die "give --chrome-extension ID and/or --firefox-extension ID"
fi

escaped_host="$(json_escape "$host")"
for b in "${browsers[@]}"; do
  if [ "$b" = firefox ]; then
    [ -n "$firefox_id" ] || die "Firefox needs --firefox-extension ID"
    text="$(cat "$TEMPLATES/$NAME.firefox.json.in")"
    text="${text//@ALLOWED_EXTENSION@/"$firefox_id"}"
  else
    [ -n "$chrome_id" ] || die "$b needs --chrome-extension ID"
    text="$(cat "$TEMPLATES/$NAME.json.in")"
    text="${text//@ALLOWED_ORIGIN@/"chrome-extension://$chrome_id/"}"
  fi
  text="${text//@HOST_PATH@/"$escaped_host"}"
  dir="$(folder_of "$b")"
  mkdir -p -- "$dir"
  printf '%s\n' "$text" >"$dir/$NAME.json.tmp"
  chmod 644 "$dir/$NAME.json.tmp"
  mv -f -- "$dir/$NAME.json.tmp" "$dir/$NAME.json"
  echo "installed $dir/$NAME.json"
done
