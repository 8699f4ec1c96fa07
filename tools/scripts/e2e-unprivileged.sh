#!/usr/bin/env bash
# The end-to-end tests of the test build once more as a user without privileges (uid 65534),
# as build servers and most users run them: what passes only as root shows here. Run after
# `make test`; as root, or as any other user (who is then the one they run as).
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
exe=$top/build/test/tests/e2e_tests
[ -x "$exe" ] || { echo "e2e-unprivileged: $exe is missing; run make test first" >&2; exit 1; }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if ! "${as_user[@]}" test -x "$exe"; then
    # A checkout in a root's home: the folders on the way are opened for passing through only.
    d=$top
    while [ "$d" != / ]; do chmod o+x "$d"; d=$(dirname "$d"); done
    chmod -R o+rX "$top"
  fi
fi

# In shards side by side; each prints its failures, and any failure fails the run.
shards=$(( $(nproc) < 4 ? $(nproc) : 4 ))
pids=()
logs=$(mktemp -d)
chmod 777 "$logs"
for ((i = 0; i < shards; i++)); do
  (cd /tmp && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i HOME=/tmp \
     "${as_user[@]}" "$exe" --gtest_brief=1 >"$logs/$i" 2>&1) &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || status=1
  cat "$logs/$i"
done
rm -rf "$logs"
[ $status -eq 0 ] && echo "e2e-unprivileged: every end-to-end test passed as uid $("${as_user[@]}" id -u)"
exit $status
