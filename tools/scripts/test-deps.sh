#!/usr/bin/env bash
# Installs what the tests need when it is missing. Further packages may be named as arguments
# (the benchmarks add their own).
set -euo pipefail
exec bash "$(dirname "$0")/need-packages.sh" "make test" cmake ninja-build pkg-config g++ clang \
  libclang-rt-14-dev libgtest-dev libgmock-dev libvterm-dev libbenchmark-dev libncurses-dev \
  libicu-dev ncurses-term groff-base locales zsh bash-completion "$@"
