#!/usr/bin/env python3
"""The Windows builds under Wine, each in a private Wine prefix of its own
and each through the same checks: plessard.exe must write the same banks
and print the same lines (CR LF line ends aside) as the Linux plessard;
vellicor.exe must play through Wine's PulseAudio driver into a private
PulseAudio daemon, recorded from a pipe sink while xdotool plays, through
XAudio2 2.7, and through 2.9 from play.cmd of the build's unpacked ZIP with
2.7 disabled; without XAudio2 or without any sound output it must say so
and go on, its --show-keys view lighting a held key.

Usage: windows_e2e.py --windows-build DIR... --linux-plessard PATH --package ZIP...
Uses $DISPLAY, or starts its own Xvfb when none is set.
"""
import argparse
import filecmp
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
from harness.checks import check, once_more_after_a_glitch, wait_until  # noqa: E402
from harness.played_keys import PLACES, check_place_lines, play_and_check_keys, play_places  # noqa: E402
from harness.player import STARTUP_TIMEOUT, Player  # noqa: E402
from harness.running import run_script  # noqa: E402
from harness.sound_servers import PulseAudioServer  # noqa: E402
from harness.wine import WinePrefix  # noqa: E402
from harness.view import check_view_lights_held_key  # noqa: E402

# Wine's XAudio2 mixes in periods of 10 ms, and keeps its stream running
# from start-up.
WINE_XAUDIO2_PERIOD = 0.01
# Wine's PulseAudio driver names its client after the product name of the
# program's version resource.
WINE_CLIENT = "plessard-vellicor"
WINE_ABSENT_PLACES = ("AB11",)
# The pages the README links to, shipped beside it.
DOCUMENTATION_PAGES = ("development.md", "plessard.md", "sound-servers.md", "vellicor-view.png", "vellicor.md",
                       "windows.md")
FOUR_KINDS = ("basefq: 440\n"
              "sin wave: 0.25, 0.25, 1, 8000\n"
              "middle notches: 0.25, 0.25, 2, 4000\n"
              "forward notches: 0.3, 0.2, 3, 2000\n"
              "backwawrd notches: 0.2, 0.15, 4, 1000   a remark\n")


def console_lines(output):
    return output.decode(errors="replace").replace("\r\n", "\n").splitlines()


def same_banks(linux_dir, windows_dir):
    """The pcm directories hold the same file names with the same bytes;
    returns the number of files compared."""
    linux_pcm, windows_pcm = Path(linux_dir) / "pcm", Path(windows_dir) / "pcm"
    names, windows_names = (sorted(p.name for p in pcm.iterdir()) if pcm.is_dir() else []
                            for pcm in (linux_pcm, windows_pcm))
    check(names == windows_names, f"file names differ: {sorted(set(names) ^ set(windows_names))[:10]}")
    differing = [n for n in names if not filecmp.cmp(linux_pcm / n, windows_pcm / n, shallow=False)]
    check(not differing, f"{len(differing)} of {len(names)} files differ, first {differing[:5]}")
    return len(names)


def compare_plessard(linux_plessard, build, wine, scratch, name, args, same_dir=None):
    """Runs both programs with `args`, the Windows one in `same_dir` when
    given (over an earlier bank); returns the Linux run's directory."""
    linux_dir = Path(scratch) / f"linux-{name}"
    windows_dir = Path(same_dir) if same_dir else Path(scratch) / f"windows-{name}"
    for directory in (linux_dir, windows_dir):
        directory.mkdir(exist_ok=True)
        for tone_file, text in (("four.tgw", FOUR_KINDS), ("four_crlf.tgw", FOUR_KINDS.replace("\n", "\r\n"))):
            (directory / tone_file).write_bytes(text.encode())
        (directory / "folder.tgw").mkdir(exist_ok=True)
    linux = subprocess.run([linux_plessard, *args], cwd=linux_dir, capture_output=True, timeout=120)
    windows = wine.run([str(build / "plessard.exe"), *args], cwd=windows_dir)
    check(windows.returncode == linux.returncode, f"{name}: status {windows.returncode}, Linux {linux.returncode}")
    for stream, linux_text, windows_text in (("standard output", linux.stdout, windows.stdout),
                                             ("standard error", linux.stderr, windows.stderr)):
        check(console_lines(windows_text) == console_lines(linux_text),
              f"{name}: {stream}: {console_lines(windows_text)[:3]}, Linux {console_lines(linux_text)[:3]}")
    files = same_banks(linux_dir, windows_dir)
    print(f"plessard {' '.join(args) or '(no arguments)'}: status {linux.returncode}, {len(console_lines(linux.stdout))} lines, "
          f"{files} files, the same")
    return linux_dir


def check_plessard(linux_plessard, build, wine, scratch):
    default = compare_plessard(linux_plessard, build, wine, scratch, "default", [])
    # A second run into the same pcm/ replaces the earlier bank's files.
    compare_plessard(linux_plessard, build, wine, scratch, "replaced", ["-16", "-basefq", "220"],
                     same_dir=Path(scratch) / "windows-default")
    for name, args in (("four-kinds", ["four.tgw", "four_crlf.tgw"]), ("usage", ["-h"]),
                       ("missing", ["missing.tgw", "four.tgw"]), ("not-a-file", ["folder.tgw", "four.tgw"]),
                       ("not-tgw", ["notes.txt"])):
        compare_plessard(linux_plessard, build, wine, scratch, name, args)
    return default


def check_vellicor(build, wine, scratch, bank):
    """The tones through XAudio2 2.7. Without XAudio2, or without a sound
    output for 2.7 and for 2.9 alike, the player says so, its view lights
    a held key that plays nothing, and Escape ends it. With --midi and no
    MIDI device it says that once."""
    vellicor = build / "vellicor.exe"
    pcm = [str(Path(bank) / "pcm" / "test")]
    check_tones(wine, scratch / "player", vellicor, pcm, wine.env)
    print("vellicor.exe (XAudio2 2.7): window, key lines, tones, chord and Escape as on Linux")
    silent = no_sound_output(scratch)
    for what, env, message in (("no XAudio2", wine.without("xaudio2_7", "xaudio2_8", "xaudio2_9"), "init failed."),
                               ("XAudio2 2.7, no sound output", {**wine.env, **silent}, "master voice failed."),
                               ("XAudio2 2.9, no sound output", {**wine.without("xaudio2_7"), **silent},
                                "master voice failed.")):
        with Player(vellicor, scratch / what.replace(" ", "-"), args=["--show-keys", *pcm], launcher=[wine.loader],
                    extra_env=env) as player:
            player.wait_for_stderr(f"myxa2: {message}", timeout=STARTUP_TIMEOUT)
            check_view_lights_held_key(player, "z")
            player.wait_for_stderr("key: 7a, 0, z\nmyxa2: source voice failed.")
            player.quit()
        print(f"vellicor.exe --show-keys ({what}): 'myxa2: {message}', the view lit z, which played nothing, Escape")
    # Wine has no MIDI devices here: --midi says so once and the keys play on.
    with Player(vellicor, scratch / "midi-without-devices", args=["--midi", *pcm], launcher=[wine.loader],
                extra_env=wine.env) as player:
        player.wait_for_stderr("vellicor: no MIDI input device; MIDI input is off.", timeout=STARTUP_TIMEOUT)
        player.open_window()
        player.quit()
    print("vellicor.exe --midi without MIDI devices: 'vellicor: no MIDI input device; MIDI input is off.', Escape")
    check_places(vellicor, wine, scratch, pcm, silent)


def check_places(vellicor, wine, scratch, pcm, silent):
    """With --keys-by-position each of the 39 places, pressed by X key code
    (Wine hands Windows the key's scan code), gives a key line with its
    slot, whose play fails for want of a sound output; Escape quits. Wine
    derives its scan codes from the X layout's keysyms, and the server's US
    layout has none on the key right of the slash (JIS \\, AB11): Wine
    gives that key no scan code, as a US keyboard has no such key."""
    with Player(vellicor, scratch / "by-position", args=["--keys-by-position", "--show-keys", *pcm],
                launcher=[wine.loader], extra_env={**wine.env, **silent}) as player:
        player.wait_for_stderr("myxa2: master voice failed.", timeout=STARTUP_TIMEOUT)
        player.open_window()
        play_places(player, hold=0.1, pause=0.05, absent=WINE_ABSENT_PLACES)
        wait_until(lambda: len(player.stderr_lines("key: ")) >= len(PLACES) - len(WINE_ABSENT_PLACES), 10.0,
                   "a key line per place")
        time.sleep(0.3)
        player.quit()
        lines = check_place_lines(player, absent=WINE_ABSENT_PLACES)
    print(f"vellicor.exe --keys-by-position: {len(lines)} places by key code gave their slots: "
          f"{' '.join(line.split(', ', 2)[2] for line in lines)}")


def no_sound_output(scratch):
    """An environment in which Wine finds no sound server and no ALSA
    device, whatever runs on the machine."""
    alsa_config = scratch / "no-alsa-devices.conf"
    alsa_config.write_text("")
    return {"PULSE_SERVER": f"unix:{scratch / 'no-sound-server'}", "ALSA_CONFIG_PATH": str(alsa_config)}


def check_play_cmd(wine, folder, bank):
    """play.cmd of the unpacked ZIP with XAudio2 2.7 disabled, as on a
    stock Windows 10: it writes the Linux bank, then plays it."""
    check_tones(wine, folder, "play.cmd", [], wine.without("xaudio2_7"), launcher=["cmd", "/c"])
    files = same_banks(bank, folder)
    print(f"play.cmd of {folder.name} (XAudio2 2.7 disabled): {files} files written as on Linux, "
          "window, key lines, tones, chord and Escape as on Linux")


def check_tones(wine, workdir, program, args, env, launcher=()):
    def play():
        with PulseAudioServer(Path(workdir) / "server", pipe_sink=True) as server, \
                server.record(Path(workdir) / "sink.raw") as recording, \
                Player(program, workdir, args=args, extra_env={**env, **server.client_env()},
                       launcher=[wine.loader, *launcher]) as player:
            play_and_check_keys(server, recording, player, WINE_CLIENT, WINE_XAUDIO2_PERIOD)
    once_more_after_a_glitch(play)


def version_resource(exe_bytes):
    """File and product version of a program's version resource."""
    at = exe_bytes.find(struct.pack("<I", 0xFEEF04BD))
    check(at >= 0, "no version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", exe_bytes, at + 8)
    as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    return as_text(file_ms, file_ls), as_text(product_ms, product_ls)


def check_package(package):
    """The ZIP holds the two programs, each with its version resource,
    play.cmd, the README with the pages it links to, the licence, the
    example tone file and the example scales, under one folder named after
    the archive."""
    top = Path(package).name.removesuffix(".zip")
    version = re.fullmatch(r"plessard-vellicor-(\d+\.\d+\.\d+)-win(32|64)", top)
    check(version, f"package name {Path(package).name}")
    expected = sorted(f"{top}/{name}" for name in
                      ("plessard.exe", "vellicor.exe", "play.cmd", "README.md", "LICENSE", "examples/organ.tgw",
                       "examples/just-major.scl", "examples/meantone-quarter-comma.scl", "examples/bohlen-pierce.scl",
                       *(f"docs/{page}" for page in DOCUMENTATION_PAGES)))
    with zipfile.ZipFile(package) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        check(names == expected, f"{Path(package).name} holds {names}, expected {expected}")
        for program in ("plessard.exe", "vellicor.exe"):
            exe = archive.read(f"{top}/{program}")
            versions = version_resource(exe)
            check(versions == (version[1] + ".0",) * 2, f"{program}: file and product version {versions}")
            check("FileDescription".encode("utf-16-le") in exe, f"{program}: no description")
    print(f"{Path(package).name}: {len(names)} files as expected, versions {version[1]}")


def check_windows_build(settings):
    for package in settings.package:
        check_package(package)
    with tempfile.TemporaryDirectory(prefix="windows-e2e-") as scratch:
        for build in settings.windows_build:
            check_build(settings, Path(build), Path(scratch) / build.name)


def check_build(settings, build, scratch):
    """Everything the stage tests of one build, the same for either
    architecture, in a Wine prefix of the build's own."""
    with WinePrefix(scratch, build / "plessard.exe") as wine:
        package = [p for p in settings.package if p.endswith(f"-{wine.arch}.zip")]
        check(len(package) == 1, f"one {wine.arch} ZIP expected among {settings.package}")
        with zipfile.ZipFile(package[0]) as archive:
            archive.extractall(scratch / "unpacked")
        bank = check_plessard(settings.linux_plessard, build, wine, scratch)
        check_vellicor(build, wine, scratch, bank)
        check_play_cmd(wine, scratch / "unpacked" / Path(package[0]).name.removesuffix(".zip"), bank)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-build", required=True, nargs="+", type=lambda p: Path(p).absolute(),
                        help="directories holding plessard.exe and vellicor.exe, each build tested alike")
    parser.add_argument("--linux-plessard", required=True, type=os.path.abspath)
    parser.add_argument("--package", nargs="+", required=True,
                        help="the Windows ZIPs, whose file lists are checked; each tested build's own is run")
    settings = parser.parse_args()
    return run_script("windows", lambda: check_windows_build(settings))


if __name__ == "__main__":
    sys.exit(main())
