"""vellicor's PipeWire MIDI node in a private PipeWire with WirePlumber:
pw-midiplay plays a MIDI file the test writes, naming the node as its
target. The probe (the node and the queue to the main thread) must print
every event of the file in order, once though the session manager links
the player too: notes of two channels, a velocity, the sustain pedal, All
Notes Off. `vellicor --midi` must link pw-midiplay playing a second file
and naming no target, and play it, heard at the null sink's monitor: a slot beyond the computer keyboard's,
a velocity's loudness, a note the pedal holds past its release, a note
All Notes Off ends; a source killed mid-note ends its note; after a
restart of PipeWire a source plays again.

Usage: midi_e2e.py --probe PATH --vellicor PATH --bank DIR
"""
import argparse
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
from harness.checks import Failure, check, check_sound, once_more_after_a_glitch, wait_until  # noqa: E402
from harness.player import bank_player  # noqa: E402
from harness.running import run_script  # noqa: E402
from harness.signal_analysis import (SINK_RATE, ends_in_silence, ends_in_tone, interior,  # noqa: E402
                                     segments, slot_frequency, steady_amplitude, zero_crossing_frequency)
from harness.sound_servers import PipeWireServer  # noqa: E402

NODE = "vellicor-midi"
# pw-midiplay starts once linked, and the first cycle of a new link may not
# reach the node: each file rests first, as a keyboard does.
LEAD_IN_MS = 200
# (delta ticks, message bytes); 480 ticks a quarter note at 120 bpm: 1 ms is
# about 1 tick.
EVENTS = [
    (LEAD_IN_MS, [0x90, 60, 100]), (120, [0x80, 60, 0]),
    (60, [0x91, 81, 64]), (60, [0xB1, 64, 127]), (30, [0x81, 81, 0]),
    (90, [0xB1, 64, 0]), (10, [0x90, 70, 127]), (40, [0xB0, 123, 0]),
]
EXPECTED = ["on 0/60/100", "off 0/60/0", "on 1/81/64", "cc 1/64/127", "off 1/81/0", "cc 1/64/0", "on 0/70/127",
            "cc 0/123/0"]


# For vellicor, at 1 ms a tick: (time ms, message). Note 69 + s plays slot s.
PLAYED = [
    (0, [0x90, 109, 127]), (300, [0x80, 109, 0]),                       # slot 40
    (500, [0x90, 69, 127]), (800, [0x80, 69, 0]),                       # slot 0
    (1000, [0x90, 69, 64]), (1300, [0x80, 69, 0]),                      # slot 0, velocity 64
    (1500, [0x90, 74, 127]), (1550, [0xB0, 64, 127]), (1600, [0x80, 74, 0]), (1900, [0xB0, 64, 0]),  # pedal
    (2100, [0x92, 76, 127]), (2400, [0xB2, 123, 0]),                    # All Notes Off, channel 3
]
# What is heard: (slot, start ms, end ms).
HEARD = [(40, 0, 300), (0, 500, 800), (0, 1000, 1300), (5, 1500, 1900), (7, 2100, 2400)]
# A note's edges may move by a cycle of the graph and the 5 ms fades.
EDGE_SLACK_MS = 30
# A note held for 10 s: slot 12, then slot 3; and slot 24 from a source
# that --midi-from leaves out.
HELD_SLOT, SLOT_AFTER_RESTART, LEFT_OUT_SLOT = 12, 3, 24
FROM = "midiplay"
# (64 / 127)^2, the loudness of velocity 64 against 127.
VELOCITY_64_GAIN = (64 / 127) ** 2


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi_file(path, events, tempo=500000):
    """A one-track file of (delta ticks, message) at 480 ticks a quarter
    note and `tempo` microseconds a quarter note."""
    track = variable_length(0) + bytes([0xFF, 0x51, 0x03]) + tempo.to_bytes(3, "big")
    track += b"".join(variable_length(delta) + bytes(message) for delta, message in events)
    track += variable_length(100) + bytes([0xFF, 0x2F, 0x00])
    path.write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def probe_hears_every_event(settings, scratch):
    midi_file = scratch / "notes.mid"
    write_midi_file(midi_file, EVENTS)
    with PipeWireServer(scratch / "server") as server:
        env = {**os.environ, **server.client_env()}
        probe = subprocess.Popen([settings.probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(line.strip() for line in probe.stdout))
        reader.start()
        try:
            wait_until(lambda: lines, 10.0, "the probe's node")
            check(lines[0] == "ready", f"the probe's node: {lines[0]!r}")
            played = subprocess.run(["pw-midiplay", "--target", NODE, str(midi_file)], env=env,
                                    capture_output=True, text=True, timeout=20)
            check(played.returncode == 0, f"pw-midiplay: status {played.returncode}, {played.stderr!r}")
            wait_until(lambda: len(lines) > len(EXPECTED), 5.0, "every event from the probe")
        finally:
            probe.stdin.close()
            probe.wait(timeout=10)
            reader.join()
        events = lines[1:]
        check(events == EXPECTED, f"events heard: {events}, expected {EXPECTED}")
        print(f"pw-midiplay --target {NODE}: {len(events)} events, in order, through the node and the queue")


def play_unlinked(midi_file, env, name=None):
    """pw-midiplay linked by no one (target 0), as a keyboard's bridge:
    vellicor links it. A `name` is its node's name and description."""
    named = ["-P", f'{{ node.name = "{name}" node.description = "{name}" }}'] if name else []
    return subprocess.Popen(["pw-midiplay", "--target", "0", *named, str(midi_file)], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def held_note_file(path, slot):
    write_midi_file(path, [(LEAD_IN_MS, [0x90, 69 + slot, 127]), (10000, [0x80, 69 + slot, 0])], tempo=480000)
    return path


def killed_source_ends_its_note(scratch, env, recording):
    """The held note sounds alone, the left-out source's unheard, and ends
    when its source is killed."""
    left_out = play_unlinked(held_note_file(scratch / "left-out.mid", LEFT_OUT_SLOT), env, name="other-keys")
    source = play_unlinked(held_note_file(scratch / "held.mid", HELD_SLOT), env)
    try:
        wait_until(lambda: ends_in_tone(recording.samples(), slot_frequency(HELD_SLOT), 0.2), 10.0,
                   f"slot {HELD_SLOT} to sound")
    except Failure as failure:
        samples = recording.samples()
        heard = [(round(a / SINK_RATE, 3), round(b / SINK_RATE, 3), round(zero_crossing_frequency(samples[a:b])))
                 for a, b in segments(samples)]
        raise Failure(f"{failure}; heard (s, s, Hz) {heard} of {len(samples) / SINK_RATE:.3f} s") from None
    finally:
        source.kill()
        source.wait()
    tone = interior(recording.samples(), segments(recording.samples())[-1])
    left_out.kill()
    left_out.wait()
    held, other = (steady_amplitude(tone, slot_frequency(slot)) for slot in (HELD_SLOT, LEFT_OUT_SLOT))
    check(other < held / 100, f"a source --midi-from {FROM} leaves out sounds: {other:.0f} against {held:.0f}")
    wait_until(lambda: ends_in_silence(recording.samples()), 5.0, "the killed source's note to end")
    print(f"slot {HELD_SLOT} ended with its source killed mid-note")


def plays_after_a_restart(scratch, server, env):
    server.stop(signal.SIGTERM, release_socket=False)
    server.start()
    server.wait_for_client("vellicor", what="back among the restarted server's clients")
    with server.record(scratch / "after-restart.raw") as recording:
        source = play_unlinked(held_note_file(scratch / "after-restart.mid", SLOT_AFTER_RESTART), env)
        try:
            wait_until(lambda: ends_in_tone(recording.samples(), slot_frequency(SLOT_AFTER_RESTART), 0.2), 15.0,
                       f"slot {SLOT_AFTER_RESTART} to sound after the restart")
        finally:
            source.kill()
            source.wait()
        wait_until(lambda: ends_in_silence(recording.samples()), 5.0, "its note to end")
    print(f"slot {SLOT_AFTER_RESTART} played after a restart of PipeWire")


def vellicor_plays_the_file(settings, scratch):
    midi_file = scratch / "played.mid"
    times = [at for at, _ in PLAYED]
    write_midi_file(midi_file, [(at - before, message) for (at, message), before in zip(PLAYED, [-LEAD_IN_MS, *times])],
                    tempo=480000)
    with PipeWireServer(scratch / "vellicor-server") as server:
        # The output pinned at its largest buffering, as the key tests pin
        # it: from a start at the smallest an idle machine that wakes late
        # may gap before the output has grown.
        player = bank_player(settings, scratch / "player", audio_driver=None,
                             extra_env={**server.client_env(), "PIPEWIRE_LATENCY": "1024/44100"})
        player.argv[1:1] = ["--midi", "--midi-from", FROM]
        with player:
            player.wait_for_stderr(f"MIDI input on PipeWire node {NODE}", timeout=20.0)
            player.open_window()
            server.wait_for_client("vellicor")
            env = {**os.environ, **server.client_env()}
            with server.record(scratch / "monitor.raw") as recording:
                played = play_unlinked(midi_file, env)
                _, errors = played.communicate(timeout=20)
                check(played.returncode == 0, f"pw-midiplay: status {played.returncode}, {errors!r}")
                wait_until(lambda: len(segments(recording.samples())) >= len(HEARD)
                           and len(recording.samples()) - segments(recording.samples())[-1][1] > SINK_RATE // 10,
                           10.0, "every note to sound and end")
                samples = recording.samples()
                killed_source_ends_its_note(scratch, env, recording)
            plays_after_a_restart(scratch, server, env)
            player.quit()
    found = segments(samples)
    check_sound(len(found) == len(HEARD), f"{len(found)} notes heard, expected {len(HEARD)}: {found}")
    origin = found[0][0] / SINK_RATE * 1000
    for (slot, start, end), (first, last) in zip(HEARD, found):
        heard_start, heard_end = first / SINK_RATE * 1000 - origin, last / SINK_RATE * 1000 - origin
        frequency = zero_crossing_frequency(interior(samples, (first, last)))
        print(f"slot {slot}: {heard_start:.1f} to {heard_end:.1f} ms, {frequency:.1f} Hz")
        check(abs(frequency - slot_frequency(slot)) < slot_frequency(slot) * 0.002,
              f"slot {slot} heard at {frequency:.1f} Hz")
        # A late wake-up of the source's or the server's realtime thread
        # moves a note whole, as it gaps a tone: the recording is spoilt.
        check_sound(abs(heard_start - start) < EDGE_SLACK_MS and abs(heard_end - end) < EDGE_SLACK_MS,
                    f"slot {slot} heard from {heard_start:.1f} to {heard_end:.1f} ms, played from {start} to {end}")
    loud, soft = (steady_amplitude(interior(samples, found[i]), slot_frequency(0)) for i in (1, 2))
    print(f"velocity 64 against 127: {soft / loud:.3f} (expected {VELOCITY_64_GAIN:.3f})")
    check(abs(soft / loud - VELOCITY_64_GAIN) < 0.02, f"velocity 64 sounds at {soft / loud:.3f} of 127")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--vellicor", required=True, type=os.path.abspath)
    parser.add_argument("--bank", required=True, type=os.path.abspath)
    settings = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="midi-e2e-") as scratch_name:
        scratch = Path(scratch_name)
        probe_hears_every_event(settings, scratch)
        once_more_after_a_glitch(lambda: vellicor_plays_the_file(settings, scratch))


if __name__ == "__main__":
    sys.exit(run_script("midi", main))
