#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
# The platform's layers: no include may point upward.
"$top/scripts/check_layers.sh"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
