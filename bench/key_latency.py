#!/usr/bin/env python3
"""Key-to-sound latency of vellicor through a private PulseAudio or PipeWire
daemon, from the X key press to the server's playback point, in parts:

  event    the XTest press sent (XFlush) to freeglut's keyboard callback
  render   keyboard callback to the return of the first period carrying the voice
  handover that period to the call that hands it to the server (0 on the
           engine's own outputs, which render in that call)
  server   that call to the sink playing the sound's first sample, seen from
           the sink's own clock, which counts every buffer on the way
           and any rewrite of what was buffered: on PipeWire the graph
           cycle the sink takes it in (monitor_onsets), on PulseAudio the
           monitor's data mapped to the sink's playing time through the
           recording stream's timing (pulse_onsets)

Usage: key_latency.py --vellicor PATH --shim PATH --onsets PATH --pulse-onsets PATH --bank DIR
                      [--presses N] [--show-keys] [--sdl [--period FRAMES]] [--results FILE]
                      [--soak SECONDS [--busy N] [--starve-recorder SECONDS]] [--check-onsets PROBE]
                      {pulseaudio,pipewire}
       key_latency.py --compare FILE
Plays through the engine's own output for the server, or with --sdl through
SDL's driver for it; with --show-keys the player draws its keys, each
press lighting one. The sink's monitor is recorded all along, by the same
program that times the onsets, at realtime priority: each press must give
exactly one stretch of sound, and every extra stretch is a gap, an
underrun. The recorder reports the data it lost itself (a cycle it missed,
data the server dropped); a gap where it lost data is not counted as the
player's, and the stretches it lost are reported apart. --soak holds an
octave (z and comma) instead, with --busy busy loops running, and counts
its gaps; --starve-recorder stops the recorder that long halfway through.
On PulseAudio, the engine's writes that rewrite what it buffered are
counted, with how far ahead of the sink's playing point they land.
--check-onsets plays pulse_tone_probe's tones instead of the player and
prints how far the onsets measured are from the times the probe expects.
--results appends a run's median, 95th percentile and gaps to FILE, one
JSON line each; --compare FILE then prints them in pairs, the engine's
output and SDL's driver as they ran in turn, and a summary line against
the goals of the PipeWire comparison.
"""
import argparse
import ctypes
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness.checks import wait_until  # noqa: E402
from harness.player import bank_player  # noqa: E402
from harness.signal_analysis import SINK_RATE, amplitude_at, dropouts, interior, segments, stream_buffering  # noqa: E402
from harness.sound_servers import SERVERS  # noqa: E402
from harness.x_display import x_display  # noqa: E402


class Keyboard:
    """XTest presses from this process, timed on the player's clock."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        # A pointer object, not an int, so that calls pass it whole.
        self.display = ctypes.c_void_p(self.x11.XOpenDisplay(os.environ["DISPLAY"].encode()))
        if not self.display:
            raise SystemExit("cannot open the X display")

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, ctypes.c_ulong(self.x11.XStringToKeysym(name.encode())))

    def send(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        sent = time.monotonic_ns()
        self.x11.XFlush(self.display)
        return sent


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def start_player(server, workdir, options):
    env = dict(server.client_env(), LD_PRELOAD=options.shim)
    if options.period:
        env["KEYLAT_PERIOD"] = str(options.period)
    return bank_player(options, workdir, show_keys=options.show_keys,
                       audio_driver=server.name if options.sdl else None, extra_env=env)


def settings(player):
    return player.stderr_lines("keylat-settings:")[0].split(" ", 1)[1]


# The recorder; on PipeWire SCHED_FIFO 60 is above the player's threads
# (rtkit's 20) and below the server's data thread (88).
RECORDER_PRIORITY = 60
# How near a gap must lie to data the recorder lost to be the recorder's.
LOST_MARGIN = SINK_RATE // 100


def record(server, workdir, options):
    program = options.onsets if server.name == "pipewire" else options.pulse_onsets
    return server.record(Path(workdir) / "monitor.raw", recorder=[program], priority=RECORDER_PRIORITY)


def recorder_lost(recording):
    """The stretches the recorder lost, as (first frame, end frame) of the
    recording they lie between, and frames lost; losses less than 100 ms
    of recording apart make one stretch (a stalled recorder misses cycles
    for a while after it runs again)."""
    stretches = []
    for first, end, frames in (tuple(int(v) for v in line.split()[1:4]) for line in recording.reported("lost:")):
        if stretches and first - stretches[-1][1] < SINK_RATE // 10:
            stretches[-1] = (stretches[-1][0], max(end, stretches[-1][1]), stretches[-1][2] + frames)
        else:
            stretches.append((first, end, frames))
    return stretches


def gaps_heard(samples, tones, lost):
    """Stretches of sound beyond the `tones` expected, and dropouts inside
    them, at the level of the longest; a hole that lies within a stretch
    the recorder `lost` is not counted, and silence between tones never
    is one."""
    def near_lost(first, end):
        return any(a - LOST_MARGIN <= first and end <= b + LOST_MARGIN for a, b, _ in lost)
    stretches = []
    for stretch in segments(samples):
        if stretches and near_lost(stretches[-1][1], stretch[0]):
            stretches[-1] = (stretches[-1][0], stretch[1])
        else:
            stretches.append(stretch)
    # A gap splits a stretch, or leaves a hole too short to split it.
    gaps = len(stretches) - tones
    if stretches:
        longest = max(stretches, key=lambda stretch: stretch[1] - stretch[0])
        piece = interior(samples, longest)[:SINK_RATE]
        level = amplitude_at(piece, 440.0)
        gaps += sum(not near_lost(int(start * SINK_RATE), int((start + length) * SINK_RATE))
                    for stretch in stretches for start, length in dropouts(samples, stretch, level))
    return gaps


def gaps_line(gaps, lost, underflows):
    return (f"{gaps} gaps heard" + ("" if underflows is None else f", {underflows} underflows reported")
            + f"; recorder lost {len(lost)} stretches" + (f" ({sum(f for _, _, f in lost)} frames)" if lost else ""))


def rewrites(player):
    """How far ahead of the playing point each rewrite landed, in ms."""
    rate = 44100
    chosen = player.stderr_lines("keylat-settings:")
    if chosen and " Hz," in chosen[0]:
        rate = int(chosen[0].split(" Hz,")[0].split()[-1])
    return [int(line.split()[1]) / rate * 1e3 for line in player.stderr_lines("keylat-rewrite:")
            if line.split()[1] != "?"]


def print_rewrites(ahead):
    if not ahead:
        print("  rewrites: none, the engine did not rewrite what it buffered")
    else:
        print(f"  rewrites: {len(ahead)}, landing ahead of the playing point: median {percentile(ahead, 0.5):.2f} ms, "
              f"largest {max(ahead):.2f} ms, smallest {min(ahead):.2f} ms")


def buffering_steps(player):
    """What the engine's own output asked of the server after its start:
    one line per step, "SECONDS TEXT"."""
    return [line.split(" ", 1)[1] for line in player.stderr_lines("keylat-step:")]


def print_steps(steps):
    if steps:
        print("  buffering steps: " + "; ".join(f"at {step.replace(' ', ' s: ', 1)}" for step in steps))
        print(f"  buffering at the end: {steps[-1].split(' ', 1)[1]}")
    else:
        print("  buffering steps: none")


def underflow_count(player):
    underflows = player.stderr_lines("keylat-underflows:")
    return int(underflows[0].split()[1]) if underflows else None


def soak(server, workdir, options):
    """An octave held for options.soak seconds with options.busy busy loops."""
    loops = []
    with record(server, workdir, options) as recording, start_player(server, workdir, options) as player:
        try:
            player.open_window()
            server.wait_for_client("vellicor")
            loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(options.busy)]
            keyboard = Keyboard()
            for key in ("z", "comma"):
                keyboard.send(keyboard.code(key), True)
            if options.starve_recorder:
                time.sleep(options.soak / 2)
                recording.process.send_signal(signal.SIGSTOP)
                time.sleep(options.starve_recorder)
                recording.process.send_signal(signal.SIGCONT)
                time.sleep(options.soak / 2 - options.starve_recorder)
            else:
                time.sleep(options.soak)
            for key in ("z", "comma"):
                keyboard.send(keyboard.code(key), False)
            time.sleep(0.3)
            player.quit()
            chosen, steps = settings(player), buffering_steps(player)
        finally:
            for loop in loops:
                loop.kill()
                loop.wait()
    lost = recorder_lost(recording)
    gaps = gaps_heard(recording.samples(), 1, lost)
    starved = f", the recorder stopped {options.starve_recorder:g} s" if options.starve_recorder else ""
    print(f"{options.server}, {chosen}: an octave held {options.soak:.0f} s with {options.busy} busy loops{starved}: "
          + gaps_line(gaps, lost, underflow_count(player)))
    if not options.sdl:
        print_steps(steps)
        if server.name == "pulseaudio":
            print_rewrites(rewrites(player))


def onsets(recording):
    return [int(line.split()[1]) for line in recording.reported("onset:")]


def played_at(recording, keyboard_ns):
    """The first onset after the press reached the player; the recorder
    prints it once the timing it needs has come."""
    def later():
        return [onset for onset in onsets(recording) if onset > keyboard_ns]
    wait_until(lambda: later(), 2.0, "the sink to play a press")
    return later()[0]


def run(server, workdir, options):
    with record(server, workdir, options) as recording, start_player(server, workdir, options) as player:
        player.open_window()
        server.wait_for_client("vellicor")
        keyboard = Keyboard()
        z = keyboard.code("z")
        rows, reported_ms, jitter = [], [], random.Random(11)
        for press in range(options.presses):
            sent = keyboard.send(z, True)
            wait_until(lambda: player.stderr().count("keylat:") > press, 5.0, f"press {press + 1}'s timing")
            if press % 10 == 0 and server.name == "pulseaudio":
                streams = server.sink_inputs()
                if len(streams) == 1:
                    reported_ms.append(stream_buffering(streams[0]) * 1e3)
            time.sleep(0.15 + jitter.random() * 0.1)
            keyboard.send(z, False)
            # Presses land at random points of the period.
            time.sleep(0.08 + jitter.random() * 0.05)
            line = player.stderr_lines("keylat:")[press]
            keyboard_ns, period_ns, server_ns = (int(v) for v in line.split()[1:])
            rows.append(((keyboard_ns - sent) / 1e6, (period_ns - keyboard_ns) / 1e6,
                         (server_ns - period_ns) / 1e6, (played_at(recording, keyboard_ns) - server_ns) / 1e6))
        time.sleep(0.3)
        player.quit()
    lost = recorder_lost(recording)
    facts = (settings(player), underflow_count(player), buffering_steps(player), rewrites(player))
    return rows, gaps_heard(recording.samples(), options.presses, lost), lost, reported_ms, facts


def check_onsets(server, workdir, options):
    """The probe's tones: measured onset less the time the probe expects,
    for each way it writes them."""
    tones = 40
    with record(server, workdir, options) as recording:
        probe = subprocess.run([options.check_onsets, str(tones)], env=dict(os.environ, **server.client_env()),
                               capture_output=True, text=True, timeout=60, check=True)
        time.sleep(0.3)
    measured, errors = onsets(recording), {}
    for line in probe.stdout.splitlines():
        expected, way = int(line.split()[1]), line.split()[2]
        nearest = min(measured, key=lambda onset: abs(onset - expected), default=None)
        errors.setdefault(way, []).append(None if nearest is None else (nearest - expected) / 1e6)
    for way, found in errors.items():
        heard = [e for e in found if e is not None and abs(e) < 50]
        print(f"{options.server}, {way}: {len(heard)} of {len(found)} tones heard within 50 ms of the time expected"
              + (f"; measured less expected: median {percentile(heard, 0.5):+.3f} ms, from {min(heard):+.3f} "
                 f"to {max(heard):+.3f} ms" if heard else ""))
    print(f"  recorder lost {len(recorder_lost(recording))} stretches")


# Median and 95th percentile goals on the engine's own outputs.
GOALS_MS = {"pipewire": (6.0, 10.0), "pulseaudio": (5.0, 7.0)}


def record_results(path, name, totals, gaps, steps):
    with open(path, "a") as results:
        results.write(json.dumps({"name": name, "median": percentile(totals, 0.5), "p95": percentile(totals, 0.95),
                                  "gaps": gaps, "ended": steps[-1].split(" ", 1)[1] if steps else None,
                                  "steps": len(steps)}) + "\n")


# The PipeWire comparison's goals against SDL's driver at 256 frames: in
# every run the engine's median at most 3/4 of SDL's and its 95th
# percentile at most SDL's; over the runs no more gaps than SDL's.
MEDIAN_SHARE = 0.75


def compare(path):
    runs = [json.loads(line) for line in Path(path).read_text().splitlines() if line.strip()]
    pairs = list(zip(runs[0::2], runs[1::2]))
    if not pairs:
        print("no pair of runs to compare")
        return 1

    def side(run):
        ended = f", ended at {run['ended']} after {run['steps']} steps" if run["name"] == "engine" and run["ended"] else ""
        return f"{run['name']} {run['median']:.2f} / {run['p95']:.2f} ms, {run['gaps']} gaps{ended}"
    medians_met = p95s_met = 0
    for number, (engine, sdl) in enumerate(pairs, 1):
        median_met = engine["median"] <= MEDIAN_SHARE * sdl["median"]
        p95_met = engine["p95"] <= sdl["p95"]
        medians_met += median_met
        p95s_met += p95_met
        print(f"run {number}: {side(engine)} | {side(sdl)} (median, 95th); median "
              f"{'met' if median_met else 'missed'}, 95th {'met' if p95_met else 'missed'}")
    engine_gaps, sdl_gaps = sum(e["gaps"] for e, _ in pairs), sum(s["gaps"] for _, s in pairs)
    count = len(pairs)
    print(f"summary over {count} runs: the engine's median at most 3/4 of SDL-256's in {medians_met} of {count}, "
          f"its 95th at most SDL-256's in {p95s_met} of {count}; gaps {engine_gaps} against SDL-256's {sdl_gaps}: "
          + ("goal met" if medians_met == p95s_met == count and engine_gaps <= sdl_gaps else "goal missed"))
    return 0


def report(name, rows, gaps, lost, reported_ms, facts, goals):
    totals = [sum(r) for r in rows]
    chosen, underflows, steps, ahead = facts
    print(f"{name}, {chosen}, {len(rows)} presses:")
    for label, pick in (("median", 0.5), ("95th", 0.95), ("max", 1.0)):
        parts = [percentile([r[i] for r in rows], pick) for i in range(4)]
        print(f"  {label:>6} total {percentile(totals, pick):6.2f} ms | event {parts[0]:5.2f} render {parts[1]:5.2f} "
              f"handover {parts[2]:5.2f} server {parts[3]:5.2f} (each part's own {label})")
    print(f"  underruns heard (gaps in the monitor's tones): {gaps}"
          + ("" if underflows is None else f"; underflows the server reported over the whole run: {underflows}")
          + f"; recorder lost {len(lost)} stretches")
    if reported_ms:
        print(f"  the stream's buffering as the server reports it: median {percentile(reported_ms, 0.5):.2f} ms "
              f"(from {min(reported_ms):.2f} to {max(reported_ms):.2f})")
    if goals:
        print_steps(steps)
        if "PulseAudio" in chosen:
            print_rewrites(ahead)
        median, p95 = percentile(totals, 0.5), percentile(totals, 0.95)
        print(f"  goal: median <= {goals[0]:g} ms ({'met' if median <= goals[0] else 'missed'}), "
              f"95th <= {goals[1]:g} ms ({'met' if p95 <= goals[1] else 'missed'}), "
              f"no gap ({'met' if gaps == 0 else 'missed'})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellicor", type=os.path.abspath)
    parser.add_argument("--shim", type=os.path.abspath)
    parser.add_argument("--onsets", type=os.path.abspath, help="the monitor_onsets program")
    parser.add_argument("--pulse-onsets", type=os.path.abspath, help="the pulse_onsets program")
    parser.add_argument("--bank", type=os.path.abspath)
    parser.add_argument("--presses", type=int, default=120)
    parser.add_argument("--show-keys", action="store_true", help="run the player with its view of the keys")
    parser.add_argument("--sdl", action="store_true", help="play through SDL's driver for the server")
    parser.add_argument("--period", type=int, help="with --sdl, the period in frames (default: the engine's)")
    parser.add_argument("--soak", type=float, help="hold an octave this many seconds instead of pressing")
    parser.add_argument("--busy", type=int, default=0, help="busy loops running during the soak")
    parser.add_argument("--starve-recorder", type=float, default=0.0, help="stop the recorder this long mid-soak")
    parser.add_argument("--check-onsets", type=os.path.abspath, help="play the pulse_tone_probe program's tones")
    parser.add_argument("--results", type=os.path.abspath, help="append the run's figures to this file")
    parser.add_argument("--compare", type=os.path.abspath, help="print the pairs of runs in this file and exit")
    parser.add_argument("server", nargs="?", choices=sorted(SERVERS))
    options = parser.parse_args()
    if options.compare:
        return compare(options.compare)
    missing = [name for name in ("vellicor", "shim", "onsets", "pulse_onsets", "bank", "server")
               if getattr(options, name) is None]
    if missing:
        parser.error("needed: " + ", ".join(missing))
    with x_display():
        with tempfile.TemporaryDirectory(prefix=f"key-latency-{options.server}-") as scratch:
            with SERVERS[options.server](Path(scratch) / "server") as server:
                workdir = Path(scratch) / "player"
                workdir.mkdir()
                if options.check_onsets:
                    check_onsets(server, workdir, options)
                    return 0
                if options.soak:
                    soak(server, workdir, options)
                    return 0
                rows, gaps, lost, reported_ms, facts = run(server, workdir, options)
        report(options.server + (" with --show-keys" if options.show_keys else ""), rows, gaps, lost, reported_ms, facts,
               None if options.sdl else GOALS_MS[options.server])
        if options.results:
            record_results(options.results, f"SDL-{options.period or 'engine period'}" if options.sdl else "engine",
                           [sum(r) for r in rows], gaps, facts[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
