#!/usr/bin/env python3
"""Tests of report.py's statistics and rows (natively, no Wine):
  python3 bench/e2e/test_report.py"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402


class MiddleHalfTest(unittest.TestCase):
    def test_quartiles_of_known_series(self):
        cases = [
            ("eight values", [8, 1, 7, 2, 6, 3, 5, 4], (2.75, 6.25)),
            ("five values", [10, 20, 30, 40, 50], (20.0, 40.0)),
            ("one value", [7.5], (7.5, 7.5)),
            ("no value", [], (None, None)),
        ]
        for name, values, expected in cases:
            with self.subTest(name):
                self.assertEqual(report.middle_half(values), expected)


class RatioIntervalTest(unittest.TestCase):
    def test_constant_ratio_gives_that_ratio(self):
        floor = [100, 110, 120, 130, 140]
        ours = [1.25 * v for v in floor]
        low, high = report.ratio_interval(ours, floor)
        self.assertAlmostEqual(low, 1.25)
        self.assertAlmostEqual(high, 1.25)

    def test_pairs_keep_shared_load_out_of_the_interval(self):
        # Every round is slower or faster for both sides alike (machine
        # load); ours is 1.2x the floor within each round. Resampled as
        # pairs the interval stays at 1.2; resampled apart (different
        # lengths) it spreads with the load.
        load = [1.0, 1.9, 1.1, 2.4, 1.3, 1.6, 2.0, 1.05, 1.7]
        floor = [500 * x for x in load]
        ours = [600 * x for x in load]
        low, high = report.ratio_interval(ours, floor)
        self.assertAlmostEqual(low, 1.2)
        self.assertAlmostEqual(high, 1.2)
        low, high = report.ratio_interval(ours, floor[:-1])
        self.assertLess(low, 1.1)
        self.assertGreater(high, 1.3)

    def test_interval_holds_the_ratio_of_the_medians(self):
        floor = [400, 520, 430, 610, 470, 450, 500]
        ours = [430, 700, 440, 650, 610, 460, 590]
        ratio = report.statistics.median(ours) / report.statistics.median(
            floor)
        low, high = report.ratio_interval(ours, floor)
        self.assertLessEqual(low, ratio)
        self.assertGreaterEqual(high, ratio)
        self.assertLess(low, high)

    def test_missing_series_gives_no_interval(self):
        self.assertIsNone(report.ratio_interval([], [1.0]))
        self.assertIsNone(report.ratio_interval([1.0], None))


class OldBuildRowsTest(unittest.TestCase):
    def run_report(self, samples):
        with tempfile.NamedTemporaryFile("w", suffix=".tsv",
                                         delete=False) as f:
            for name, values in samples.items():
                for v in values:
                    f.write("%s\t%s\n" % (name, v))
        try:
            return subprocess.run(
                [sys.executable, report.__file__, f.name, "test machine",
                 "8000000", "0"], check=True, capture_output=True,
                text=True).stdout
        finally:
            os.unlink(f.name)

    def row(self, text, start):
        rows = [line for line in text.splitlines() if line.startswith(start)]
        self.assertEqual(len(rows), 1, text)
        return rows[0]

    def test_old_build_rows_give_medians_ratio_and_interval(self):
        out = self.run_report({
            "tool_repair_realistic": [900, 1000, 1100],
            "ref_total_realistic": [800, 900, 1000],
            "old_repair_realistic": [800, 800, 800],
            "tool_startup": [200, 210, 220],
            "trivial_startup": [180, 190, 200],
            "old_startup": [250, 260, 270],
        })
        repair = self.row(out, "| Yes → finished, realistic package, this "
                          "build vs the old build |")
        self.assertIn("1000.0 ms (middle half 950–1050, all 900–1100, n=3)",
                      repair)
        self.assertIn("800.0 ms (middle half 800–800", repair)
        self.assertIn("| 1.25× (95 % 1.12–1.38×; min 1.12×) | ≤ 1.3× |",
                      repair)
        startup = self.row(out, "| start → window visible, this build vs the "
                           "old build |")
        self.assertIn("| 0.81× (95 % ", startup)

    def test_no_old_build_no_old_rows(self):
        out = self.run_report({
            "tool_repair_realistic": [900, 1000, 1100],
            "ref_total_realistic": [800, 900, 1000],
            "tool_startup": [200, 210, 220],
            "trivial_startup": [180, 190, 200],
        })
        self.assertNotIn("old build", out)
        self.assertIn("| 1.11× (95 % ", out)


if __name__ == "__main__":
    unittest.main()
