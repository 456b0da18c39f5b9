#!/usr/bin/env bash
# Writes recordings of our own into DIR for the script tests: melodies (a tone that changes every
# 400 ms, its steps from a seed, over soft noise), 34 s, stereo WAV at 22.05 kHz:
#   a.wav, b.wav, c.wav: three melodies; a late.wav: a.wav starting 0.3 s later;
#   a.mp3, b.mp3: MP3 copies of a.wav and b.wav.
# With N, NAMES and LIST, also N names in the folder NAMES, hard links to those files in turn
# (each a file of its own to a batch run), listed one a line in LIST.
# Usage: make-melodies.sh DIR [N NAMES LIST]
set -euo pipefail
dir=$1
mkdir -p "$dir"
links() {  # count, folder, list
  local originals=("$dir"/*) i src
  mkdir -p "$2"
  : > "$3"
  for i in $(seq 0 $(($1 - 1))); do
    src=${originals[$((i % ${#originals[@]}))]}
    ln "$src" "$2/$i ${src##*/}"
    echo "$2/$i ${src##*/}" >> "$3"
  done
}
melody() {  # seed, lead-in seconds, file
  ffmpeg -nostdin -v error -f lavfi \
    -i "aevalsrc='0.4*sin(2*PI*(t-$2)*220*pow(2,mod(floor((t-$2)/0.4)*$1+3,13)/12))*gte(t,$2)+0.01*(random(0)-0.5)':d=34:s=22050" \
    -ac 2 "$3"
}
melody 5 0 "$dir/a.wav"
melody 7 0 "$dir/b.wav"
melody 11 0 "$dir/c.wav"
melody 5 0.3 "$dir/a late.wav"
ffmpeg -nostdin -v error -i "$dir/a.wav" -b:a 96k "$dir/a.mp3"
ffmpeg -nostdin -v error -i "$dir/b.wav" -b:a 96k "$dir/b.mp3"
[ $# -lt 4 ] || links "$2" "$3" "$4"
