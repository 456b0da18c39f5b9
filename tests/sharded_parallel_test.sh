#!/usr/bin/env bash
# The sharded batch run spread by GNU parallel over local job slots writes the bytes a single
# batch run writes: plain and with the tolerant match (whose offset prints must survive the
# cache merge), with more shards than slots, over names with blanks.
# Usage: sharded_parallel_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/setup installs it)"; exit 77; }
work=$(mktemp -d "/tmp/sonvera sharded.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home" SONVERA_CLI="$build/src/sonvera-cli"
mkdir -p "$HOME/Documents" "$work/music"

# Our melodies, one also as MP3 and one starting 0.3 s later (a pair for the tolerant match);
# then 150 names: hard links, each a file of its own to the batch.
"$source_dir/tests/make-melodies.sh" "$work/music" 150 "$work/names with blanks" "$work/list.txt"

for tolerant in 0 1; do
  export SONVERA_REGISTRY="$work/user$tolerant.reg"
  options=(--similarity 75)
  if [ "$tolerant" = 1 ]; then
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_CURRENT_USER\Software\Velorin\Sonvera\Settings]' '"TolerantMatch"=dword:00000001' \
      > "$SONVERA_REGISTRY"
    options+=(--tolerant)
  fi
  env DISPLAY= WAYLAND_DISPLAY= "$build/src/sonvera" -src_list "$work/list.txt" \
    -log "$work/single$tolerant.txt" -db "$work/single$tolerant/cache.db" -s 75
  [ -s "$work/single$tolerant.txt" ] || { echo "the single run found nothing"; exit 1; }
  rc=0
  "$source_dir/scripts/sharded-run" -j 2 "${options[@]}" "$work/list.txt" 5 \
    "$work/run$tolerant" "$work/sharded$tolerant.txt" > /dev/null || rc=$?
  [ "$rc" = 1 ] || { echo "sharded-run answered $rc, not 1 (duplicates found)"; exit 1; }
  if ! cmp "$work/single$tolerant.txt" "$work/sharded$tolerant.txt"; then
    diff "$work/single$tolerant.txt" "$work/sharded$tolerant.txt" | head -20
    exit 1
  fi
done
# The late copy pairs with its original only with the tolerant match.
late=$(grep -c 'a late.wav' "$work/sharded1.txt" || true)
if cmp -s "$work/sharded0.txt" "$work/sharded1.txt"; then
  echo "the tolerant match changed nothing: the late copy is no test of it"
  exit 1
fi
echo "sharded runs through parallel: the bytes of single runs ($late lines name the late copy)"
