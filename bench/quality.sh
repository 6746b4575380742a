#!/usr/bin/env bash
# Quality comparison of the restoration stages with peer tools on sound from the world made at run time:
# recorded speech (alsa-utils), espeak-ng voices, piano, strings, bass, drums and a band rendered by
# fluidsynth with the General MIDI soundfont from MIDI written in code, a hot master limited at -0.01
# dBFS, and tone bursts after digital silence; each after one second of digital silence, clean or with
# one damage: white, pink, brown, fan-like or tape-hiss noise, clicks, crackle, hum with 19 harmonics,
# clipping below full scale or at full scale.
#
#   bench/quality.sh [--quick] [--jobs N] [--tsv FILE] [--before FILE] [BUILD_DIR]
#
# Default: build, 4 jobs at a time. --tsv also keeps the rows as tab-separated fields in FILE; --before
# FILE (such fields from an earlier run) adds a column with each row's SNR out, STOI out and clamped
# samples of that run where they differ.
# --quick runs three materials (recorded speech, the band, the bursts) and fewer damages. Prints one
# Markdown table, then the groups where ours is behind the best peer:
#
#   material | damage | tool | SNR in | SNR out | gain | STOI in -> out | clamped in -> out | behind
#
# SNR: of the damaged and of the processed sound against the clean programme, each after the single gain
# that fits it best, over both channels (for clean material the SNR out is against the input itself).
# STOI: short-time objective intelligibility (speech only). Clamped: samples at or beyond +-1.
#
# Ours runs through OfflineChain with the factory settings and only the stage under test switched on. The
# peers run at their defaults and at the best of a few fair settings (the best by SNR out, named in the
# row): ffmpeg afftdn with its noise floor measured on the same stretch that teaches ours, or learning its
# profile from that stretch; sox noisered with its profile from that stretch; speexdsp's denoiser; ffmpeg
# adeclick, adeclip and bandreject notches.
#
# Needs espeak-ng, sox, ffmpeg, fluidsynth, fluid-soundfont-gm, alsa-utils and python3
# (scripts/install-deps.sh --tests installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
script="$here/bench/quality.sh"

#===========================================================================================================
# One job: a material with one damage, every tool on it. Rows go to stdout as tab-separated fields:
# group material damage tool role snrIn snrOut stoiIn stoiOut clampIn clampOut
job() { # build material-file material-name rate damage value speech(0|1)
  local build="$1" source="$2" name="$3" rate="$4" kind="$5" value="$6" speech="$7"
  local chain="$build/bench/OfflineChain" tool="$build/bench/QualityTool" speex="$build/bench/SpeexDenoise"
  local speechArg=""
  [[ "$speech" == 1 ]] && speechArg=speech

  local damageName
  case "$kind" in
    clean) damageName="clean" ;;
    white | pink | brown | fan | hiss) damageName="$kind noise -$value dB" ;;
    clicks) damageName="clicks $value/s" ;;
    crackle) damageName="crackle $value/s" ;;
    hum) damageName="hum 50 Hz x20 -$value dB" ;;
    clip) damageName="clipped $value dB below peak" ;;
    fullscale) damageName="+$value dB, clipped at full scale" ;;
  esac

  if [[ "$kind" == clean ]]; then
    cp "$source" reference.wav
    cp "$source" damaged.wav
  else
    "$tool" damage "$kind" "$value" "$source" reference.wav damaged.wav
  fi

  # measure OUTPUT -> "snrIn snrOut stoiIn stoiOut clampIn clampOut lag"
  measure() { "$tool" measure reference.wav damaged.wav "$1" $speechArg; }

  emit() { # group tool role measured...
    local group="$1" label="$2" role="$3"
    shift 3
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$group" "$name" "$damageName" "$label" "$role" \
      "$1" "$2" "$3" "$4" "$5" "$6"
  }

  ours() { # group label role options...
    local group="$1" label="$2" role="$3"
    shift 3
    "$chain" damaged.wav ours.wav --float "$@" > /dev/null
    emit "$group" "$label" "$role" $(measure ours.wav)
  }

  # best GROUP LABEL ROLE -- then lines "setting|command" on stdin: runs each command (it writes out.wav),
  # keeps the one with the highest SNR out and names its setting.
  best() {
    local group="$1" label="$2" role="$3" line setting command result bestResult="" bestSetting=""
    while IFS='|' read -r setting command; do
      eval "$command"
      result="$(measure out.wav)"
      if [[ -z "$bestResult" ]] \
        || awk -v a="$(cut -d' ' -f2 <<< "$result")" -v b="$(cut -d' ' -f2 <<< "$bestResult")" 'BEGIN{exit !(a>b)}'; then
        bestResult="$result"
        bestSetting="$setting"
      fi
    done
    emit "$group" "$label ($bestSetting)" "$role" $bestResult
  }

  ff() { ffmpeg -nostdin -v error -y -i damaged.wav -af "$1" -c:a pcm_f32le "${2:-out.wav}"; }

  # speexdsp's denoiser works on one channel of 16-bit samples.
  speexDenoise() {
    for c in 1 2; do
      sox -V1 damaged.wav -t raw -e signed -b 16 -c 1 in.raw remix "$c"
      "$speex" "$rate" < in.raw > out.raw
      sox -V1 -t raw -e signed -b 16 -c 1 -r "$rate" out.raw -b 32 -e floating-point "out$c.wav"
    done
    sox -V1 -M out1.wav out2.wav -b 32 -e floating-point speex.wav
  }

  local group="$name|$damageName"

  case "$kind" in
    white | pink | brown | fan | hiss)
      # Every noise reduction learns from the same stretch: the first 0.9 s, noise alone.
      local floor
      floor="$("$tool" level damaged.wav 0 0.9)"
      floor="$(awk -v f="$floor" 'BEGIN{f = f < -80 ? -80 : f > -20 ? -20 : f; printf "%.1f", f}')"
      ours "$group" "ours, noise reduction 15 dB (default amount)" ours --learn 0 0.9 --defaults --set 7=0.5 --set 3=0.5
      best "$group" "ours, noise reduction, best amount" ours << EOF
21 dB|"$chain" damaged.wav out.wav --float --learn 0 0.9 --defaults --set 7=0.5 --set 3=0.7 > /dev/null
30 dB|"$chain" damaged.wav out.wav --float --learn 0 0.9 --defaults --set 7=0.5 --set 3=1 > /dev/null
EOF
      ff afftdn afftdn.wav
      emit "$group" "ffmpeg afftdn, defaults" peer $(measure afftdn.wav)
      best "$group" "ffmpeg afftdn, floor $floor dBFS measured on the stretch" peer << EOF
nr=12|ff afftdn=nr=12:nf=$floor
nr=20|ff afftdn=nr=20:nf=$floor
nr=30|ff afftdn=nr=30:nf=$floor
nr=20 tn=1|ff afftdn=nr=20:nf=$floor:tn=1
EOF
      best "$group" "ffmpeg afftdn, profile learned from the stretch" peer << EOF
nr=12|ff "asendcmd=c='0.0 afftdn sn start; 0.9 afftdn sn stop',afftdn=nr=12:nf=$floor"
nr=20|ff "asendcmd=c='0.0 afftdn sn start; 0.9 afftdn sn stop',afftdn=nr=20:nf=$floor"
nr=30|ff "asendcmd=c='0.0 afftdn sn start; 0.9 afftdn sn stop',afftdn=nr=30:nf=$floor"
EOF
      sox -V1 damaged.wav -n trim 0 0.9 noiseprof noise.prof
      sox -V1 damaged.wav noisered.wav noisered noise.prof
      emit "$group" "sox noisered, profile from the stretch, default 0.5" peer $(measure noisered.wav)
      best "$group" "sox noisered, profile from the stretch" peer << EOF
0.1|sox -V1 damaged.wav out.wav noisered noise.prof 0.1
0.2|sox -V1 damaged.wav out.wav noisered noise.prof 0.2
0.3|sox -V1 damaged.wav out.wav noisered noise.prof 0.3
EOF
      speexDenoise
      emit "$group" "speexdsp denoiser, defaults" peer $(measure speex.wav)
      ;;

    clicks | crackle)
      ours "$group" "ours, click/crackle 0.5" ours --no-learn --defaults --set 0=0.5
      ours "$group" "ours, click/crackle 1.0" ours --no-learn --defaults --set 0=1
      ff adeclick adeclick.wav
      emit "$group" "ffmpeg adeclick, defaults" peer $(measure adeclick.wav)
      best "$group" "ffmpeg adeclick" peer << EOF
t=4|ff adeclick=t=4
t=8|ff adeclick=t=8
EOF
      ;;

    hum)
      ours "$group" "ours, hum removal 50 Hz" ours --no-learn --defaults --set 6=0
      local notches=() n
      for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        notches+=("bandreject=f=$((50 * n)):width_type=q:w=10")
      done
      local three eight all
      three="$(IFS=,; echo "${notches[*]:0:3}")"
      eight="$(IFS=,; echo "${notches[*]:0:8}")"
      all="$(IFS=,; echo "${notches[*]}")"
      ff "$three" notch.wav
      emit "$group" "ffmpeg bandreject, 3 notches" peer $(measure notch.wav)
      best "$group" "ffmpeg bandreject" peer << EOF
8 notches|ff "$eight"
20 notches|ff "$all"
EOF
      ;;

    clip | fullscale)
      ours "$group" "ours, declipper" ours --no-learn --defaults --set 9=1
      ff adeclip adeclip.wav
      emit "$group" "ffmpeg adeclip, defaults, float" peer $(measure adeclip.wav)
      # As written to a 24-bit file: the conversion clamps at full scale.
      ffmpeg -nostdin -v error -y -i adeclip.wav -c:a pcm_s24le held.wav
      emit "$group" "ffmpeg adeclip, defaults, held to +-1" peer $(measure held.wav)
      ;;

    clean)
      ours "$name|factory" "ours, whole chain at factory settings" info --no-learn --defaults
      ours "$name|typical" "ours, typical settings (NR off, boost 0.25)" info --no-learn
      local amount
      for amount in 0.25 0.5 1; do
        ours "$name|enhance" "ours, enhancer $amount (preset 0)" info --no-learn --defaults --set 1=$amount
      done
      ours "$name|clean declick" "ours, click/crackle 0.5" ours --no-learn --defaults --set 0=0.5
      ours "$name|clean declick" "ours, click/crackle 1.0" info --no-learn --defaults --set 0=1
      ff adeclick adeclick.wav
      emit "$name|clean declick" "ffmpeg adeclick, defaults" peer $(measure adeclick.wav)
      ours "$name|clean declip" "ours, declipper" ours --no-learn --defaults --set 9=1
      ff adeclip adeclip.wav
      emit "$name|clean declip" "ffmpeg adeclip, defaults" peer $(measure adeclip.wav)
      # What the hum filters do to programme without hum (their phase shift near the notches counts too).
      ours "$name|clean hum filter" "ours, hum removal 50 Hz" ours --no-learn --defaults --set 6=0
      ff "bandreject=f=50:width_type=q:w=10,bandreject=f=100:width_type=q:w=10,bandreject=f=150:width_type=q:w=10" \
        notch.wav
      emit "$name|clean hum filter" "ffmpeg bandreject, 3 notches" peer $(measure notch.wav)
      ;;
  esac
}

if [[ "${1:-}" == --job ]]; then
  shift
  index="$1"
  shift
  mkdir -p "$WORK/jobs/$index"
  cd "$WORK/jobs/$index"
  job "$@" > "$WORK/results/$index.tsv" 2> "$WORK/results/$index.err" \
    || { echo "job $index ($*) failed:" >&2; cat "$WORK/results/$index.err" >&2; exit 1; }
  cd "$WORK"
  rm -rf "$WORK/jobs/$index"
  exit 0
fi

#===========================================================================================================
quick=0
jobs=4
tsv=""
before=""
build="$here/build"

while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --jobs) jobs="$2"; shift ;;
    --tsv) tsv="$(realpath -m "$2")"; shift ;;
    --before) before="$(realpath "$2")"; shift ;;
    -*) echo "usage: $0 [--quick] [--jobs N] [--tsv FILE] [--before FILE] [BUILD_DIR]" >&2; exit 2 ;;
    *) build="$1" ;;
  esac
  shift
done

build="$(cd "$build" && pwd)"

for program in OfflineChain QualityTool SpeexDenoise; do
  if [[ ! -x "$build/bench/$program" ]]; then
    echo "missing $build/bench/$program: cmake --build $build --target OfflineChain QualityTool SpeexDenoise" >&2
    exit 1
  fi
done

for command in espeak-ng sox ffmpeg fluidsynth python3; do
  command -v "$command" > /dev/null || { echo "missing $command: run scripts/install-deps.sh --tests" >&2; exit 1; }
done

for file in /usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/alsa/Front_Center.wav; do
  [[ -f "$file" ]] || { echo "missing $file: run scripts/install-deps.sh --tests" >&2; exit 1; }
done

export WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/material" "$WORK/results"

# Materials: name, rate, whether it is speech, the damages it gets.
speechDamages="clean:0 white:20 pink:20 brown:20 fan:20 hiss:20 clicks:2 crackle:200 hum:20 fullscale:6 clip:3"
musicDamages="clean:0 white:30 pink:30 hiss:30 clicks:2 crackle:200 hum:20 fullscale:6 clip:3"

if [[ "$quick" == 1 ]]; then
  materials=(
    "speech 48000 1 clean:0 white:20 fan:20 clicks:2 crackle:200 hum:20 fullscale:6"
    "band 44100 0 clean:0 white:30 clicks:2 crackle:200 fullscale:6"
    "bursts 44100 0 clean:0"
  )
else
  materials=(
    "speech 48000 1 $speechDamages"
    "espeak-en 44100 1 $speechDamages"
    "espeak-f3 44100 1 $speechDamages"
    "espeak-de 44100 1 clean:0 white:20 clicks:2 crackle:200 fullscale:6"
    "piano 44100 0 $musicDamages"
    "strings 44100 0 $musicDamages"
    "bass 44100 0 $musicDamages"
    "drums 44100 0 $musicDamages"
    "band 44100 0 $musicDamages"
    "master 44100 0 clean:0 clicks:2 fullscale:3"
    "speech 96000 1 clean:0 white:20 clicks:2 fullscale:6"
    "band 96000 0 clean:0 clicks:2 crackle:200 fullscale:6"
    "bursts 44100 0 clean:0"
    "bursts 48000 0 clean:0"
    "bursts 96000 0 clean:0"
  )
fi

# Make every material once, several at a time.
for entry in "${materials[@]}"; do
  read -r name rate _ <<< "$entry"
  echo "$name $rate"
done | sort -u | xargs -P "$jobs" -n 2 sh -c \
  '"$0" make "$1" "$2" "$WORK/material/$1-$2.wav" || exit 255' "$build/bench/QualityTool"

# One job per material and damage, in the order of the table.
index=0
for entry in "${materials[@]}"; do
  read -r name rate speech damages <<< "$entry"
  label="$name"
  [[ "$rate" != 44100 ]] && label="$name, $((rate / 1000)) kHz"
  [[ "$rate" == 44100 && "$name" == bursts ]] && label="bursts, 44 kHz"
  for damage in $damages; do
    index=$((index + 1))
    printf '%03d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$index" "$build" "$WORK/material/$name-$rate.wav" "$label" \
      "$rate" "${damage%%:*}" "${damage##*:}" "$speech"
  done
done > "$WORK/jobs.tsv"

tr '\t' '\n' < "$WORK/jobs.tsv" | tr '\n' '\0' | xargs -0 -P "$jobs" -n 8 bash "$script" --job \
  || { echo "a job failed" >&2; exit 1; }

[[ -n "$tsv" ]] && cat "$WORK"/results/*.tsv > "$tsv"

cat "$WORK"/results/*.tsv | python3 -c '
import sys

rows = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
earlier = {}
if len(sys.argv) > 1:
    with open(sys.argv[1]) as f:
        for line in f:
            r = line.rstrip("\n").split("\t")
            if len(r) == 11:
                earlier[(r[1], r[2], r[3])] = r

def num(v):
    return None if v == "-" else float(v)

# The best SNR out (and STOI out) of ours and of the peers per group.
best = {}
for group, _, _, _, role, _, snr_out, _, stoi_out, _, _ in rows:
    if role in ("ours", "peer"):
        b = best.setdefault(group, {"ours": [None, None], "peer": [None, None]})[role]
        b[0] = max(b[0], float(snr_out)) if b[0] is not None else float(snr_out)
        if num(stoi_out) is not None:
            b[1] = max(b[1], num(stoi_out)) if b[1] is not None else num(stoi_out)

behind = {}
for group, b in best.items():
    ours, peer = b["ours"], b["peer"]
    notes = []
    if ours[0] is not None and peer[0] is not None and peer[0] > ours[0] + 0.05:
        notes.append("SNR %.2f dB behind" % (peer[0] - ours[0]))
    if ours[1] is not None and peer[1] is not None and peer[1] > ours[1] + 0.005:
        notes.append("STOI %.3f behind" % (peer[1] - ours[1]))
    if notes:
        behind[group] = ", ".join(notes)

def snr(v):
    v = float(v)
    return "identical" if v >= 200 else "%.2f" % v

before_head = " before: SNR out, STOI, clamped |" if earlier else ""
print("| material | damage | tool | SNR in (dB) | SNR out (dB) | gain (dB) | STOI in -> out | clamped in -> out | behind |"
      + before_head)
print("|---|---|---|---|---|---|---|---|---|" + ("---|" if earlier else ""))
marked = set()
for group, material, damage, tool, role, snr_in, snr_out, stoi_in, stoi_out, clamp_in, clamp_out in rows:
    gain = "" if float(snr_in) >= 200 else "%+.2f" % (float(snr_out) - float(snr_in))
    stoi = "" if stoi_in == "-" else "%s -> %s" % (stoi_in, stoi_out)
    note = ""
    if role == "ours" and group in behind and float(snr_out) == best[group]["ours"][0] and group not in marked:
        note = behind[group]
        marked.add(group)
    then = ""
    if earlier:
        e = earlier.get((material, damage, tool))
        if e is None:
            then = " (new) |"
        elif (e[6], e[8], e[10]) != (snr_out, stoi_out, clamp_out):
            then = " %s, %s, %s |" % (snr(e[6]), e[8], e[10])
        else:
            then = " same |"
    print("| %s | %s | %s | %s | %s | %s | %s | %s -> %s | %s |%s" % (material, damage, tool, snr(snr_in), snr(snr_out),
                                                                  gain, stoi, clamp_in, clamp_out, note, then))

print()
if behind:
    print("Ours behind the best peer:")
    print()
    for group, note in behind.items():
        material, damage = group.split("|", 1)
        print("- %s, %s: %s" % (material, damage, note))
else:
    print("Ours is behind no peer.")
' ${before:+"$before"}
