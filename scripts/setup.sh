#!/usr/bin/env bash
# Installs what this machine lacks to build and test twprinter (Debian packages,
# by name), then configures and builds. Quiet when nothing is missing.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true

# The windowing layer draws with cairo and pango (text through FreeType with the
# DejaVu fonts), shows windows through Xlib, and its live tests run under Xvfb.
# The floppy installer reads cabinets through libmspack; its tests make and
# cross-check cabinets with gcab and cabextract, and its Japanese texts need a
# font with the JIS glyphs (IPA Gothic). The tools write JSON through
# nlohmann-json; the exporter's tests read its page with curl. The CUPS
# backend's test drives a private CUPS scheduler (cups-daemon) with the CUPS
# client programs (cups-client).
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev pkg-config
          libcairo2-dev libpango1.0-dev libx11-dev xvfb fonts-dejavu-core iproute2
          libmspack-dev gcab cabextract fonts-ipafont-gothic nlohmann-json3-dev curl
          cups-daemon cups-client)
"$top/scripts/install_packages.sh" setup "${packages[@]}"

if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
fi
ninja -C "$build" --quiet 2>/dev/null || ninja -C "$build"
