#!/usr/bin/env bash
# Fuzzing campaign: builds the fuzz targets with clang as libFuzzer programs
# (address and undefined-behaviour sanitizers, coverage on every library they
# use) in their own build folder, then fuzzes each target for a while and
# prints its executions and result.
#   scripts/fuzz.sh [seconds-per-target] [target...]     (default: 60, every target)
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS (ninja
# jobs, default 2), FUZZ_RUNS (stop a target after this many executions,
# default no limit). Two campaigns may share a build folder at once, with
# different targets: each target has its own temporary folder.
# New inputs found go to <build>/campaign/<target>/, never into the tree. An
# input that makes a target fail is copied to fuzz/pending/<target>/, where it
# waits for its parser to be mended before it joins the corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$top/build-fuzz}

# clang, libFuzzer (in Debian's compiler-rt package) and what the libraries
# under test are built from. Only this script needs clang: CI replays the
# corpora with the ordinary compiler.
packages=(clang libclang-rt-dev cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libcairo2-dev libpango1.0-dev libx11-dev)
"$top/scripts/install_packages.sh" fuzz "${packages[@]}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$top"/fuzz/targets/*_fuzzer.cpp; do
    n=$(basename "$f"); targets+=("${n%_fuzzer.cpp}")
  done
fi

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DTWP_FUZZ=ON "${launcher[@]}" >/dev/null
fi
ninja -C "$build" -j"${FUZZ_JOBS:-2}" "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
summary=()
failed=0
for t in "${targets[@]}"; do
  work="$build/campaign/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  log="$build/campaign/$t.log"
  # The target makes its machine roots in TMPDIR: keep them in the build
  # folder, where a root that a failing input left behind is removed below.
  export TMPDIR="$build/tmp/$t"
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  echo "fuzz: $t for ${seconds}s"
  set +e
  # -malloc_limit_mb: the same allocation cap as the replay programs (fuzz/replay_main.cpp).
  "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=25 \
    -runs="${FUZZ_RUNS:--1}" -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$top/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  for r in "$TMPDIR"/twroot-*; do  # a root's runtime files live where its objects link points
    o=$(readlink "$r/objects" 2>/dev/null || true)
    [ -n "$o" ] && rm -rf "$o"
  done
  rm -rf "$TMPDIR"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  if [ $rc -eq 0 ]; then
    result="no failure"
  else
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    reason=$(grep -m1 -E '^==[0-9]+==ERROR|broken promise|runtime error|out-of-memory|timeout' "$log" || echo "exit $rc")
    result="FAILED: ${reason}"
    if [ -n "$artifact" ] && [ -f "$artifact" ]; then
      mkdir -p "$top/fuzz/pending/$t"
      cp "$artifact" "$top/fuzz/pending/$t/"
      result="$result (input: fuzz/pending/$t/$(basename "$artifact"); log: $log)"
    fi
  fi
  summary+=("$(printf '%-18s %12s executions  %s' "$t" "${execs:-?}" "$result")")
done
echo
printf '%s\n' "${summary[@]}"
exit $failed
