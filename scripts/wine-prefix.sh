# Sourced (bash): Wine prefixes made as copies of a template, which takes a
# second instead of ten or more. A template is made once per Wine version
# and kind, under a lock (two runs starting at once would both make it, in
# the same folder), and never changed once it is ready.
#
#   template=$(zfx_template_path KIND)   # /tmp/zeduzazu-KIND-UID-VERSION
#   zfx_ensure_template "$template" MAKE # MAKE fills $WINEPREFIX, once
#   zfx_copy_template "$template" "$WINEPREFIX"

zfx_template_path() {  # zfx_template_path KIND
  printf '/tmp/zeduzazu-%s-%s-%s' "$1" "$(id -u)" \
    "$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)"
}

zfx_ensure_template() {  # zfx_ensure_template DIR MAKE
  (
    flock 9
    if [ ! -f "$1/.zfx-ready" ]; then
      rm -rf "$1"
      export WINEPREFIX="$1"
      "$2" && touch "$1/.zfx-ready"
    fi
  ) 9>"$1.lock"
}

# The template's programs, libraries and fonts (nearly all of its size), which
# Wine only reads, are hard links into the copy; every other file is a copy
# of its own, the registry above all (Wine rewrites a registry file with
# more than one link in place). Where links cannot be made, all is copied.
zfx_shared_files() {  # the files that may be links, below the current folder
  find . -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
    -o -iname '*.nls' -o -iname '*.msstyles' -o -iname '*.ocx' -o -iname '*.acm' \
    -o -iname '*.sys' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.vxd' -o -iname '*.tt[fc]' -o -iname '*.com' -o -iname '*.ax' \) "$@"
}
zfx_copy_template() {  # zfx_copy_template FROM TO
  rm -rf "$2"
  if cp -a --link "$1" "$2" 2>/dev/null; then
    (cd "$2" && zfx_shared_files -o -type f -print0 | xargs -0r rm -f) &&
      (cd "$1" && zfx_shared_files -o -type f -print0 | tar --null -T - -cf -) |
      tar -C "$2" -xf - || { rm -rf "$2"; cp -a "$1" "$2"; }
  else
    rm -rf "$2"
    cp -a "$1" "$2"
  fi
  rm -f "$2/.zfx-ready"
}

# What a folder holds of its own, beside what it shares with the template
# (du counts a file with several links once).
zfx_own_size() {  # zfx_own_size TEMPLATE DIR
  local own
  own=$(du -sh "$1" "$2" 2>/dev/null | sed -n 2p | cut -f1)
  printf '%s of its own; the rest is shared with %s' "${own:-?}" "$1"
}
