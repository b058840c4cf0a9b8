#!/usr/bin/env python3
"""Tests of bench/renders.py, the sample-by-sample comparison of two builds'
renders, on small WAV files written here and on two renders of
bench/pattern-host.

    renders_test.py RENDERS_PY PATTERN_HOST PLUGIN
"""

import importlib.util
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

RENDERS, HOST, PLUGIN = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)


def load_renders():
    found = importlib.util.spec_from_file_location("renders", RENDERS)
    module = importlib.util.module_from_spec(found)
    # Under its own name, so the script's worker processes find its functions.
    sys.modules["renders"] = module
    found.loader.exec_module(module)
    return module


def write_wav(path, frames, rate=44100, bits=32):
    """Stereo frames [(left, right)] as float32 (bits 32) or 16-bit PCM."""
    if bits == 32:
        data = b"".join(struct.pack("<ff", l, r) for l, r in frames)
        fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    else:
        data = b"".join(struct.pack("<hh", int(l * 32767), int(r * 32767)) for l, r in frames)
        fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


# A reference with a peak of 0.5 and a sample of 0.25 the cases change.
REFERENCE = [(0.0, 0.0), (0.5, -0.25), (0.25, 0.125), (-0.125, 0.0625)]


def changed(frame, channel, value, frames=REFERENCE):
    out = [list(f) for f in frames]
    out[frame][channel] = value
    return [tuple(f) for f in out]


class CompareFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.renders = load_renders()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.reference = os.path.join(self.folder.name, "reference.wav")
        write_wav(self.reference, REFERENCE)

    def tearDown(self):
        self.folder.cleanup()

    def run_compare(self, frames, threshold, bits=32):
        candidate = os.path.join(self.folder.name, "candidate.wav")
        write_wav(candidate, frames, bits=bits)
        out = io.StringIO()
        status = self.renders.compare_sets(self.reference, candidate, threshold, 1, out)
        return status, out.getvalue()

    def test_identical_samples_compare_bit_identical(self):
        status, text = self.run_compare(REFERENCE, None)
        self.assertEqual(status, 0, text)
        self.assertIn("all bit-identical", text)

    def test_a_difference_is_measured_below_the_reference_peak_and_held_to_the_threshold(self):
        # (frames, threshold, exit status, dB the report must show)
        cases = [
            # 2^-24 on a peak of 0.5: 2^-23, -138.5 dB.
            (changed(2, 0, 0.25 + 2.0 ** -24), None, 1, "-138.5 dB"),
            (changed(2, 0, 0.25 + 2.0 ** -24), -120.0, 0, "-138.5 dB"),
            # 2^-16 on 0.5: -90.3 dB, over -120 but within -90.
            (changed(2, 0, 0.25 + 2.0 ** -16), -120.0, 1, "-90.3 dB"),
            (changed(2, 0, 0.25 + 2.0 ** -16), -90.0, 0, "-90.3 dB"),
            # The right channel counts as much as the left.
            (changed(3, 1, 0.0625 - 2.0 ** -16), -120.0, 1, "-90.3 dB"),
            # A frame short: the missing one is compared with silence.
            (REFERENCE[:-1], -120.0, 1, "-12.0 dB"),
            # A frame longer whose extra frame is silent: equal values, other length.
            (REFERENCE + [(0.0, 0.0)], None, 1, "equal values"),
            (REFERENCE + [(0.0, 0.0)], -120.0, 0, "equal values"),
            # NaN is never within a threshold.
            (changed(1, 0, float("nan")), 0.0, 1, "different"),
        ]
        for frames, threshold, status, shown in cases:
            with self.subTest(frames=frames, threshold=threshold):
                got, text = self.run_compare(frames, threshold)
                self.assertEqual(got, status, text)
                self.assertIn(shown, text)

    def test_a_file_that_is_not_float_is_reported_not_passed(self):
        status, text = self.run_compare(REFERENCE, 0.0, bits=16)
        self.assertEqual(status, 1, text)
        self.assertIn("not 32-bit float", text)

    def test_folders_compare_every_file_and_a_missing_one_fails(self):
        for side in ("a", "b"):
            os.makedirs(os.path.join(self.folder.name, side, "programs"))
            write_wav(os.path.join(self.folder.name, side, "one.wav"), REFERENCE)
            write_wav(os.path.join(self.folder.name, side, "programs", "two.wav"), REFERENCE)
        a, b = (os.path.join(self.folder.name, side) for side in ("a", "b"))
        out = io.StringIO()
        self.assertEqual(self.renders.compare_sets(a, b, None, 2, out), 0, out.getvalue())
        write_wav(os.path.join(b, "programs", "two.wav"), changed(1, 1, -0.5))
        out = io.StringIO()
        self.assertEqual(self.renders.compare_sets(a, b, -120.0, 2, out), 1, out.getvalue())
        self.assertIn("programs/two.wav", out.getvalue())
        os.remove(os.path.join(b, "programs", "two.wav"))
        out = io.StringIO()
        self.assertEqual(self.renders.compare_sets(a, b, 0.0, 2, out), 1, out.getvalue())
        self.assertIn("missing: programs/two.wav", out.getvalue())


class PatternRenders(unittest.TestCase):
    """The pattern host renders the same file twice and the script sees it;
    another pattern it does not pass."""

    def render(self, folder, pattern, name):
        path = os.path.join(folder, name)
        subprocess.run([HOST, "--plugin", PLUGIN, "--pattern", pattern, "--seconds", "0.2", "--output", path],
                       check=True, stdout=subprocess.DEVNULL)
        return path

    def test_two_renders_of_a_pattern_are_bit_identical_and_another_pattern_differs(self):
        with tempfile.TemporaryDirectory() as folder:
            first = self.render(folder, "poly", "first.wav")
            again = self.render(folder, "poly", "again.wav")
            other = self.render(folder, "arp", "other.wav")
            script = [sys.executable, RENDERS, "compare"]
            same = subprocess.run(script + [first, again], stdout=subprocess.PIPE, universal_newlines=True)
            self.assertEqual(same.returncode, 0, same.stdout)
            self.assertIn("all bit-identical", same.stdout)
            different = subprocess.run(script + [first, other, "--threshold", "-120"], stdout=subprocess.PIPE,
                                       universal_newlines=True)
            self.assertEqual(different.returncode, 1, different.stdout)


if __name__ == "__main__":
    if RENDERS is None:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1])
