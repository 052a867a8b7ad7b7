#!/usr/bin/env bash
# Runs the dispatcher's libFuzzer target for a few seconds over the decoder
# fixtures: run_fuzz.sh FUZZER TEST_PICTURES WORK_DIR SECONDS [extra libFuzzer flags]
# By hand, for longer: run_fuzz.sh build/test/fuzz/tests/fuzz_image_dispatch \
#   build/test/tests/test_pictures /tmp/fuzz 600
set -euo pipefail
fuzzer=$1 tests=$2 work=$3 seconds=$4
shift 4
# The fixtures are made by the decoder tests on first use.
"$tests" --gtest_filter='StillGif.*' >/dev/null
fixtures=$(ls -d "$(dirname "$tests")"/../testtmp/picture-fixtures-* | tail -n 1)
mkdir -p "$work/corpus" "$work/artifacts"
for f in "$fixtures"/*; do
  case $f in *.svg | *.svgz | *.dng | */done) continue ;; esac
  [ "$(wc -c <"$f")" -lt 40000 ] || continue
  { printf '\000'; cat "$f"; } >"$work/corpus/seed-$(basename "$f")"
done
"$fuzzer" -max_total_time="$seconds" -seed=1 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" 2>&1 | grep -v -e '^\./lib/jxl' -e 'Unrecognized WMPTag'
