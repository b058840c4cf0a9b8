#!/usr/bin/env bash
# Builds the MIDI file reader's libFuzzer target with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer too) and runs it for a bounded time, seeded
# with the example MIDI files. FUZZ_SECONDS sets the time (default 60),
# FUZZ_DIR the work folder (default build-fuzz). Exits non-zero on any crash,
# leak, sanitizer report or broken invariant; the input that caused it is
# left in the work folder as crash-* or leak-*.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
work=${FUZZ_DIR:-build-fuzz}
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$work/corpus"
"$cxx" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. tools/MidiFile.cpp tests/fuzz/MidiFileFuzz.cpp -o "$work/midi_file_fuzz"
cp examples/*.mid "$work/corpus/"
"$work/midi_file_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict=tests/fuzz/midi.dict -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" 2>"$work/fuzz.log" ||
  { tail -n 60 "$work/fuzz.log"; exit 1; }
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/fuzz.log" || tail -n 5 "$work/fuzz.log"
