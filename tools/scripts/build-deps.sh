#!/usr/bin/env bash
# Installs what building the program needs when it is missing. Off Debian it says nothing and
# leaves the telling to CMake.
set -euo pipefail
command -v dpkg-query >/dev/null || exit 0
exec bash "$(dirname "$0")/need-packages.sh" "building FNISSARE" cmake g++ pkg-config libncurses-dev libicu-dev
