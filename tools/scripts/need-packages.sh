#!/usr/bin/env bash
# need-packages.sh WHAT PACKAGE...: installs the Debian packages that are missing, with apt-get
# as root, or otherwise names them in one line and fails. WHAT says who needs them.
set -euo pipefail
what=$1
shift
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "$@"; do
  have_pkg "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null; }
else
  echo "$what needs these packages: ${need[*]} (apt-get install ${need[*]})" >&2
  exit 1
fi
