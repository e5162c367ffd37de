#!/usr/bin/env python3
"""Turns run.sh's samples into the benchmark table (Markdown):
  report.py SAMPLES.tsv MACHINE REALISTIC_BYTES LARGE_BYTES"""
import statistics
import sys
from collections import defaultdict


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
        """Ratio of the medians, and of the fastest runs (least disturbed)."""
        return "%s (min %s)" % (ratio(med(a), med(b)), ratio(low(a), low(b)))

    def spread(name):
        v = values.get(name)
        return "" if not v else " (%s–%s, n=%d)" % (
            "%.0f" % min(v), "%.0f" % max(v), len(v))

    out = []
    out.append("# End-to-end benchmark under Wine\n")
    out.append("Machine: %s\n" % machine)
    out.append("Packages: realistic %.1f MB, large %.1f MB (compressed).\n" % (
        realistic_bytes / 1e6, large_bytes / 1e6))
    out.append("Medians, (fastest–slowest, runs); ratio of the medians and of "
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
    ts, ss = med("tool_startup"), med("trivial_startup")
    out.append("| start → window visible, vs trivial window | %s%s | %s%s | %s "
               "| ≤ 1.2× |" % (fmt(ts), spread("tool_startup"), fmt(ss),
                              spread("trivial_startup"),
                              ratios("tool_startup", "trivial_startup")))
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
    out.append("")
    out.append("Phases (medians, ms):\n")
    out.append("| package | side | download | unpack | verify | copy | total |")
    out.append("|---|---|---|---|---|---|---|")
    for kind in ("realistic", "large"):
        for prefix, side in (("ref", "reference.exe"),
                             ("refwin", "reference.exe --window")):
            if med("%s_total_%s" % (prefix, kind)) is not None:
                out.append("| %s | %s | %s | %s | %s | %s | %s |" % (
                    kind, side, *(fmt(med("%s_%s_%s" % (prefix, p, kind)), "")
                                  for p in ("download", "unpack", "verify",
                                            "copy", "total"))))
        if med("native_total_" + kind) is not None:
            out.append("| %s | native | %s | %s | — | — | %s |" % (
                kind, *(fmt(med("native_%s_%s" % (p, kind)), "") for p in
                        ("download", "unpack", "total"))))
    rr, rl = med("ref_peak_ws_kb_realistic"), med("ref_peak_ws_kb_large")
    if rr is not None:
        out.append("\nreference.exe peak working set: realistic %s, large %s." % (
            fmt(rr / 1024, " MB"), fmt(None if rl is None else rl / 1024, " MB")))
    print("\n".join(out))


if __name__ == "__main__":
    main()
