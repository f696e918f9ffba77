#!/usr/bin/env bash
# Installs the node packages of the web tests (tests/web) from their lock file, when they are missing or
# the lock file changed since the last install.
set -euo pipefail
dir="$(cd "$(dirname "$0")/../../tests/web" && pwd)"
stamp="$dir/node_modules/.tideway-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$dir/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  # Debian's nodejs comes without npm, a package of its own (other builds of Node.js bring their own).
  echo "bootstrap: installing npm" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
echo "bootstrap: installing the web tests' node packages" >&2
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
cp "$dir/package-lock.json" "$stamp"
