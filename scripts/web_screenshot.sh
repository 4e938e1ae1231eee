#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the web example (examples/web) in headless Chromium and saves its
# screenshot as docs/img/web_page.png. The page streams the whole bundled
# recording through the WebAssembly core (build/wasm, made here when
# missing); the script fails when the page reports an error or ends without
# a heart and a respiratory rate.
#
# Serves the repository on 127.0.0.1 (Python's http.server) for the run only.
# Installs Debian's chromium when it is missing.
#
# Usage: scripts/web_screenshot.sh [--until SECONDS] [--out PNG]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
until_s=480
out=docs/img/web_page.png
while [ $# -gt 0 ]; do
  case $1 in
    --until) until_s=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--until SECONDS] [--out PNG]" >&2; exit 2 ;;
  esac
done

if ! command -v chromium >/dev/null; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq chromium >/dev/null
fi
[ -f build/wasm/orvane_core.wasm ] || bash scripts/wasm.sh

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p build/web
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root" >build/web/server.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/examples/web/index.html')" \
    2>/dev/null && break
  sleep 0.1
done

# Timers run on virtual time, so the recording streams as fast as the
# machine computes; the budget covers its 480 s at the page's 60x.
url="http://127.0.0.1:$port/examples/web/index.html?speed=60&until=$until_s"
chrome=(chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,820
        --virtual-time-budget=120000)
"${chrome[@]}" --dump-dom "$url" >build/web/page.html 2>build/web/chromium.log
status=$(python3 - build/web/page.html <<'PY'
import re, sys
html = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<div id="status"([^>]*)>(.*?)</div>', html, re.S)
if not m:
    sys.exit("web: the page has no status element")
attrs = dict(re.findall(r'data-([a-z-]+)="([^"]*)"', m.group(1)))
text = m.group(2).strip()
if attrs.get("state") != "done":
    sys.exit(f"web: the page did not finish: state {attrs.get('state')!r}: {text}")
hr, rr = float(attrs.get("hr", 0)), float(attrs.get("rr", 0))
if not (hr > 0 and rr > 0):
    sys.exit(f"web: no vitals at the end: HR {hr}, RR {rr}: {text}")
print(text)
PY
)
echo "web: $status"
mkdir -p "$(dirname "$out")"
"${chrome[@]}" --screenshot="$root/$out" "$url" 2>>build/web/chromium.log
echo "web: screenshot $out ($(stat -c %s "$out") bytes)"
