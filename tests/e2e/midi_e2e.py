"""vellicor's PipeWire MIDI node in a private PipeWire with WirePlumber:
pw-midiplay plays a MIDI file the test writes, naming the node as its
target, and the probe (the node and the queue to the main thread, as the
player will run them) must print every event of the file in order: notes
of two channels, a velocity, the sustain pedal, All Notes Off.

Usage: midi_e2e.py --probe PATH
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
from harness.checks import check  # noqa: E402
from harness.running import run_script  # noqa: E402
from harness.sound_servers import PipeWireServer  # noqa: E402

NODE = "vellicor-midi"
# (delta ticks, message bytes); 480 ticks a quarter note at 120 bpm: 1 ms is
# about 1 tick.
EVENTS = [
    (0, [0x90, 60, 100]), (120, [0x80, 60, 0]),
    (60, [0x91, 81, 64]), (60, [0xB1, 64, 127]), (30, [0x81, 81, 0]),
    (90, [0xB1, 64, 0]), (10, [0x90, 70, 127]), (40, [0xB0, 123, 0]),
]
EXPECTED = ["on 0/60/100", "off 0/60/0", "on 1/81/64", "cc 1/64/127", "off 1/81/0", "cc 1/64/0", "on 0/70/127",
            "cc 0/123/0"]


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def write_midi_file(path):
    track = b"".join(variable_length(delta) + bytes(message) for delta, message in EVENTS)
    track += variable_length(100) + bytes([0xFF, 0x2F, 0x00])
    path.write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    settings = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="midi-e2e-") as scratch_name:
        scratch = Path(scratch_name)
        midi_file = scratch / "notes.mid"
        write_midi_file(midi_file)
        with PipeWireServer(scratch / "server") as server:
            env = {**os.environ, **server.client_env()}
            probe = subprocess.Popen([settings.probe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env)
            try:
                first = probe.stdout.readline().strip()
                check(first == "ready", f"the probe's node: {first!r}")
                played = subprocess.run(["pw-midiplay", "--target", NODE, str(midi_file)], env=env,
                                        capture_output=True, text=True, timeout=20)
                check(played.returncode == 0, f"pw-midiplay: status {played.returncode}, {played.stderr!r}")
                time.sleep(0.3)
            finally:
                probe.stdin.close()
                output = probe.stdout.read().split("\n")
                probe.wait(timeout=10)
            events = [line for line in output if line]
            check(events == EXPECTED, f"events heard: {events}, expected {EXPECTED}")
            print(f"pw-midiplay --target {NODE}: {len(events)} events, in order, through the node and the queue")


if __name__ == "__main__":
    sys.exit(run_script("midi", main))
