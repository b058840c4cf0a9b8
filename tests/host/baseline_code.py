#!/usr/bin/env python3
"""Checks that the baseline code of the plug-in library uses no AVX.

The library carries the instrument twice: the baseline build, which must run
on every x86-64 processor, and the AVX2/FMA build, whose namespaces are
kavo_avx2 and vst_avx2. Inline functions and template instances that both
builds emit under one name (std::vector<double> and the like) are kept once
by the linker; if it kept the AVX2 copy, the baseline would run AVX
instructions on a processor without them. This disassembles the library and
fails when a function whose name mentions neither renamed namespace holds a
VEX-encoded instruction (its mnemonic starts with "v") or a ymm register.

    baseline_code.py OBJDUMP LIBRARY

Static constructors (_GLOBAL__sub_I_<file>) are left out: each is local to
its object file, so the two builds' copies never stand in for each other.
"""

import re
import subprocess
import sys

VARIANT = re.compile(r"\b(kavo_avx2|vst_avx2)::")
FILE_LOCAL = re.compile(r"^_GLOBAL__sub_[ID]_")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
VEX = re.compile(r"^\s+[0-9a-f]+:\s+(v[a-z0-9]+)\b|%ymm")


def main():
    if len(sys.argv) != 3:
        print("usage: baseline_code.py OBJDUMP LIBRARY", file=sys.stderr)
        return 2
    objdump, library = sys.argv[1:]
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", library], stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout
    functions = variant = 0
    found = {}
    current = None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            name = match.group(1)
            functions += 1
            if VARIANT.search(name):
                variant += 1
                current = None
            else:
                current = None if FILE_LOCAL.match(name) else name
            continue
        if current is not None:
            vex = VEX.search(line)
            if vex:
                found.setdefault(current, line.strip())
    print("%s: %d functions, %d of the AVX2/FMA build" % (library, functions, variant))
    if functions == 0:
        print("no function symbols to check (a stripped library?)")
        return 1
    if variant == 0:
        print("the AVX2/FMA build is missing from the library")
        return 1
    for name, line in sorted(found.items()):
        print("AVX in baseline code: %s: %s" % (name, line))
    if found:
        print("%d baseline functions hold AVX instructions: the linker kept the AVX2 build's copy" % len(found))
        return 1
    print("no AVX instruction outside the AVX2/FMA build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
