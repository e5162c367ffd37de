# Sourced by run.sh: the benchmark packages, with the signed updaters at the
# top level.
#   make_package realistic|large OUT UPDATERDIR
make_package() {
  local kind=$1 out=$2 updaters=$3
  [ -f "$out" ] && return 0
  case "$kind" in
    realistic)
      fx_zip "$out" "vupdater.exe=$updaters/vupdater.exe" \
          "vupdater9.exe=$updaters/vupdater9.exe" ;;
    *) echo "packages.sh: no generator for the $kind package" >&2; return 1 ;;
  esac
}
