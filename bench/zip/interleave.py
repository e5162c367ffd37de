#!/usr/bin/env python3
"""Times several builds of zipx.exe on one package under Wine, interleaved:
every round runs each build once, the order turning from round to round, so
that load from other work on the machine falls on all of them alike.

  interleave.py --runs N --package ZIP --out DIR NAME=EXE [NAME=EXE ...]

Run it inside a Wine environment (scripts/wine-env.sh sourced: WINEPREFIX
set, its server running). Per run it records the wall time, the CPU time
(user + system) of the Windows process and of the prefix's wineserver over
the run. Prints medians and, for every build after the first, its ratios to
the first with the 95 % bootstrap interval of paired rounds. The samples go
to DIR/samples.tsv."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from report import ratio_interval  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def wineserver_pid(prefix):
    """The pid of the wineserver of `prefix` (its environment names it)."""
    want = ("WINEPREFIX=" + prefix).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if want in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


def cpu_of(pid):
    """User + system seconds a process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def run_once(exe, package, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    server = wineserver_pid(os.environ["WINEPREFIX"])
    server_before = cpu_of(server) if server else 0.0
    start = time.perf_counter()
    child = subprocess.Popen(["wine", exe, winpath(package), winpath(out)],
                             stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    server_cpu = (cpu_of(server) - server_before) if server else float("nan")
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{exe} exited with {code}")
    return wall, usage.ru_utime + usage.ru_stime, server_cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--package", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("builds", nargs="+", help="NAME=EXE")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    if any(len(b) != 2 for b in builds):
        sys.exit("each build is NAME=EXE")
    if not wineserver_pid(os.environ.get("WINEPREFIX", "")):
        sys.exit("no wineserver of this prefix runs: source wine-env.sh first")
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, "unpacked")
    for _ in range(args.warmup):
        for _, exe in builds:
            run_once(exe, args.package, target)
    samples = {name: [] for name, _ in builds}
    with open(os.path.join(args.out, "samples.tsv"), "w") as tsv:
        tsv.write("round\tbuild\twall_s\tprocess_cpu_s\twineserver_cpu_s\n")
        for r in range(args.runs):
            shift = r % len(builds)
            for name, exe in builds[shift:] + builds[:shift]:
                wall, cpu, server = run_once(exe, args.package, target)
                samples[name].append((wall, cpu, server))
                tsv.write(f"{r}\t{name}\t{wall:.4f}\t{cpu:.4f}\t{server:.4f}\n")
                tsv.flush()
    shutil.rmtree(target, ignore_errors=True)

    def column(name, i):
        return [s[i] for s in samples[name]]

    def total(name):
        return [s[1] + s[2] for s in samples[name]]

    print(f"{os.path.basename(args.package)}, medians of {args.runs}"
          " interleaved rounds")
    print(f"  {'build':12s} {'wall':>9s} {'process CPU':>12s}"
          f" {'wineserver':>11s} {'CPU in all':>11s}")
    for name, _ in builds:
        print(f"  {name:12s} {statistics.median(column(name, 0))*1000:7.0f} ms"
              f" {statistics.median(column(name, 1))*1000:9.0f} ms"
              f" {statistics.median(column(name, 2))*1000:8.0f} ms"
              f" {statistics.median(total(name))*1000:8.0f} ms")
    base = builds[0][0]
    for name, _ in builds[1:]:
        parts = []
        for label, a, b in (("wall", column(name, 0), column(base, 0)),
                            ("CPU in all", total(name), total(base))):
            low, high = ratio_interval(a, b)
            parts.append(f"{label} {statistics.median(a)/statistics.median(b):.2f}x"
                         f" (95 % {low:.2f}-{high:.2f})")
        print(f"  {name} / {base}: " + ", ".join(parts))


if __name__ == "__main__":
    main()
