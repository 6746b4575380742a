#!/usr/bin/env bash
# Makes the media fuzz target's seeds in tests/fuzz/media-seeds: a tenth of a second of a tone (and two
# frames of a tiny picture for the movie containers) in each container the program opens, kept to a few
# kilobytes, and the repros of inputs that broke the open path, crafted byte by byte.
set -euo pipefail
cd "$(dirname "$0")/media-seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -v error -y -bitexact "$@"; }
tone=(-f lavfi -i "sine=f=440:d=0.1:r=8000")
picture=(-f lavfi -i "testsrc=s=16x16:r=10:d=0.2")

ff "${tone[@]}" -c:a pcm_s16le tone.wav
ff "${tone[@]}" -c:a pcm_s16be tone.aiff
ff "${tone[@]}" -c:a pcm_s16be tone.caf
ff "${tone[@]}" -c:a flac tone.flac
ff "${tone[@]}" -ar 8000 -c:a libmp3lame -b:a 8k tone.mp3
ff "${tone[@]}" -c:a libvorbis -q:a 0 tone.ogg
ff "${tone[@]}" -c:a aac -b:a 16k tone.m4a
ff "${picture[@]}" "${tone[@]}" -c:v mpeg4 -c:a aac -b:a 16k -shortest movie.mp4
ff "${picture[@]}" "${tone[@]}" -c:v mpeg4 -c:a pcm_s16le -shortest movie.mov
ff "${picture[@]}" "${tone[@]}" -c:v mpeg4 -c:a libvorbis -q:a 0 -shortest movie.mkv
ff "${tone[@]}" -ar 8000 -c:a libmp3lame -b:a 8k -f mpegts tone.ts
ff "${picture[@]}" "${tone[@]}" -c:v mpeg1video -r 25 -c:a mp2 -ar 32000 -b:a 32k -shortest -f vob movie.ps

# A transport stream whose audio switches from MP3 to MP2 frames on the same PID.
ff -f lavfi -i "sine=f=440:d=0.3:r=48000" -ar 44100 -c:a libmp3lame -b:a 32k -f mpegts "$work/a.ts"
ff -f lavfi -i "sine=f=660:d=0.3:r=48000" -ar 44100 -c:a mp2 -b:a 32k -f mpegts "$work/b.ts"
cat "$work/a.ts" "$work/b.ts" > repro-mp3-then-mp2.ts

python3 - <<'PY'
import struct

def box(kind, body=b""):
    return struct.pack(">I", len(body) + 8) + kind + body

def header(timescale):
    return struct.pack(">5I", 0, 0, 0, timescale, 0)

ftyp = box(b"ftyp", b"isom\0\0\2\0isom")
# An edit list cut to its 8-byte header, last in the movie box.
trak = box(b"trak", box(b"mdia", box(b"mdhd", header(44100))) + box(b"edts", box(b"elst")))
open("repro-elst-cut.m4a", "wb").write(ftyp + box(b"moov", box(b"mvhd", header(1000)) + trak))
# A media header cut before its timescale, last in the movie box.
edits = struct.pack(">2I3I", 0, 1, 1000, 0, 0x10000)
mdhd = box(b"mdhd", header(44100))[:20]
mdhd = struct.pack(">I", 20) + mdhd[4:]
trak = box(b"trak", box(b"edts", box(b"elst", edits)) + box(b"mdia", mdhd))
open("repro-mdhd-short.mp4", "wb").write(ftyp + box(b"moov", box(b"mvhd", header(1000)) + trak))

# 641 bytes of WAVE whose LIST chunk claims 2 GB and its name 1.9 GB.
fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16)
info = b"INFOINAM" + struct.pack("<I", 1900000000)
head = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"LIST" + struct.pack("<I", 0x80000000) + info
body = head + b"a" * (641 - 8 - len(head))
open("repro-list-2gb.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
ls -l
