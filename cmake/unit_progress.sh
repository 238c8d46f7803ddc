#!/bin/sh
# Compiler launcher for a game's translated units: runs the compile, then, for a unit that holds code,
# says how many of them are compiled, one line per tenth of them (and the last).
#   unit_progress.sh UNITS_FILE STAMP_DIR compiler args...
# UNITS_FILE holds the number of units with code (the translator writes it); the dispatch table, the
# title and the parts a small game leaves empty are compiled without a line.
units_file=$1
stamps=$2
shift 2
"$@" || exit $?
object=
source=
prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && object=$a
  [ "$prev" = "-c" ] && source=$a
  prev=$a
done
case "$source" in
  *_full.cpp | *_full_p[0-9]*.cpp) ;;
  *) exit 0 ;;
esac
IFS= read -r first < "$source" || first=
case "$first" in
  "// This part holds no translated functions"*) exit 0 ;;
esac
total=$(cat "$units_file" 2> /dev/null) || total=
case "$total" in
  '' | *[!0-9]* | 0) exit 0 ;;
esac
mkdir -p "$stamps"
stamp="$stamps/$(printf '%s' "$object" | cksum | cut -d' ' -f1)"
report() {
  : > "$stamp"
  done_count=$(ls "$stamps" | wc -l)
  [ "$done_count" -gt "$total" ] && done_count=$total
  if [ "$total" -eq 1 ]; then
    echo "quenvar: compiling 1 unit (100%)"
  elif [ "$done_count" -eq "$total" ] || [ $((done_count * 10 / total)) -gt $(((done_count - 1) * 10 / total)) ]; then
    echo "quenvar: compiling $done_count/$total units ($((done_count * 100 / total))%)"
  fi
}
# One unit counted at a time, so that no two lines carry the same count.
if command -v flock > /dev/null; then
  ( flock 9 && report ) 9> "$stamps.lock"
else
  report
fi
