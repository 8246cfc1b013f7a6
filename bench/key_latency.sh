#!/usr/bin/env bash
# Key-to-sound latency of vellicor through private PulseAudio and PipeWire
# daemons (48 kHz null sinks), 120 presses each. First the PipeWire
# comparison: the engine's own output and SDL's driver at 256 frames, in
# turn, REPEAT times (default 1), each pair printed and then a summary
# line against the goals (in every run the engine's median at most 3/4 of
# SDL-256's and its 95th percentile at most SDL-256's; over the runs no
# more gaps than SDL-256). Then the engine's own output for PipeWire with
# the view of --show-keys, and for PulseAudio without and with it; then
# SDL's drivers for comparison, PipeWire's at 1024 frames and PulseAudio's
# at 1024 and 256, with the gaps heard. Then a gap soak on the engine's
# own outputs: an octave held for 60 s, idle and with two busy loops. For
# the engine's own outputs each block also gives the buffering the output
# started at, every step it took with its time, and where it ended. Last,
# how late a realtime thread wakes on this machine at all, in periods of
# 128 and 512 frames, and how its stalls come in time. The time to the
# sink playing a sound is measured from the sink's own clock
# (monitor_onsets on PipeWire, pulse_onsets on PulseAudio), so that a
# client's own buffers and its rewrites count too; the same programs
# record the monitor at realtime priority and report what they lost.
# Builds an optimised tree in build-key-latency; starts its own Xvfb and
# daemons and stops them. Takes about thirteen minutes.
#
#   PIPEWIRE_ONLY=1  only the PipeWire comparison, PipeWire's two soaks and
#                    the wake-ups at 128 frames: about 7.5 minutes with
#                    REPEAT=3
#   REPEAT=N         the PipeWire comparison N times
#   BUILD=DIR        plays and measures with the programs of an existing
#                    Release build tree of this project, bringing the
#                    targets it needs up to date there from that tree's own
#                    sources: to compare another checkout's player
#   SOAK_SECONDS, PRESSES  shorten it
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
presses=${PRESSES:-120}
soak=${SOAK_SECONDS:-60}
repeat=${REPEAT:-1}
pipewire_only=${PIPEWIRE_ONLY:-0}
targets=(vellicor plessard key_latency_shim monitor_onsets pulse_onsets pulse_tone_probe realtime_wakeups)

if [[ -n ${BUILD:-} ]]; then
  build=$(cd "$BUILD" && pwd)
else
  build=$root/build-key-latency
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target "${targets[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$build/plessard" >/dev/null)

echo "== key-to-sound latency of $build/vellicor (uptime: $(uptime | sed 's/.*load/load/'))"
run() {
  python3 "$root/bench/key_latency.py" --vellicor "$build/vellicor" --shim "$build/bench/key_latency_shim.so" \
    --onsets "$build/bench/monitor_onsets" --pulse-onsets "$build/bench/pulse_onsets" --bank "$work" --presses "$presses" "$@"
}
echo "== PipeWire: the engine's output and SDL's driver at 256 frames in turn, $repeat times"
for ((i = 1; i <= repeat; i++)); do
  run --results "$work/pipewire-comparison" pipewire
  run --results "$work/pipewire-comparison" --sdl --period 256 pipewire
done
run --compare "$work/pipewire-comparison"
if [[ $pipewire_only != 1 ]]; then
  run --show-keys pipewire
  run pulseaudio
  run --show-keys pulseaudio
  echo "== for comparison, SDL's drivers"
  run --sdl --period 1024 pipewire
  run --sdl --period 1024 pulseaudio
  run --sdl --period 256 pulseaudio
fi
echo "== gap soak (uptime: $(uptime | sed 's/.*load/load/'))"
servers=(pipewire)
[[ $pipewire_only == 1 ]] || servers+=(pulseaudio)
for server in "${servers[@]}"; do
  run --soak "$soak" "$server"
  run --soak "$soak" --busy 2 "$server"
done
echo "== realtime wake-ups, no client playing (uptime: $(uptime | sed 's/.*load/load/'))"
periods=(128)
[[ $pipewire_only == 1 ]] || periods+=(512)
for frames in "${periods[@]}"; do
  "$build/bench/realtime_wakeups" "$soak" "$frames"
done
