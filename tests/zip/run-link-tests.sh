#!/bin/bash
# Runs the archive component's link test under Wine with a link planted on
# the host side (Wine programs cannot make one):
#   run-link-tests.sh ZIP_TESTS.EXE FIXTURE_DIR
# Expects a shell that sourced scripts/wine-env.sh (WINEPREFIX exported).
set -u
tests=$1 fixture=$2
if [ -z "${WINEPREFIX:-}" ]; then
  echo "run-link-tests.sh: source scripts/wine-env.sh first" >&2
  exit 1
fi
rm -rf "$fixture"
mkdir -p "$fixture/base" "$fixture/outside"
fixture=$(cd "$fixture" && pwd)
ln -s "$fixture/outside" "$fixture/base/linked"
ZFX_ZIP_LINK_FIXTURE="Z:$(printf '%s' "$fixture" | tr / '\\')" \
  wine "$tests" --gtest_filter='Win32Links.*' --gtest_color=no </dev/null
rc=$?
# The link's target must be as empty as it was.
if [ -n "$(ls -A "$fixture/outside")" ]; then
  echo "run-link-tests.sh: something was written through the link:" >&2
  ls -lR "$fixture/outside" >&2
  rc=1
fi
exit $rc
