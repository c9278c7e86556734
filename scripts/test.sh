#!/usr/bin/env bash
# Runs every test: the Python tests against a fresh install of the package, then
# the C++ unit tests twice, once plainly and once under AddressSanitizer with
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f /usr/include/gtest/gtest.h ]; then
  echo "Installing GoogleTest (libgtest-dev) from Debian"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev >/dev/null
fi

python3 -m pip install -q --root-user-action=ignore ".[test]"
python3 -m pytest

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
for sanitize in none address; do
  build_dir="build/cpp-tests-$sanitize"
  if [ "$sanitize" = none ]; then
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=)
  else
    flags=(-DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE="$sanitize")
  fi
  cmake -S . -B "$build_dir" "${generator[@]}" -DTARVO_BUILD_TESTS=ON -DTARVO_WERROR=ON "${flags[@]}" >/dev/null
  cmake --build "$build_dir"
  echo "C++ tests (sanitizers: $sanitize)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$build_dir" --output-on-failure -j 2
done
