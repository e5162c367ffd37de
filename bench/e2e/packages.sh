# shellcheck shell=bash
# Sourced by run.sh: the benchmark packages. The archive benchmark's generator
# (bench/zip/make_packages.py) makes the content; here its two stand-in
# executables become our signed updaters, at the package's top level.
#   make_packages OUTDIR UPDATERDIR   -> OUTDIR/realistic.zip, OUTDIR/large.zip
make_packages() {
  local out=$1 updaters=$2
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [ -f "$out/realistic.zip" ] && [ -f "$out/large.zip" ] &&
     [ "$out/realistic.zip" -nt "$updaters/vupdater.exe" ]; then
    return 0
  fi
  mkdir -p "$out/generated"
  python3 "$root/bench/zip/make_packages.py" "$out/generated" >/dev/null || return 1
  python3 - "$out" "$updaters" <<'PY'
import os, shutil, sys, zipfile
out, updaters = sys.argv[1], sys.argv[2]
signed = {n: open(os.path.join(updaters, n), "rb").read()
          for n in ("vupdater.exe", "vupdater9.exe")}

def entry(name, data):
    info = zipfile.ZipInfo(name, date_time=(2026, 2, 12, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    return info, data

# Realistic: the small package with its executables replaced, entry order kept.
with zipfile.ZipFile(os.path.join(out, "generated", "small.zip")) as src, \
     zipfile.ZipFile(os.path.join(out, "realistic.zip"), "w") as dst:
    for info in src.infolist():
        data = signed.get(info.filename) or src.read(info)
        if info.filename in signed:
            info, data = entry(info.filename, data)
        dst.writestr(info, data, compress_type=info.compress_type,
                     compresslevel=6)

# Large: the 2,000 files as generated, plus the two updaters at the top
# level (appending keeps the 200 MB as they are).
large = os.path.join(out, "large.zip")
shutil.copyfile(os.path.join(out, "generated", "large.zip"), large)
with zipfile.ZipFile(large, "a") as dst:
    for name, data in signed.items():
        info, data = entry(name, data)
        dst.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED,
                     compresslevel=6)
PY
}
