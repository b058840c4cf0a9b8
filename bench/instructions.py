#!/usr/bin/env python3
"""The instrument's yardstick: instructions per rendered second.

Plays four playing patterns through the built plug-in and through a peer
instrument (by default amsynth's VST 2 library) with the project's own host,
bench/pattern-host, and counts the instructions of the host's block call alone
(the block's MIDI events and the audio call) with valgrind's callgrind. The
count is divided by the rendered seconds. Counting instructions rather than
time gives the same figure on a busy machine, run after run.

Patterns (see pattern-host --help): chord, poly, arp and silence, each from
the program the instrument starts with.

On x86-64 the plug-in carries an AVX2/FMA build beside the baseline one and
runs it where the processor has both: the "Kavo 60" column counts the build
the processor chooses, the "baseline" column the baseline build forced with
KAVO60_BASELINE=1 (valgrind runs AVX2 and FMA code on any processor it can
run on, but the plug-in asks the processor, not valgrind, which build to run:
where the two columns agree, the processor lacks AVX2 or FMA, or the library
carries the baseline alone).

    bench/instructions.py                  # build/ of this checkout
    bench/instructions.py --build build-release --profile
    bench/instructions.py --no-peer --pattern chord

Exit status: 0 when every count was taken, 1 when a run failed, 2 when a
program or file it needs is missing (it says how to get it).
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PATTERNS = ["chord", "poly", "arp", "silence"]
# Where Debian's amsynth package puts its VST 2 library.
DEFAULT_PEER = "/usr/lib/vst/amsynth_vst.so"
# The function of pattern-host that delivers one block to the instrument.
BLOCK_FUNCTION = "hostBlock"

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fail_missing(message):
    print("instructions.py: " + message, file=sys.stderr)
    sys.exit(2)


def count_run(host, plugin, pattern, args, out_file, baseline=False):
    """Runs one pattern under callgrind; returns (instructions, error text).
    `baseline` forces the plug-in's baseline build."""
    command = [
        "valgrind", "--tool=callgrind", "--collect-atstart=no",
        "--toggle-collect=" + BLOCK_FUNCTION,
        "--callgrind-out-file=" + out_file,
        host, "--plugin", plugin, "--pattern", pattern,
        "--seconds", str(args.seconds), "--sample-rate", str(args.sample_rate),
        "--block", str(args.block),
    ]
    env = dict(os.environ)
    if baseline:
        env["KAVO60_BASELINE"] = "1"
    else:
        env.pop("KAVO60_BASELINE", None)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True, env=env)
    if result.returncode != 0:
        return None, (result.stderr.strip().splitlines() or ["exit %d" % result.returncode])[-1]
    total = None
    with open(out_file) as profile:
        for line in profile:
            match = re.match(r"(?:summary|totals):\s+(\d+)", line)
            if match:
                total = int(match.group(1))
    if total is None:
        return None, "no instruction total in " + out_file
    return total, None


def top_functions(out_file, count):
    """The functions that executed most instructions themselves, summed over
    the files their code came from (inlined header code is listed apart by
    callgrind_annotate). Returns [(instructions, function)]."""
    text = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", out_file],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          universal_newlines=True, check=True).stdout
    by_function = {}
    listing = False
    for line in text.splitlines():
        # The self-cost list follows the "file:function" heading.
        listing = listing or line.rstrip().endswith("file:function")
        match = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$", line)
        if not listing or not match:
            continue
        where = re.sub(r"\s+\[[^\]]*\]$", "", match.group(2))
        function = where.split(":", 1)[1] if ":" in where else where
        by_function[function] = by_function.get(function, 0) + int(match.group(1).replace(",", ""))
    ranked = sorted(by_function.items(), key=lambda item: -item[1])
    return [(instructions, function) for function, instructions in ranked[:count]]


def processor_has_avx2_fma():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("flags"):
                    flags = line.split(":", 1)[1].split()
                    return "avx2" in flags and "fma" in flags
    except OSError:
        pass
    return None


def millions(instructions, seconds):
    return instructions / seconds / 1e6


def print_realtime(build):
    program = os.path.join(build, "bench", "instrument_bench")
    if not os.access(program, os.X_OK):
        print("(no %s: build the benchmarks to see realtime factors)" % program)
        return
    # The report goes to a file: the instrument may print on standard output.
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        result = subprocess.run([program, "--benchmark_out=" + report.name, "--benchmark_out_format=json"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            print("(instrument_bench failed with exit status %d)" % result.returncode)
            return
        entries = json.load(report).get("benchmarks", [])
    print()
    print("Realtime factors (Google Benchmark, seconds of audio per CPU second):")
    for entry in entries:
        if "realtime" in entry:
            print("  %-34s %10.1f" % (entry["name"], entry["realtime"]))


def main():
    parser = argparse.ArgumentParser(
        description="Instructions per rendered second of the instrument and a peer, "
                    "counted by callgrind over the host's block call.")
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="build folder holding bench/pattern-host and Kavo60.so (default: build)")
    parser.add_argument("--plugin", help="the instrument to count (default: BUILD/Kavo60.so)")
    parser.add_argument("--peer", default=DEFAULT_PEER,
                        help="the peer instrument's VST 2 library (default: %s)" % DEFAULT_PEER)
    parser.add_argument("--no-peer", action="store_true", help="count the instrument alone")
    parser.add_argument("--pattern", action="append", choices=PATTERNS,
                        help="count only this pattern (repeatable; default: all four)")
    parser.add_argument("--seconds", type=float, default=5.0, help="rendered seconds (default 5)")
    parser.add_argument("--sample-rate", type=int, default=44100, help="Hz (default 44100)")
    parser.add_argument("--block", type=int, default=512, help="host block in frames (default 512)")
    parser.add_argument("--jobs", type=int, default=4, help="runs at once (default 4)")
    parser.add_argument("--profile", type=int, nargs="?", const=10, metavar="N",
                        help="also list the N functions (default 10) that cost the instrument "
                             "most on the chord pattern")
    parser.add_argument("--realtime", action="store_true",
                        help="also run BUILD/bench/instrument_bench and print its realtime factors")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the callgrind profiles in DIR (for callgrind_annotate or "
                             "kcachegrind)")
    args = parser.parse_args()

    if shutil.which("valgrind") is None:
        fail_missing("valgrind is not installed; on Debian or Ubuntu: apt-get install valgrind")
    if args.profile is not None and shutil.which("callgrind_annotate") is None:
        fail_missing("callgrind_annotate (part of valgrind) is not installed; "
                     "on Debian or Ubuntu: apt-get install valgrind")
    host = os.path.join(args.build, "bench", "pattern-host")
    if not os.access(host, os.X_OK):
        fail_missing("no host program %s: build the project first (cmake --build %s)"
                     % (host, args.build))
    plugin = args.plugin or os.path.join(args.build, "Kavo60.so")
    if not os.path.isfile(plugin):
        fail_missing("no plug-in %s: build the project first, or give --plugin PATH" % plugin)
    peer = None if args.no_peer else args.peer
    if peer is not None and not os.path.isfile(peer):
        fail_missing("the peer instrument %s is missing; on Debian or Ubuntu "
                     "apt-get install amsynth puts it there. Or give --peer PATH, "
                     "or --no-peer to count Kavo 60 alone." % peer)
    patterns = args.pattern or PATTERNS

    work = args.keep or tempfile.mkdtemp(prefix="kavo60-instructions-")
    os.makedirs(work, exist_ok=True)
    runs = [("kavo60", plugin, p) for p in patterns] + [("baseline", plugin, p) for p in patterns]
    if peer is not None:
        runs += [("peer", peer, p) for p in patterns]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {
            pool.submit(count_run, host, path, pattern, args,
                        os.path.join(work, "%s-%s.callgrind" % (who, pattern)),
                        who == "baseline"): (who, pattern)
            for who, path, pattern in runs
        }
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()

    failed = False
    print("Instructions per rendered second: callgrind over the host's block call, "
          "%g s at %d Hz in blocks of %d" % (args.seconds, args.sample_rate, args.block))
    avx2 = processor_has_avx2_fma()
    print("  Kavo 60: %s (the processor %s AVX2 and FMA)"
          % (plugin, {True: "has", False: "lacks", None: "may have"}[avx2]))
    print("  baseline: the same with KAVO60_BASELINE=1")
    if peer is not None:
        print("  peer:    %s" % peer)
    print()
    print(("%-8s %14s %14s" % ("pattern", "Kavo 60", "baseline"))
          + (" %14s %8s %8s" % ("peer", "ratio", "baseline") if peer else ""))
    for pattern in patterns:
        cells = []
        figures = []
        for who in (["kavo60", "baseline", "peer"] if peer else ["kavo60", "baseline"]):
            instructions, error = results[(who, pattern)]
            if instructions is None:
                failed = True
                print("instructions.py: %s %s: %s" % (who, pattern, error), file=sys.stderr)
                cells.append("failed")
                figures.append(None)
            else:
                figure = millions(instructions, args.seconds)
                figures.append(figure)
                cells.append("%.2f M" % figure)
        ratios = ["", ""]
        if peer and None not in figures and figures[2] > 0:
            ratios = ["%.3g" % (figures[0] / figures[2]), "%.3g" % (figures[1] / figures[2])]
        print(("%-8s %14s %14s" % (pattern, cells[0], cells[1]))
              + (" %14s %8s %8s" % (cells[2], ratios[0], ratios[1]) if peer else ""))

    for who, title in (("kavo60", "Kavo 60"), ("baseline", "Kavo 60's baseline build")):
        if args.profile is None:
            break
        out_file = os.path.join(work, "%s-chord.callgrind" % who)
        total, error = results.get((who, "chord"), (None, None))
        if "chord" not in patterns:
            total, error = count_run(host, plugin, "chord", args, out_file, who == "baseline")
        if total is None:
            print("instructions.py: chord profile: %s" % error, file=sys.stderr)
            return 1
        entries = top_functions(out_file, args.profile)
        print()
        print("%s on the chord pattern, the %d functions with the most instructions of their own:"
              % (title, len(entries)))
        for instructions, function in entries:
            print("  %6.2f %%  %8.2f M/s  %s" % (100.0 * instructions / total,
                                                millions(instructions, args.seconds), function))

    if args.realtime:
        print_realtime(args.build)
    if args.keep:
        print("\nprofiles kept in " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
