#!/usr/bin/env python3
"""Checks that a build sounds exactly like another, sample by sample.

`record` renders a reference set from one build of the plug-in: the demo
phrase, the audition phrase on every program (kavo60-render --all-programs),
and the four playing patterns of bench/pattern-host, at 44100 and 96000 Hz,
all as 32-bit float WAV files. `check` renders the same set from another build
and compares it with the reference; `compare` compares two render folders or
two WAV files that already exist.

    bench/renders.py record ../reference                 # before a change
    bench/renders.py check ../reference                  # after: bit for bit
    bench/renders.py check ../reference --threshold -120 # or within -120 dB
    bench/renders.py check ../reference --baseline       # the baseline build
    bench/renders.py compare a.wav b.wav

A file's difference is the largest sample difference on either channel,
in dB below the reference file's peak (below full scale when the reference
is silent). A render that is shorter than its reference is compared as if
padded with silence, and the other way round, so a tail that ends a sample
earlier shows as the level it had there.

On x86-64 the plug-in carries an AVX2/FMA build beside the baseline one and
runs it on processors that have both; `--baseline` renders with the baseline
build forced (KAVO60_BASELINE=1 in the renders' environment).

Exit status: 0 when every file is bit-identical, or within the threshold when
one is given; 1 when a file differs by more, or is missing or of another
format; 2 for a bad command line, a missing program or a failed render.
"""

import argparse
import array
import concurrent.futures
import math
import operator
import os
import shutil
import struct
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATES = [44100, 96000]
PATTERNS = ["chord", "poly", "arp", "silence"]
IEEE_FLOAT = 3
EXTENSIBLE = 0xFFFE


class Trouble(Exception):
    """A problem that stops the run (exit status 2)."""


# ---------------------------------------------------------------- WAV files

def read_float_wav(path):
    """(sample rate, channels, raw little-endian float32 sample bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    pos = 12
    fmt = None
    samples = None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) < size:
            raise ValueError("chunk '%s' runs past the end of the file" % tag.decode("latin-1"))
        if tag == b"fmt ":
            if size < 16:
                raise ValueError("format chunk too short")
            fmt = struct.unpack_from("<HHIIHH", body, 0)
            if fmt[0] == EXTENSIBLE and size >= 26:
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no format or no data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag != IEEE_FLOAT or bits != 32:
        raise ValueError("not 32-bit float samples (render with --format float)")
    if channels < 1 or len(samples) % (4 * channels) != 0:
        raise ValueError("the data is not a whole number of frames")
    return rate, channels, samples


def floats(raw):
    values = array.array("f")
    values.frombytes(raw)
    if sys.byteorder == "big":
        values.byteswap()
    return values


def compare_files(reference_path, candidate_path):
    """None when bit-identical; else (dB below the reference peak, note)."""
    ref_rate, ref_channels, ref_raw = read_float_wav(reference_path)
    rate, channels, raw = read_float_wav(candidate_path)
    if (rate, channels) != (ref_rate, ref_channels):
        return math.inf, "%d Hz, %d channels instead of %d Hz, %d channels" % (
            rate, channels, ref_rate, ref_channels)
    if raw == ref_raw:
        return None
    reference, candidate = floats(ref_raw), floats(raw)
    note = ""
    if len(reference) != len(candidate):
        note = "%+d frames" % ((len(candidate) - len(reference)) // channels)
        longest = max(len(reference), len(candidate))
        for values in (reference, candidate):
            values.extend([0.0] * (longest - len(values)))
    if any(map(math.isnan, candidate)) and not any(map(math.isnan, reference)):
        return math.inf, "NaN samples"
    difference = max(map(abs, map(operator.sub, candidate, reference)))
    peak = max(map(abs, reference))
    if peak == 0.0:
        peak = 1.0
        note = (note + ", " if note else "") + "silent reference: below full scale"
    if difference == 0.0:
        # Equal values with other bits (a zero of the other sign) or a
        # length that differs by silence only.
        return -math.inf, note or "same values, other bits"
    return 20.0 * math.log10(difference / peak), note


def compare_pair(pair):
    name, reference, candidate = pair
    try:
        return name, compare_files(reference, candidate), None
    except (OSError, ValueError) as error:
        return name, None, str(error)


def wav_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            if name.endswith(".wav"):
                found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def describe(db):
    if db == -math.inf:
        return "equal values"
    if db == math.inf:
        return "different"
    return "%.1f dB" % db


def compare_sets(reference, candidate, threshold, jobs, out=sys.stdout):
    """Compares two folders or two files; returns the exit status."""
    if os.path.isfile(reference) and os.path.isfile(candidate):
        pairs = [(os.path.basename(candidate), reference, candidate)]
        missing, extra = [], []
    else:
        for folder in (reference, candidate):
            if not os.path.isdir(folder):
                raise Trouble("%s is neither a folder nor a WAV file" % folder)
        wanted, present = wav_files(reference), wav_files(candidate)
        if not wanted:
            raise Trouble("no WAV files in " + reference)
        missing = sorted(set(wanted) - set(present))
        extra = sorted(set(present) - set(wanted))
        pairs = [(name, os.path.join(reference, name), os.path.join(candidate, name))
                 for name in wanted if name in present]

    if jobs <= 1 or len(pairs) <= 1:
        results = [compare_pair(pair) for pair in pairs]
    else:
        # Processes, not threads: the comparison is Python arithmetic.
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(compare_pair, pairs, chunksize=4))
    failures = []
    differing = []
    for name, result, error in results:
        if error is not None:
            failures.append("%s: %s" % (name, error))
        elif result is not None:
            differing.append((result[0], name, result[1]))
    differing.sort(reverse=True)
    over = [entry for entry in differing if threshold is None or entry[0] > threshold]

    total = len(pairs) + len(missing)
    for name in missing:
        print("missing: %s" % name, file=out)
    for name in extra:
        print("not in the reference (ignored): %s" % name, file=out)
    for line in failures:
        print("unreadable: %s" % line, file=out)
    for db, name, note in differing[:20]:
        mark = "OVER" if (threshold is None or db > threshold) else "ok  "
        print("%s %-12s %s%s" % (mark, describe(db), name, " (%s)" % note if note else ""), file=out)
    if len(differing) > 20:
        print("... and %d more differing files" % (len(differing) - 20), file=out)
    identical = len(pairs) - len(differing) - len(failures)
    limit = "bit-identical" if threshold is None else "%.1f dB below the signal" % threshold
    if not differing and not missing and not failures:
        print("%d files compared: all bit-identical" % total, file=out)
        return 0
    worst = describe(differing[0][0]) if differing else "none"
    print("%d files compared: %d bit-identical, %d differ (worst %s), %d missing, %d unreadable; "
          "required: %s" % (total, identical, len(differing), worst, len(missing), len(failures), limit),
          file=out)
    if over or missing or failures:
        print("DIFFERENT: above the threshold" if threshold is not None else "DIFFERENT", file=out)
        return 1
    print("within the threshold", file=out)
    return 0


# ------------------------------------------------------------------ renders

def tools(args):
    render = os.path.join(args.build, "tools", "kavo60-render")
    host = os.path.join(args.build, "bench", "pattern-host")
    plugin = args.plugin or os.path.join(args.build, "Kavo60.so")
    for program in (render, host):
        if not os.access(program, os.X_OK):
            raise Trouble("no %s: build the project first (cmake --build %s)" % (program, args.build))
    if not os.path.isfile(plugin):
        raise Trouble("no plug-in %s: build it first or give --plugin PATH" % plugin)
    return render, host, os.path.abspath(plugin)


def render_set(args, folder, rates):
    """Renders the whole set into `folder`, one subfolder per rate."""
    render, host, plugin = tools(args)
    commands = []
    for rate in rates:
        where = os.path.join(folder, str(rate))
        os.makedirs(where, exist_ok=True)
        common = ["--plugin", plugin, "--format", "float", "--sample-rate", str(rate), "--quiet"]
        commands.append([render, "--demo", "-o", os.path.join(where, "demo.wav")] + common)
        commands.append([render, "--all-programs", os.path.join(where, "programs")] + common)
        for pattern in PATTERNS:
            commands.append([host, "--plugin", plugin, "--pattern", pattern, "--sample-rate", str(rate),
                             "--output", os.path.join(where, pattern + ".wav")])

    env = dict(os.environ)
    if args.baseline:
        env["KAVO60_BASELINE"] = "1"

    def run(command):
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                universal_newlines=True, env=env)
        return command, result

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for command, result in pool.map(run, commands):
            if result.returncode != 0:
                raise Trouble("render failed (exit %d): %s\n%s" % (
                    result.returncode, " ".join(command), result.stderr.strip()))
    with open(os.path.join(folder, "rendered-by.txt"), "w") as note:
        note.write("plug-in: %s\nrates: %s\n" % (plugin, " ".join(str(r) for r in rates)))
        if args.baseline:
            note.write("KAVO60_BASELINE=1\n")


def parse_threshold(text):
    value = float(text)
    if not math.isfinite(value) or value > 0:
        raise argparse.ArgumentTypeError("give dB at or below 0, such as -120")
    return value


def main():
    parser = argparse.ArgumentParser(
        description="Record reference renders from one build and compare another build with "
                    "them, sample by sample.")
    commands = parser.add_subparsers(dest="command", required=True)

    def build_options(p):
        p.add_argument("--build", default=os.path.join(REPO, "build"),
                       help="build folder with tools/kavo60-render, bench/pattern-host and "
                            "Kavo60.so (default: build)")
        p.add_argument("--plugin", help="the plug-in to render (default: BUILD/Kavo60.so)")
        p.add_argument("--baseline", action="store_true",
                       help="render with the baseline build forced (KAVO60_BASELINE=1), not the "
                            "AVX2/FMA one the processor may choose")

    def compare_options(p):
        p.add_argument("--threshold", type=parse_threshold, metavar="DB",
                       help="allowed difference in dB below the signal, e.g. -120 "
                            "(default: bit-identical)")

    record = commands.add_parser("record", help="render the reference set into a new folder")
    record.add_argument("folder")
    build_options(record)
    record.add_argument("--rate", type=int, action="append",
                        help="sample rate in Hz (repeatable; default 44100 and 96000)")
    check = commands.add_parser("check", help="render this build and compare it with a reference")
    check.add_argument("reference")
    build_options(check)
    compare_options(check)
    check.add_argument("--keep", metavar="DIR", help="render into DIR and keep it")
    compare = commands.add_parser("compare", help="compare two render folders or two WAV files")
    compare.add_argument("reference")
    compare.add_argument("candidate")
    compare_options(compare)
    for p in (record, check, compare):
        p.add_argument("--jobs", type=int, default=4, help="renders or comparisons at once (default 4)")
    args = parser.parse_args()

    try:
        if args.command == "record":
            if os.path.exists(args.folder) and os.listdir(args.folder):
                raise Trouble("%s exists and is not empty: record into a new folder" % args.folder)
            rates = args.rate or RATES
            render_set(args, args.folder, rates)
            print("recorded %d reference renders in %s" % (len(wav_files(args.folder)), args.folder))
            return 0
        if args.command == "compare":
            return compare_sets(args.reference, args.candidate, args.threshold, args.jobs)
        # check
        rates = sorted(int(name) for name in os.listdir(args.reference)
                       if name.isdigit() and os.path.isdir(os.path.join(args.reference, name))) \
            if os.path.isdir(args.reference) else []
        if not rates:
            raise Trouble("%s holds no reference renders (bench/renders.py record makes them)"
                          % args.reference)
        if args.keep and os.path.exists(args.keep) and os.listdir(args.keep):
            raise Trouble("%s exists and is not empty: give a new folder to --keep" % args.keep)
        folder = args.keep or tempfile.mkdtemp(prefix="kavo60-renders-")
        try:
            render_set(args, folder, rates)
            return compare_sets(args.reference, folder, args.threshold, args.jobs)
        finally:
            if not args.keep:
                shutil.rmtree(folder, ignore_errors=True)
    except Trouble as trouble:
        print("renders.py: %s" % trouble, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
