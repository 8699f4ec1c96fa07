#!/usr/bin/env bash
# Builds the Debian package from the checkout and checks it: installs what building it needs
# (as root), runs dpkg-buildpackage, then lintian on the result and the list of its files.
# Takes minutes, for the tests run twice over; the package lands in the checkout's parent folder.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Build-Depends of debian/control, without versions and build profiles.
build_depends=$(awk '
  /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
  on && /^[^ \t]/ { on = 0 }
  on { print }' debian/control |
  tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/<[^>]*>//g' -e 's/[[:space:]]//g' -e '/^$/d' |
  sed 's/^debhelper-compat$/debhelper/')
# shellcheck disable=SC2086  # one package a word
bash tools/scripts/need-packages.sh "building the Debian package" dpkg-dev lintian $build_depends

dpkg-buildpackage -us -uc -b

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
changes=../fnissare_${version}_${arch}.changes
deb=../fnissare_${version}_${arch}.deb

echo "== lintian --pedantic $changes"
report=$(lintian --pedantic "$changes" 2>&1) || true
echo "${report:-(nothing)}"
echo "== dpkg-deb -c $deb"
dpkg-deb -c "$deb"

# The one warning a first upload without a bug to close always gets may stay.
if grep -E '^[EW]: ' <<<"$report" | grep -qv 'initial-upload-closes-no-bugs'; then
  echo "build-package: lintian has errors or warnings" >&2
  exit 1
fi
echo "build-package: $deb built; lintian has no error and no warning"
