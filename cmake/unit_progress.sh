#!/bin/sh
# Compiler launcher for a game's translated units: runs the compile, then says how many of the
# game's units are compiled.   unit_progress.sh TOTAL STAMP_DIR compiler args...
total=$1
stamps=$2
shift 2
"$@" || exit $?
object=
prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && object=$a
  prev=$a
done
mkdir -p "$stamps"
stamp="$stamps/$(printf '%s' "$object" | cksum | cut -d' ' -f1)"
report() {
  : > "$stamp"
  done_count=$(ls "$stamps" | wc -l)
  echo "quenvar: compiling $done_count/$total units ($((done_count * 100 / total))%)"
}
# One unit counted at a time, so that no two lines carry the same count.
if command -v flock > /dev/null; then
  ( flock 9 && report ) 9> "$stamps.lock"
else
  report
fi
