#!/usr/bin/env bash
# web_e2e.sh - the web viewer's page in headless Chromium: installs the
# test's npm packages (puppeteer-core, pngjs) into the build folder when they
# are missing, writes the test's maps, serves the build folder with a plain
# static server (python3 -m http.server on loopback) and runs web_e2e.mjs.
#
# Usage: web_e2e.sh PAGE_DIR OUT_DIR FMPRENDER FMPINFO WEB_E2E_MAPS ASSETS_DIR [WEBFRAME_NATIVE]
#   PAGE_DIR and OUT_DIR lie in one folder, which is served. Without
#   WEBFRAME_NATIVE the benchmark's native figure, and its ratio, are left
#   out. WEB_E2E_ONLY=bench runs the benchmark alone. CHROMIUM names the
#   browser (default: chromium on PATH).
# Exit status: 0 every check passed, 1 one failed, 77 skipped (the page is
# not built because emscripten is missing, or there is no Chromium).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 6 ] || { echo "usage: web_e2e.sh PAGE_DIR OUT_DIR FMPRENDER FMPINFO WEB_E2E_MAPS ASSETS_DIR [WEBFRAME_NATIVE]" >&2; exit 2; }
page=$1 out=$2 fmprender=$3 fmpinfo=$4 mkmaps=$5 assets=$6 native=${7:-}

if [ ! -f "$page/mapview.wasm" ]; then
  echo "web_e2e: skipped: the page is not built (emscripten is missing; scripts/deps installs it)"
  exit 77
fi
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
  echo "web_e2e: skipped: no Chromium (scripts/deps e2e installs it)"
  exit 77
fi
for tool in node npm python3; do
  command -v "$tool" >/dev/null || { echo "web_e2e: $tool is needed" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/maps"
"$mkmaps" "$out/maps"

# The npm packages once per lock file, beside the build's other outputs.
modules=$(dirname "$out")/web-e2e-node
if [ ! -d "$modules/node_modules" ] || ! cmp -s "$here/package-lock.json" "$modules/package-lock.json"; then
  echo "web_e2e: installing the test's npm packages into $modules"
  rm -rf "$modules"
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error) || {
    rm -rf "$modules"
    echo "web_e2e: npm cannot install the test's packages" >&2
    exit 1
  }
fi

exec node "$here/web_e2e.mjs" --modules "$modules" --page "$page" --out "$out" \
  --browser "$browser" --fmprender "$fmprender" --fmpinfo "$fmpinfo" --assets "$assets" \
  --native "$native" --only "${WEB_E2E_ONLY:-}"
