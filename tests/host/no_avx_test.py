#!/usr/bin/env python3
"""The plug-in on a processor without AVX: loads, plays, and runs its
baseline build.

Runs kavo60-render under qemu's user-mode emulator with a processor model
that has SSE4.2 but no AVX (Nehalem): a library that executes a single AVX
instruction there (a static constructor of the AVX2/FMA build, or shared code
kept from it) dies of an illegal instruction. The chord it renders must also
match the baseline build rendered natively (KAVO60_BASELINE=1) within
-200 dB: far closer than the AVX2/FMA build comes, so the baseline build is
what ran. Not bit for bit: the C library picks its own routines for the
processor it sees, and its exponentials on a processor with FMA round a few
results differently in the last bit. Skipped (exit status 77) where
qemu-x86_64 is not installed (Debian: apt-get install qemu-user).

    no_avx_test.py RENDERS_PY KAVO60_RENDER PLUGIN
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
THRESHOLD_DB = -200.0
PROCESSOR = "Nehalem"


def main():
    if len(sys.argv) != 4:
        print("usage: no_avx_test.py RENDERS_PY KAVO60_RENDER PLUGIN", file=sys.stderr)
        return 2
    renders_py, render, plugin = sys.argv[1:]
    qemu = shutil.which("qemu-x86_64")
    if qemu is None:
        print("qemu-x86_64 is not installed (apt-get install qemu-user)")
        return SKIPPED
    found = importlib.util.spec_from_file_location("renders", renders_py)
    renders = importlib.util.module_from_spec(found)
    found.loader.exec_module(renders)
    with tempfile.TemporaryDirectory(prefix="kavo60-no-avx-") as work:
        emulated, native = os.path.join(work, "emulated.wav"), os.path.join(work, "native.wav")
        common = ["--plugin", plugin, "--chord", "--format", "float", "--quiet", "-o"]
        env = dict(os.environ)
        env.pop("KAVO60_BASELINE", None)
        result = subprocess.run([qemu, "-cpu", PROCESSOR, render] + common + [emulated], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if result.returncode != 0:
            print(result.stdout.strip())
            print("the render on an emulated %s processor failed (exit %d%s)" % (
                PROCESSOR, result.returncode, ": an illegal instruction" if result.returncode in (-4, 132) else ""))
            return 1
        env["KAVO60_BASELINE"] = "1"
        subprocess.run([render] + common + [native], env=env, check=True)
        difference = renders.compare_files(native, emulated)
        if difference is None:
            print("bit-identical to the baseline build rendered natively")
            return 0
        db, note = difference
        print("%s below the baseline build rendered natively%s" % (renders.describe(db),
                                                                  " (%s)" % note if note else ""))
        if db > THRESHOLD_DB:
            print("more than %.0f dB: the emulated processor did not run the baseline build" % THRESHOLD_DB)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
