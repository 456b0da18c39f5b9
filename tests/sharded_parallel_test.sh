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

# Four melodies of our own (a tone that changes every 400 ms, over soft noise), two of them
# also as MP3, one starting 0.3 s later (a pair for the tolerant match); then 150 names: hard
# links, each a file of its own to the batch.
melody() {  # seed, lead-in seconds, file
  ffmpeg -nostdin -v error -f lavfi \
    -i "aevalsrc='0.4*sin(2*PI*(t-$2)*220*pow(2,mod(floor((t-$2)/0.4)*$1+3,13)/12))*gte(t,$2)+0.01*(random(0)-0.5)':d=34:s=22050" \
    -ac 2 "$3"
}
melody 5 0 "$work/music/a.wav"
melody 7 0 "$work/music/b.wav"
melody 5 0.3 "$work/music/a late.wav"
melody 11 0 "$work/music/c.wav"
ffmpeg -nostdin -v error -i "$work/music/a.wav" -b:a 96k "$work/music/a.mp3"
ffmpeg -nostdin -v error -i "$work/music/b.wav" -b:a 96k "$work/music/b.mp3"
originals=("$work"/music/*)
mkdir -p "$work/names with blanks"
: > "$work/list.txt"
for i in $(seq 0 149); do
  src=${originals[$((i % ${#originals[@]}))]}
  ln "$src" "$work/names with blanks/$i ${src##*/}"
  echo "$work/names with blanks/$i ${src##*/}" >> "$work/list.txt"
done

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
