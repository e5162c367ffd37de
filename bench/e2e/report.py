#!/usr/bin/env python3
"""Turns run.sh's samples into the benchmark table (Markdown):
  report.py SAMPLES.tsv MACHINE REALISTIC_BYTES LARGE_BYTES"""
import random
import statistics
import sys
from collections import defaultdict

BOOTSTRAP_ROUNDS = 4000


def middle_half(values):
    """The first and third quartile (the range of the middle half)."""
    if len(values) < 2:
        return (values[0], values[0]) if values else (None, None)
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_interval(ours, floor, rounds=BOOTSTRAP_ROUNDS, seed=1):
    """95 % bootstrap interval of median(ours) / median(floor). Series of
    the same length were measured in the same rounds (interleaved): rounds
    are resampled as pairs, so that load that hit both sides of a round
    stays paired. Otherwise each series is resampled on its own."""
    if not ours or not floor:
        return None
    rng = random.Random(seed)
    paired = len(ours) == len(floor)
    ratios = []
    for _ in range(rounds):
        if paired:
            picks = [rng.randrange(len(ours)) for _ in ours]
            a = [ours[i] for i in picks]
            b = [floor[i] for i in picks]
        else:
            a = [rng.choice(ours) for _ in ours]
            b = [rng.choice(floor) for _ in floor]
        mb = statistics.median(b)
        if mb > 0:
            ratios.append(statistics.median(a) / mb)
    if not ratios:
        return None
    ratios.sort()
    return (ratios[int(0.025 * (len(ratios) - 1))],
            ratios[int(0.975 * (len(ratios) - 1))])


def main():
    path, machine = sys.argv[1], sys.argv[2]
    realistic_bytes, large_bytes = int(sys.argv[3]), int(sys.argv[4])
    values = defaultdict(list)
    for line in open(path):
        name, _, value = line.rstrip("\n").partition("\t")
        if value:
            values[name].append(float(value))

    def med(name):
        return statistics.median(values[name]) if values.get(name) else None

    def fmt(v, unit=" ms"):
        return "n/a" if v is None else "%.1f%s" % (v, unit)

    def ratio(a, b):
        return "n/a" if a is None or b in (None, 0) else "%.2f×" % (a / b)

    def low(name):
        return min(values[name]) if values.get(name) else None

    def ratios(a, b):
        """Ratio of the medians with its 95 % bootstrap interval, and the
        ratio of the fastest runs (least disturbed)."""
        ci = ratio_interval(values.get(a), values.get(b))
        interval = "" if ci is None else "95 %% %.2f–%.2f×; " % ci
        return "%s (%smin %s)" % (ratio(med(a), med(b)), interval,
                                  ratio(low(a), low(b)))

    def spread(name):
        v = values.get(name)
        if not v:
            return ""
        q1, q3 = middle_half(v)
        return " (middle half %.0f–%.0f, all %.0f–%.0f, n=%d)" % (
            q1, q3, min(v), max(v), len(v))

    out = []
    out.append("# End-to-end benchmark under Wine\n")
    out.append("Machine: %s\n" % machine)
    out.append("Packages: realistic %.1f MB, large %.1f MB (compressed).\n" % (
        realistic_bytes / 1e6, large_bytes / 1e6))
    out.append("Medians (middle half, fastest–slowest, runs); ratio of the "
               "medians with its 95 % bootstrap interval (rounds resampled in "
               "pairs when both sides ran in every round), and the ratio of "
               "the fastest runs.\n")
    out.append("| measurement | ours | floor | ratio | target |")
    out.append("|---|---|---|---|---|")
    for kind in ("realistic", "large"):
        t, r = med("tool_repair_" + kind), med("ref_total_" + kind)
        if t is None:
            continue
        out.append("| Yes → finished, %s package, vs reference.exe | %s%s | %s%s "
                   "| %s | %s |" % (kind, fmt(t), spread("tool_repair_" + kind),
                                    fmt(r), spread("ref_total_" + kind),
                                    ratios("tool_repair_" + kind,
                                           "ref_total_" + kind),
                                    "≤ 1.25×" if kind == "realistic" else "—"))
        w = med("refwin_total_" + kind)
        if w is not None:
            out.append("| Yes → finished, %s package, vs reference.exe with a "
                       "window on its thread | %s | %s%s | %s | — |" % (
                           kind, fmt(t), fmt(w), spread("refwin_total_" + kind),
                           ratios("tool_repair_" + kind,
                                  "refwin_total_" + kind)))
        n = med("native_total_" + kind)
        out.append("| Yes → finished, %s package, vs native curl+unzip+cp | %s "
                   "| %s%s | %s | — |" % (kind, fmt(t), fmt(n),
                                         spread("native_total_" + kind),
                                         ratio(t, n)))
        o = med("old_repair_" + kind)
        if o is not None:
            out.append("| Yes → finished, %s package, this build vs the old "
                       "build | %s%s | %s%s | %s | %s |" % (
                           kind, fmt(t), spread("tool_repair_" + kind),
                           fmt(o), spread("old_repair_" + kind),
                           ratios("tool_repair_" + kind, "old_repair_" + kind),
                           "≤ 1.3×" if kind == "realistic" else "—"))
    ts, ss = med("tool_startup"), med("trivial_startup")
    out.append("| start → window visible, vs trivial window | %s%s | %s%s | %s "
               "| ≤ 1.2× |" % (fmt(ts), spread("tool_startup"), fmt(ss),
                              spread("trivial_startup"),
                              ratios("tool_startup", "trivial_startup")))
    so = med("old_startup")
    if so is not None:
        out.append("| start → window visible, this build vs the old build | "
                   "%s | %s%s | %s | — |" % (fmt(ts), fmt(so),
                                            spread("old_startup"),
                                            ratios("tool_startup",
                                                   "old_startup")))
    si = med("trivial_imports_startup")
    if si is not None:
        out.append("| start → window visible, vs trivial window with the tool's "
                   "imports and manifest | %s | %s%s | %s | — |" % (
                       fmt(ts), fmt(si), spread("trivial_imports_startup"),
                       ratios("tool_startup", "trivial_imports_startup")))
    pr, pl = med("tool_peak_ws_kb_realistic"), med("tool_peak_ws_kb_large")
    if pr is not None:
        diff = None if pl is None else (pl - pr) / 1024
        out.append("| tool peak working set, realistic / large | %s / %s | — "
                   "| %s | ≤ 8 MB apart |" % (
                       fmt(pr / 1024, " MB"),
                       fmt(None if pl is None else pl / 1024, " MB"),
                       "n/a" if diff is None else "%+.1f MB" % diff))
    po = med("old_peak_ws_kb_realistic")
    if po is not None and pr is not None:
        out.append("| tool peak working set, realistic, this build vs the old "
                   "build | %s | %s | %+.1f MB | — |" % (
                       fmt(pr / 1024, " MB"), fmt(po / 1024, " MB"),
                       (pr - po) / 1024))
    out.append("")
    # A start-up series (--startup-only) has no phases.
    if any(med("%s_total_%s" % (p, k)) is not None
           for p in ("ref", "refwin", "native") for k in ("realistic", "large")):
        out.append("Phases (medians, ms):\n")
        out.append("| package | side | prepare | download | unpack | verify "
                   "(lookup wait) | copy | total |")
        out.append("|---|---|---|---|---|---|---|---|")
        for kind in ("realistic", "large"):
            for prefix, side in (("ref", "reference.exe"),
                                 ("refwin", "reference.exe --window")):
                if med("%s_total_%s" % (prefix, kind)) is not None:
                    phase = {p: fmt(med("%s_%s_%s" % (prefix, p, kind)), "")
                             for p in ("prepare", "download", "unpack", "verify",
                                       "lookup_wait", "copy", "total")}
                    out.append("| %s | %s | %s | %s | %s | %s (%s) | %s | %s |" % (
                        kind, side, phase["prepare"], phase["download"],
                        phase["unpack"], phase["verify"], phase["lookup_wait"],
                        phase["copy"], phase["total"]))
            if med("native_total_" + kind) is not None:
                out.append("| %s | native | — | %s | %s | — | — | %s |" % (
                    kind, *(fmt(med("native_%s_%s" % (p, kind)), "") for p in
                            ("download", "unpack", "total"))))
    rr, rl = med("ref_peak_ws_kb_realistic"), med("ref_peak_ws_kb_large")
    if rr is not None:
        out.append("\nreference.exe peak working set: realistic %s, large %s." % (
            fmt(rr / 1024, " MB"), fmt(None if rl is None else rl / 1024, " MB")))
    print("\n".join(out))


if __name__ == "__main__":
    main()
