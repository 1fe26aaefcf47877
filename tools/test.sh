#!/usr/bin/env bash
# Installs what is missing, then builds ZALVEX and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --workflow --preset default
