#!/usr/bin/env bash
# Runs every test: ruff over the Python code, the Python tests against a fresh
# install of the package, the API reference built from the docstrings, then the C++ unit tests plainly, under
# AddressSanitizer with UndefinedBehaviorSanitizer, and (those that run
# threads) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f /usr/include/gtest/gtest.h ]; then
  echo "Installing GoogleTest (libgtest-dev) from Debian"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev >/dev/null
fi

# The distribution is called tarvo-sbm now; an install under the former name
# tarvo (ours if it ships _tarvo) would keep a second record of the same files.
if python3 -c 'import sys; from importlib import metadata as m; sys.exit(not any(f.name.startswith("_tarvo.") for f in m.files("tarvo") or []))' 2>/dev/null; then
  echo "Removing tarvo, this package's install under its former name"
  python3 -m pip uninstall -y -q --root-user-action=ignore tarvo
fi
python3 -m pip install -q --root-user-action=ignore ".[test]"
python3 -m ruff check src/tarvo tests benchmarks
python3 -m ruff format --check src/tarvo tests benchmarks
python3 -m pytest
# The API reference, from the numpydoc docstrings; a docstring pdoc cannot
# render or a module it cannot import fails here.
rm -rf build/api
python3 -W error -m pdoc -d numpy -o build/api tarvo
test -s build/api/tarvo.html

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
# Plain, then AddressSanitizer + UndefinedBehaviorSanitizer over every test,
# then ThreadSanitizer over the tests that run chains or searches on threads.
run_cpp_tests() {
  local sanitize="$1" build_type="$2" filter="$3"
  local build_dir="build/cpp-tests-${sanitize:-none}"
  cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
    -DTARVO_BUILD_TESTS=ON -DTARVO_WERROR=ON -DTARVO_SANITIZE="$sanitize" >/dev/null
  cmake --build "$build_dir"
  echo "C++ tests (sanitizers: ${sanitize:-none})"
  ctest --test-dir "$build_dir" --output-on-failure -j 2 -R "$filter"
}
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_cpp_tests "" RelWithDebInfo "."
run_cpp_tests address Debug "."
run_cpp_tests thread RelWithDebInfo "^FitThreads|^ParallelRuns|ForAnyNumberOfThreads"
