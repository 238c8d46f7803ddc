#!/usr/bin/env bash
# One timed fuzz run: run_fuzzer.sh FUZZER CORPUS SEEDS SECONDS ARTIFACTS
# New inputs go to CORPUS; the seeds stay as written. A crash, a leak, a sanitizer report or one input
# running over 10 s fails the run, and the input is kept under ARTIFACTS. A FUZZER.dict beside the
# fuzzer is its dictionary.
set -euo pipefail
fuzzer=$1 corpus=$2 seeds=$3 seconds=$4 artifacts=$5
mkdir -p "$corpus" "$artifacts"
dict=()
if [ -f "$fuzzer.dict" ]; then dict=(-dict="$fuzzer.dict"); fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds"
