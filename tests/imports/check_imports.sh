#!/bin/bash
# Fails when the program imports a DLL that Windows could take from beside
# the executable:
#   check_imports.sh PROGRAM.EXE OBJDUMP
# Windows maps the known DLLs from the system folder whatever lies beside the
# program; any other imported DLL is looked for in the program's folder
# first (a Downloads folder, say). comctl32 is bound side by side through the
# manifest. Every other system DLL (uxtheme, urlmon, wintrust, ...) is loaded
# at first use from the system folder instead of being imported. So are COM's
# and the shell's, although known: the window shows without waiting for them.
set -u
exe=$1 objdump=$2

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, the names
# on Windows 7 and on every later version (upper case, without ".dll").
# URLMON, WININET, IERTUTIL, LPK and USP10 are known on Windows 7 only:
# not allowed.
known="ADVAPI32 CLBCATQ COMDLG32 DIFXAPI GDI32 IMAGEHLP IMM32 KERNEL32 MSCTF
MSVCRT NORMALIZ NSI OLE32 OLEAUT32 PSAPI RPCRT4 SECHOST SETUPAPI SHELL32
SHLWAPI USER32 WLDAP32 WS2_32"
# Known, but bound at first use all the same: COM and the shell (and the RPC
# runtime under them) are set up only once the window shows.
later="OLE32 OLEAUT32 RPCRT4 SHELL32 SHLWAPI"
allowed="COMCTL32"
for name in $known; do
  grep -qw -- "$name" <<<"$later" || allowed+=" $name"
done

# The DLL names of `objdump -p` output on stdin that are not allowed.
not_allowed() {
  local name
  sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r' | while read -r name; do
    name=$(tr '[:lower:]' '[:upper:]' <<<"${name%.[dD][lL][lL]}")
    grep -qw -- "$name" <<<"$allowed" || echo "$name"
  done
}

# The filter itself: it must reject what it is here for.
sample=$'\tDLL Name: KERNEL32.dll\n\tDLL Name: COMCTL32.DLL\n\tDLL Name: UxTheme.dll\n\tDLL Name: urlmon.dll\n\tDLL Name: SHELL32.dll'
[ "$(not_allowed <<<"$sample" | tr '\n' ' ')" = "UXTHEME URLMON SHELL32 " ] ||
  { echo "check_imports.sh: the filter is broken" >&2; exit 2; }

listing=$("$objdump" -p "$exe") || { echo "cannot read $exe" >&2; exit 2; }
count=$(grep -c 'DLL Name:' <<<"$listing")
[ "$count" -gt 0 ] || { echo "no imports found in $exe" >&2; exit 2; }
bad=$(not_allowed <<<"$listing" | tr '\n' ' ')
echo "imports: $(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$listing" | tr '\n' ' ')"
if [ -n "$bad" ]; then
  echo "FAIL: imported at start, not a known DLL or one bound at first use: $bad"
  exit 1
fi
echo "ok: $count DLLs, all known DLLs loaded at start, or comctl32"
