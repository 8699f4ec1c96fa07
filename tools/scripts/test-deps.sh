#!/usr/bin/env bash
# Installs what the tests need when it is missing: apt-get as root, otherwise one line naming it.
# Further packages may be named as arguments (the benchmarks add their own).
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libvterm-dev libbenchmark-dev libncurses-dev groff-base locales "$@"; do
  have_pkg "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; }
else
  echo "make test needs these packages: ${need[*]} (apt-get install ${need[*]})" >&2
  exit 1
fi
