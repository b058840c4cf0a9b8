#!/usr/bin/env python3
"""Checks that the baseline code of the plug-in library uses no AVX.

The library carries the instrument twice: the baseline build, which must run
on every x86-64 processor, and the AVX2/FMA build, whose namespaces are
kavo_avx2 and vst_avx2. Inline functions and template instances that both
builds emit under one name (std::vector<double> and the like) are kept once
by the linker; if it kept the AVX2 copy, the baseline would run AVX
instructions on a processor without them. Two checks, either or both:

  --objdump OBJDUMP LIBRARY  disassembles the library (it needs its symbols)
      and fails when a function whose name mentions neither renamed
      namespace holds a VEX-encoded instruction (a mnemonic starting with
      "v") or a ymm register. That takes in the static constructors
      (_GLOBAL__sub_I_<file>) of both builds, which bear the same names: the
      loader runs them all on every processor, before the entry point can
      choose a build.
  --constructors OBJDUMP FILE  checks the static constructors alone, in
      objects or archives (for a stripped library, its variant archives).
  --map MAP  reads the linker's map (stripped libraries too) and fails when
      the code of a function shared by name was kept from one of the
      variant's archives (lib*_avx2.a), whatever instructions it holds.

Exit status 0 when every check given passed, 1 when one failed, 2 for a bad
command line.
"""

import re
import subprocess
import sys

VARIANT_NAMES = ("kavo_avx2", "vst_avx2")
CONSTRUCTOR = re.compile(r"^_GLOBAL__sub_I_")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
VEX = re.compile(r"^\s+[0-9a-f]+:\s+(v[a-z0-9]+)\b|%ymm")
# A section of one function's code: .text.<name> (ELF) or .text$<name>
# (PE), also in the cold, hot, startup and exit parts.
CODE_SECTION = re.compile(r"^\.text(?:\.(?:unlikely|hot|startup|exit))?[.$](.+)$")
OBJECT_PARTS = ("unlikely", "hot", "startup", "exit")
ADDRESS_SIZE_FILE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x[0-9a-f]+\s+(\S+)$")
VARIANT_ARCHIVE = re.compile(r"_avx2\.a\(")


def variant(name):
    return any(v in name for v in VARIANT_NAMES)


def avx_functions(objdump, path, wanted):
    """Disassembles `path`; returns (functions seen, of them in the variant
    namespaces, {name: first AVX line} of the functions `wanted(name)`)."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path], stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout
    functions = of_variant = 0
    found = {}
    current = None
    for line in text.splitlines():
        match = FUNCTION.match(line)
        if match:
            name = match.group(1)
            functions += 1
            of_variant += 1 if variant(name) else 0
            current = name if wanted(name) else None
            continue
        if current is not None and VEX.search(line):
            found.setdefault(current, line.strip())
    return functions, of_variant, found


def check_constructors(objdump, path):
    functions, _, found = avx_functions(objdump, path, lambda name: CONSTRUCTOR.match(name))
    for name, line in sorted(found.items()):
        print("AVX in a static constructor: %s: %s" % (name, line))
    if found:
        print("%s: %d static constructors hold AVX instructions, which the loader runs on every "
              "processor" % (path, len(found)))
        return False
    print("%s: %d functions, no AVX instruction in a static constructor" % (path, functions))
    return True


def check_disassembly(objdump, library):
    functions, of_variant, found = avx_functions(
        objdump, library, lambda name: CONSTRUCTOR.match(name) or not variant(name))
    print("%s: %d functions, %d of the AVX2/FMA build" % (library, functions, of_variant))
    if functions == 0:
        print("no function symbols to check (a stripped library? check its --map)")
        return False
    if of_variant == 0:
        print("the AVX2/FMA build is missing from the library")
        return False
    for name, line in sorted(found.items()):
        print("AVX in baseline code: %s: %s" % (name, line))
    if found:
        print("%d functions outside the AVX2/FMA build hold AVX instructions: shared code kept from "
              "that build, or a static constructor compiled for it" % len(found))
        return False
    print("no AVX instruction outside the AVX2/FMA build")
    return True


def check_map(path):
    with open(path, errors="replace") as map_file:
        lines = map_file.read().splitlines()
    # Kept sections are listed after this heading; the discarded ones before.
    try:
        start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    except StopIteration:
        print("%s: not a GNU linker map" % path)
        return False
    kept = from_variant = 0
    wrong = []
    pending = None
    for line in lines[start:]:
        parts = line.split()
        if line.startswith(" .") and len(parts) in (1, 4):
            match = CODE_SECTION.match(parts[0])
            # .text.unlikely and the like alone gather one object's own code.
            pending = match.group(1) if match and match.group(1) not in OBJECT_PARTS else None
            if len(parts) == 1:
                continue
            line = " " + " ".join(parts[1:])
        if pending is None:
            continue
        match = ADDRESS_SIZE_FILE.match(line)
        name, pending = pending, None
        if not match or int(match.group(1), 16) == 0:
            continue
        kept += 1
        archive_member = match.group(2)
        if VARIANT_ARCHIVE.search(archive_member):
            from_variant += 1
            if not variant(name):
                wrong.append((name, archive_member))
    print("%s: %d functions' code sections kept, %d from the AVX2/FMA build" % (path, kept, from_variant))
    if from_variant == 0:
        print("the AVX2/FMA build is missing from the map")
        return False
    for name, member in wrong:
        print("shared function kept from the AVX2/FMA build: %s from %s" % (name, member))
    if wrong:
        print("%d functions shared by both builds were kept from the AVX2/FMA build" % len(wrong))
        return False
    print("every function shared by both builds was kept from the baseline")
    return True


def main():
    args = sys.argv[1:]
    checks = []
    while args:
        if args[0] in ("--objdump", "--constructors") and len(args) >= 3:
            checks.append((check_disassembly if args[0] == "--objdump" else check_constructors, args[1:3]))
            args = args[3:]
        elif args[0] == "--map" and len(args) >= 2:
            checks.append((check_map, args[1:2]))
            args = args[2:]
        else:
            checks = []
            break
    if not checks:
        print("usage: baseline_code.py [--objdump OBJDUMP LIBRARY] [--map MAP] "
              "[--constructors OBJDUMP FILE]...", file=sys.stderr)
        return 2
    results = [check(*values) for check, values in checks]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
