#!/usr/bin/env bash
# Makes docs/vellicor-view.png again: the window of vellicor --show-keys
# from a real run under a private Xvfb, on the default bank in a scratch
# directory, with z and 5 held so that lit keys show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target vellicor plessard >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$OLDPWD/build/plessard" >/dev/null)
env -u DISPLAY python3 scripts/screenshot.py --vellicor build/vellicor --bank "$work" \
  --output docs/vellicor-view.png z 5
