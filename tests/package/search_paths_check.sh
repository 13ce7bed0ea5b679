#!/usr/bin/env bash
# The library search paths that executables carry (RPATH, RUNPATH), as `readelf -d` shows them.
# An empty entry (`[::]` too) or a relative one is looked up from the current folder, so a
# library placed in whatever folder the program starts from would be loaded in place of the
# system's: no executable may carry one. Entries from $ORIGIN or absolute ones pass, unless
# --none asks for no search path at all (the Debian package's program, whose own libraries are
# all static).
#
# usage: search_paths_check.sh [--none] EXECUTABLE...
set -euo pipefail
none=0
if [ "${1-}" = --none ]; then
  none=1
  shift
fi
(($# > 0)) || {
  echo "usage: search_paths_check.sh [--none] EXECUTABLE..."
  exit 2
}

failures=0
for file; do
  if [ ! -f "$file" ]; then
    echo "FAIL: $file is not built"
    failures=$((failures + 1))
    continue
  fi
  dynamic=$(readelf -d "$file") || {
    echo "FAIL: readelf cannot read $file"
    failures=$((failures + 1))
    continue
  }
  # Lines such as: 0x...1d (RUNPATH)  Library runpath: [/a:$ORIGIN/../lib]
  paths=$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p' <<<"$dynamic")
  if [ -z "$paths" ]; then
    continue
  fi
  if ((none)); then
    echo "FAIL: $file has a search path: $paths"
    failures=$((failures + 1))
    continue
  fi
  while read -r kind value; do
    IFS=: read -r -a entries <<<"$value:"
    # A trailing colon, like a leading one or two in a row, is an empty entry: the read above
    # drops one last empty field, so the colon added keeps every entry.
    bad=0
    for entry in "${entries[@]}"; do
      case $entry in
      /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
      *) bad=$((bad + 1)) ;;
      esac
    done
    if ((bad > 0)); then
      echo "FAIL: $file's $kind [$value] has $bad empty or relative entries, searched from the current folder"
      failures=$((failures + 1))
    fi
  done <<<"$paths"
done
((failures == 0)) || exit 1
if ((none)); then
  echo "none of the $# executables has a search path"
else
  echo "no search path of the $# executables reaches the current folder"
fi
