#!/usr/bin/env python3
"""The plug-in's two builds against each other, through the built library.

On a processor with AVX2 and FMA the plug-in runs its AVX2/FMA build unless
KAVO60_BASELINE=1 forces the baseline one. This renders the demo phrase at
two rates, the arpeggiator and a chord on a handful of programs both ways
with kavo60-render and checks that (1) the two builds sound the same within -120 dB (the
largest sample difference below the render's peak), and (2) they are not
bit-identical, which shows that the AVX2/FMA build ran at all. Where the
processor lacks AVX2 or FMA the test is skipped (exit status 77).

    avx2_build_test.py RENDERS_PY KAVO60_RENDER PLUGIN
"""

import concurrent.futures
import importlib.util
import os
import subprocess
import sys
import tempfile

THRESHOLD_DB = -120.0
SKIPPED = 77
# A handful of programs from across the bank.
PROGRAMS = [0, 5, 48, 67, 117, 127]


def load_renders(path):
    found = importlib.util.spec_from_file_location("renders", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def processor_has_avx2_fma():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("flags"):
                flags = line.split(":", 1)[1].split()
                return "avx2" in flags and "fma" in flags
    return False


def commands(render, plugin, folder):
    found = [("arpeggio.wav", ["--arpeggio"])]
    for rate in (44100, 96000):
        found.append(("demo-%d.wav" % rate, ["--demo", "--sample-rate", str(rate)]))
    for program in PROGRAMS:
        found.append(("program-%03d.wav" % program, ["--chord", "--program", str(program)]))
    return [(name, [render] + options + ["--plugin", plugin, "--format", "float", "--quiet", "-o",
                                         os.path.join(folder, name)])
            for name, options in found]


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    renders_py, render, plugin = sys.argv[1:]
    if not processor_has_avx2_fma():
        print("the processor lacks AVX2 or FMA: the plug-in runs its baseline build alone")
        return SKIPPED
    renders = load_renders(renders_py)
    with tempfile.TemporaryDirectory(prefix="kavo60-avx2-") as work:
        jobs = []
        for path, baseline in (("avx2", False), ("baseline", True)):
            folder = os.path.join(work, path)
            os.makedirs(folder)
            env = dict(os.environ)
            env.pop("KAVO60_BASELINE", None)
            if baseline:
                env["KAVO60_BASELINE"] = "1"
            jobs += [(command, env) for _, command in commands(render, plugin, folder)]

        def run(job):
            command, env = job
            return command, subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE, universal_newlines=True)

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for command, result in pool.map(run, jobs):
                if result.returncode != 0:
                    print("render failed (exit %d): %s\n%s" % (result.returncode, " ".join(command),
                                                              result.stderr.strip()))
                    return 1

        failed = 0
        differing = 0
        for name, _ in commands(render, plugin, work):
            result = renders.compare_files(os.path.join(work, "baseline", name), os.path.join(work, "avx2", name))
            if result is None:
                print("bit-identical     %s" % name)
                continue
            db, note = result
            differing += 1
            within = db <= THRESHOLD_DB
            failed += 0 if within else 1
            print("%s %s  %s%s" % ("ok  " if within else "OVER", renders.describe(db).rjust(12), name,
                                   " (%s)" % note if note else ""))
        if failed:
            print("%d renders of the AVX2/FMA build differ from the baseline by more than %.0f dB"
                  % (failed, THRESHOLD_DB))
            return 1
        if differing == 0:
            print("every render is bit-identical: the AVX2/FMA build did not run (KAVO60_BASELINE "
                  "ignored, or the library carries the baseline alone)")
            return 1
        print("the AVX2/FMA build ran (%d of the renders differ) and stays within %.0f dB of the baseline"
              % (differing, THRESHOLD_DB))
        return 0


if __name__ == "__main__":
    sys.exit(main())
