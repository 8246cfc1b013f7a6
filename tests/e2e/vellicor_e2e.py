#!/usr/bin/env python3
"""End-to-end checks of vellicor: the real program in an X server, typed at
with xdotool, its sound captured through SDL's disk audio driver.

Usage: vellicor_e2e.py --vellicor PATH --wm-close PATH --bank DIR CASE
Uses $DISPLAY, or starts its own Xvfb when none is set.
"""
import argparse
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
from harness import view  # noqa: E402
from harness.checks import check, wait_until  # noqa: E402
from harness.played_keys import check_place_lines, play_places  # noqa: E402
from harness.player import Player, bank_player  # noqa: E402
from harness.running import run_script  # noqa: E402
from harness.signal_analysis import slot_frequency  # noqa: E402
from harness.x_display import keycodes_by_name, xdotool  # noqa: E402


def first_three_slots(settings, workdir):
    """A player in a directory whose pcm/ holds slots 0 to 2 of the bank."""
    (workdir / "pcm").mkdir()
    for slot in range(3):
        (workdir / "pcm" / f"test.{slot}.pcm").symlink_to(Path(settings.bank) / "pcm" / f"test.{slot}.pcm")
    return Player(settings.vellicor, workdir)


def no_sound_device(settings, workdir):
    return Player(settings.vellicor, workdir, audio_driver="e2e_no_such_driver")


def view_player(settings, workdir, **options):
    return bank_player(settings, workdir, show_keys=True, **options)


def position_player(settings, workdir, **options):
    return bank_player(settings, workdir, keys_by_position=True, **options)


def position_view_player(settings, workdir, **options):
    return bank_player(settings, workdir, show_keys=True, keys_by_position=True, **options)


def place_keycode(name):
    """The server's key code of the place `name`, as xdotool sends it."""
    codes = keycodes_by_name()
    check(name in codes, f"the server's keymap has no key {name}")
    return str(codes[name])


def no_player(settings, workdir):
    return contextlib.nullcontext()


def check_tone(segment, slot, held, speed, what):
    """The tone's pitch is the slot's; it lasts about as long as the key was
    held, allowing for key latency and the capture's uneven pace."""
    _, captured, frequency = segment
    expected = slot_frequency(slot)
    check(abs(frequency - expected) < expected * 0.005,
          f"{what}: {frequency:.1f} Hz, expected slot {slot} at {expected:.1f} Hz")
    duration = captured / speed
    print(f"{what}: {frequency:.1f} Hz for {duration:.2f} s, held {held:.2f} s")
    check(held * 0.9 - 0.2 < duration < held * 1.1 + 0.4,
          f"{what}: sounded {duration:.2f} s ({captured:.2f} s captured) for a key held {held:.2f} s")


def check_tones(player, tones, last_tail=None):
    """The capture holds one tone per (slot, seconds held, name) of `tones`,
    each as check_tone wants; the last one's pitch is that of its final
    `last_tail` seconds when given. Returns the tones and the capture's
    speed."""
    segments = player.audio_segments()
    check(len(segments) == len(tones), f"expected {len(tones)} tones, got {segments}")
    if last_tail:
        segments[-1] = player.audio_segments(tail=last_tail)[-1]
    speed = player.audio_speed()
    for segment, (slot, held, what) in zip(segments, tones):
        check_tone(segment, slot, held, speed, what)
    return segments, speed


# --- cases -----------------------------------------------------------------

CASES = {}


def case(make_player=bank_player):
    """Registers a case, run with the player `make_player(settings,
    workdir)` makes."""
    def register(function):
        CASES[function.__name__] = (function, make_player)
        return function
    return register


@case()
def held_key_loops_its_slot(player, settings):
    """z held past the end of its 5 s sample sounds slot 0 at 440 Hz without
    a break for as long as it is held, with one key line, then silence."""
    player.open_window()
    held = player.hold("z", 6.0)
    time.sleep(0.5)
    player.quit()
    player.check_key_lines("7a, 0, z")
    [(start, length, _)], speed = check_tones(player, [(0, held, "z")])
    after = player.audio_seconds() - (start + length)
    check(after / speed > 0.2, f"only {after:.2f} s of silence after the release")


@case()
def held_key_released_while_the_player_is_stopped(player, settings):
    """z held until the keyboard repeats it, then let go while the player is
    stopped, so that it reads the repeats and the release late: one key line
    and one tone still."""
    player.open_window()
    xdotool("keydown", "z")
    player.wait_for_stderr("key: 7a, 0, z")
    time.sleep(1.0)  # past the X server's repeat delay of 660 ms
    player.process.send_signal(signal.SIGSTOP)
    try:
        time.sleep(0.3)  # repeats queue up meanwhile
        xdotool("keyup", "z")
    finally:
        player.process.send_signal(signal.SIGCONT)
    time.sleep(0.3)
    player.quit()
    player.check_key_lines("7a, 0, z")
    check(len(player.audio_segments()) == 1, f"expected one tone, got {player.audio_segments()}")


@case()
def shared_and_unmapped_keys(player, settings):
    """q and / both sound slot 15; a, Z and 1 print an empty line and sound
    nothing; x held for 2 s is one press and one release."""
    player.open_window()
    held_q = player.hold("q", 0.5)
    time.sleep(0.3)
    held_slash = player.hold("slash", 0.5)
    time.sleep(0.3)
    for key in ("a", "Z", "1"):
        xdotool("key", key)
    player.wait_for_stdout_lines(3)
    held_x = player.hold("x", 2.0)
    time.sleep(0.5)
    player.quit()

    player.check_key_lines("71, 15, q", "2f, 15, /", "78, 2, x")
    player.check_stdout("\n" * 4)
    check_tones(player, [(15, held_q, "q"), (15, held_slash, "/"), (2, held_x, "x")])


def modified_tone(player, steps):
    """Runs xdotool `steps` ("keydown 2", "wait", "keyup 2", ...): each
    "wait" waits for one more key line, then lets the note sound a moment,
    as does "pause". Returns the seconds from the first keydown of a
    playing key to the last keyup of one."""
    start = None
    lines = len(player.stderr_lines("key: "))
    for step in steps:
        action, _, key = step.partition(" ")
        if action == "wait":
            lines += 1
            wait_until(lambda: len(player.stderr_lines("key: ")) >= lines, 5.0, "a key line")
        if action in ("wait", "pause"):
            time.sleep(0.4)
            continue
        xdotool(action, key)
        if key not in ("Shift_L", "Control_L"):
            start = start or time.monotonic()
            end = time.monotonic()
    time.sleep(0.3)
    return end - start


@case()
def modifiers_changed_while_keys_are_held(player, settings):
    """On the server's US layout a note lasts as long as its key is held,
    also when Shift or Ctrl changed in between and the release arrives as
    another character: z as Z, 2 as @, 6 as ^, 9 as (, \\ as |, z as
    Ctrl+Z; Shift+; (:), Shift+2 (@), Shift+6 (^) released after Shift; and
    of 6 and 7 held together, 7 released as & ends only 7's note."""
    player.open_window()
    tones = []
    for key, slot in (("z", 0), ("2", 16), ("6", 23), ("9", 28), ("backslash", 17), ("0", 30)):
        tones.append((slot, modified_tone(player, [f"keydown {key}", "wait", "keydown Shift_L",
                                                   f"keyup {key}", "keyup Shift_L"])))
    tones.append((0, modified_tone(player, ["keydown z", "wait", "keydown Control_L", "keyup z",
                                            "keyup Control_L"])))
    for key, slot in (("semicolon", 16), ("2", 32), ("6", 33)):
        tones.append((slot, modified_tone(player, ["keydown Shift_L", f"keydown {key}", "wait", "keyup Shift_L",
                                                   f"keyup {key}"])))
    tones.append((23, modified_tone(player, ["keydown 6", "wait", "keydown 7", "wait", "keydown Shift_L",
                                             "keyup 7", "keyup Shift_L", "pause", "keyup 6"])))
    player.quit()

    # 6 sounds on alone after 7's release.
    check_tones(player, [(slot, held, f"slot {slot}") for slot, held in tones], last_tail=0.3)


@case()
def escape_quits_while_sounding(player, settings):
    player.open_window()
    xdotool("keydown", "z")
    player.wait_for_stderr("key: 7a, 0, z")
    time.sleep(0.3)
    xdotool("key", "Escape")
    status = player.exit_status()
    xdotool("keyup", "z")
    check(status == 0, f"exit status {status}")
    player.check_stdout("\n")
    segments = player.audio_segments()
    check(len(segments) == 1, f"expected one tone, got {segments}")
    start, length, _ = segments[0]
    check(player.audio_seconds() - (start + length) < 0.05, "the slot fell silent before the program ended")


@case()
def window_close_exits_with_status_0(player, settings):
    """A close request from the window manager; on a second run, the window
    destroyed by another program (which sends no close request) with a note
    sounding, after an unmap and map that must not end the player."""
    window = player.open_window()
    subprocess.run([settings.wm_close, window], check=True, timeout=10)
    player.check_exit()
    player.check_stdout("")

    with bank_player(settings, player.workdir) as second:
        try:
            window = second.open_window()
            xdotool("windowunmap", "--sync", window)
            xdotool("windowmap", "--sync", window)
            xdotool("windowfocus", "--sync", window)
            xdotool("keydown", "z")
            second.wait_for_stderr("key: 7a, 0, z")
            check(second.process.poll() is None, "the player ended on an unmap")
            xdotool("windowclose", window)
            second.check_exit(what="window destroyed: exit status")
        finally:
            xdotool("keyup", "z")


@case(no_player)
def help_and_version_open_no_window(_, settings):
    """-h and --help print the usage and one line per option, also after
    --show-keys and the MIDI options in any order; --version the version;
    with status 0 and no display to open. A MIDI option without its value,
    or a base that is no MIDI note, ends the player with status 2 and a
    line."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    usage = (r"usage: vellicor \[--show-keys\] \[--keys-by-position\] \[--midi\] \[--midi-base NOTE\] \[--midi-from NAME \.\.\.\] "
             r"\[base \[freeglut-option \.\.\.\]\]\n(  .*\n){10}")
    for options, expected in ((["-h"], usage), (["--help"], usage), (["--show-keys", "--help"], usage),
                              (["--midi-base", "21", "--show-keys", "--midi", "--help"], usage),
                              (["--keys-by-position", "--show-keys", "--help"], usage),
                              (["--version"], r"vellicor \d+\.\d+\.\d+\n")):
        result = subprocess.run([settings.vellicor, *options], env=env, capture_output=True, text=True, timeout=10)
        check(result.returncode == 0 and re.fullmatch(expected, result.stdout) and result.stderr == "",
              f"{options}: status {result.returncode}, {result.stdout!r}, {result.stderr!r}")
    for options, line in ((["--midi-base", "128"], 'vellicor: --midi-base wants a MIDI note from 0 to 127, not "128"\n'),
                          (["--midi", "--midi-base"], "vellicor: --midi-base wants a note\n"),
                          (["--midi-from"], "vellicor: --midi-from wants a name\n")):
        result = subprocess.run([settings.vellicor, *options], env=env, capture_output=True, text=True, timeout=10)
        check(result.returncode == 2 and result.stdout == "" and result.stderr == line,
              f"{options}: status {result.returncode}, {result.stdout!r}, {result.stderr!r}")


@case(first_three_slots)
def unloaded_slots_and_control_quit_keys(player, settings):
    """With slots 0 to 2 loaded, the key of slot 3, whose file is missing,
    says the play failed, and that of slot 4, after it, that the source
    voice failed. Ctrl+[ gives Escape's character and quits."""
    player.open_window()
    for key, line in (("c", "key: 63, 3, c\nmyxa2: play failed.\n"),
                      ("f", "key: 66, 4, f\nmyxa2: source voice failed.\n")):
        xdotool("key", key)
        player.wait_for_stderr(line)
    player.quit("ctrl+bracketleft")
    player.check_stdout("\n")


@case()
def interrupt_and_terminate_end_the_player(player, settings):
    """SIGINT ends the player like any console program; SIGTERM is checked
    on a second run."""
    player.open_window()
    player.process.send_signal(signal.SIGINT)
    player.check_exit(-signal.SIGINT, "SIGINT: exit status")
    with bank_player(settings, player.workdir) as second:
        second.open_window()
        second.process.send_signal(signal.SIGTERM)
        second.check_exit(-signal.SIGTERM, "SIGTERM: exit status")


@case()
def other_input_does_nothing(player, settings):
    """Arrow and function keys, mouse buttons, motion and the wheel reach
    the window and print nothing and sound nothing. Ctrl+3 gives Escape's
    character and quits."""
    window = player.open_window()
    before = player.stderr()
    for key in ("Left", "Right", "Up", "Down", "F1", "Home"):
        xdotool("key", key)
    xdotool("mousemove", "--window", window, "100", "100")
    for button in ("1", "2", "3", "4", "5"):
        xdotool("click", button)
    xdotool("mousedown", "1")
    xdotool("mousemove", "--window", window, "200", "150")
    xdotool("mouseup", "1")
    time.sleep(0.5)
    player.quit("ctrl+3")
    check(player.stderr() == before, f"standard error grew: {player.stderr()[len(before):]!r}")
    player.check_stdout("\n")
    check(player.audio_segments() == [], f"sound: {player.audio_segments()}")


@case(no_sound_device)
def no_samples_and_no_sound_device(player, settings):
    """Without sample files or a sound device the window still opens after
    the failure lines, and mapped keys still print their key line."""
    player.open_window()
    errors = player.stderr().splitlines()
    for line in ("pcm/test.0.pcm: can't open file.", "pcm load: 0 failed.", "myxa2: master voice failed."):
        check(line in errors, f"missing {line!r} in {errors}")
    xdotool("key", "z")
    player.wait_for_stderr("key: 7a, 0, z")
    player.quit()


@case()
def without_the_view_the_window_stays_one_colour(player, settings):
    """Without --show-keys the window shows one colour, the same while z is
    held and while the mouse is pressed on either manual's place, where it
    sounds nothing."""
    window = player.open_window()
    images = [view.window_image(window)]
    xdotool("keydown", "z")
    player.wait_for_stderr("key: 7a, 0, z")
    images.append(view.window_image(window))
    xdotool("keyup", "z")
    for x, y in ((30, 300), (200, 100)):
        xdotool("mousemove", "--window", window, str(x), str(y), "mousedown", "1")
        images.append(view.window_image(window))
        xdotool("mouseup", "1")
    # An event read after the mouse's.
    xdotool("key", "x")
    player.wait_for_stderr("key: 78, 2, x")
    images.append(view.window_image(window))
    player.quit()
    colours = set().union(*(image.colours() for image in images))
    check(len(colours) == 1, f"the window showed {len(colours)} colours")
    check(len(player.audio_segments()) == 2, f"expected the tones of z and x, got {player.audio_segments()}")


@case(view_player)
def view_lights_held_keys_and_the_mouse_plays(player, settings):
    """With --show-keys the window shows a drawing; z held lights one small
    region of it and the release gives back the same image. A mouse press
    inside that region lights the same, sounds slot 0 at 440 Hz until the
    release, and prints no key line."""
    z = view.check_view_lights_held_key(player, "z", hold=0.6)
    check(len(z.before.differing(z.lit)) == z.region.count, f"more changed than z's key {z.region}")
    check(z.released == z.before, "the image after z's release differs from the one before")
    x, y = z.region.inside
    xdotool("mousemove", "--window", z.window, str(x), str(y), "mousedown", "1")
    pressed = time.monotonic()
    try:
        lit = view.wait_for_image(z.window, lambda image: image != z.before, "the mouse to light a key")
        time.sleep(max(0.0, 0.6 - (time.monotonic() - pressed)))
    finally:
        xdotool("mouseup", "1")
        held = time.monotonic() - pressed
    check(lit == z.lit, f"the mouse lit {view.Region(z.before.differing(lit))}, z lit {z.region}")
    view.wait_for_image(z.window, lambda image: image == z.before, "the image from before after the mouse's release")
    player.quit()
    player.check_key_lines("7a, 0, z")
    check_tones(player, [(0, z.seconds, "z"), (0, held, "mouse")])


@case(view_player)
def view_status_shows_a_missing_sound_output(player, settings):
    """The view of a run without a sound output differs from that of a
    run with one in a band of status text, and nowhere else."""
    with_sound = view.wait_for_drawing(player.open_window())
    player.quit()
    with view_player(settings, player.workdir / "silent", audio_driver="e2e_no_such_driver") as silent:
        without = view.wait_for_drawing(silent.open_window())
        silent.wait_for_stderr("myxa2: master voice failed.")
        silent.quit()
    changed = view.Region(with_sound.differing(without))
    check(changed.bottom - changed.top < with_sound.height / 6, f"the views differ in {changed}")
    print(f"the views with and without a sound output differ in {changed}")


@case(position_player)
def places_play_their_slots_by_position(player, settings):
    """With --keys-by-position each of the 39 places, pressed by key code
    on the server's US layout, sounds its slot for as long as it is held,
    with one key line naming the US character (the key table would play
    [ as slot 34, ] as 18, \\ as 17, and ' and = not at all). Ctrl+[
    still quits."""
    player.open_window()
    tones = play_places(player, hold=0.25, pause=0.2)
    # Escape's character from a place's key (US [ with Ctrl) quits.
    player.quit("ctrl+bracketleft")
    lines = check_place_lines(player)
    for name, line in (("AD11", "key: 5b, 32, ["), ("AD12", "key: 5d, 34, ]"), ("AC11", "key: 27, 16, '"),
                       ("AC12", "key: 5c, 18, \\"), ("AE12", "key: 3d, 33, =")):
        check(line in lines, f"{name}: no line {line!r} in {lines}")
    player.check_stdout("\n")
    check_tones(player, tones)


@case(position_player)
def shift_over_a_place_changes_nothing(player, settings):
    """By position Shift changes neither the slot nor the note's end: a
    place pressed with Shift held plays its slot (z's place gives Z, 2's
    gives @), and a note ends with its key's release whether Shift was
    pressed or released in between; of two places held, the release of
    one ends only its note. Ctrl+3 still quits."""
    player.open_window()
    z, two, six, seven = (place_keycode(name) for name in ("AB01", "AE02", "AE06", "AE07"))
    tones = []
    tones.append((0, modified_tone(player, ["keydown Shift_L", f"keydown {z}", "wait", "keyup Shift_L",
                                            "pause", f"keyup {z}"])))
    tones.append((16, modified_tone(player, [f"keydown {two}", "wait", "keydown Shift_L", "pause", f"keyup {two}",
                                             "keyup Shift_L"])))
    tones.append((16, modified_tone(player, ["keydown Shift_L", f"keydown {two}", "wait", f"keyup {two}",
                                             "keyup Shift_L"])))
    tones.append((23, modified_tone(player, [f"keydown {six}", "wait", f"keydown {seven}", "wait",
                                             "keydown Shift_L", f"keyup {seven}", "keyup Shift_L", "pause",
                                             f"keyup {six}"])))
    player.quit("ctrl+3")
    player.check_key_lines("5a, 0, Z", "32, 16, 2", "40, 16, @", "36, 23, 6", "37, 25, 7")
    check_tones(player, [(slot, held, f"slot {slot}") for slot, held in tones], last_tail=0.3)


@case()
def without_the_option_the_character_table_holds(player, settings):
    """Without --keys-by-position the same key codes play as the key
    table's characters: US [ (the place of JIS @) plays slot 34, ' and =
    (the places of JIS : and ^) play nothing."""
    player.open_window()
    held = player.hold(place_keycode("AD11"), 0.4)
    time.sleep(0.3)
    for name in ("AC11", "AE12"):
        xdotool("key", place_keycode(name))
    player.wait_for_stdout_lines(2)
    player.quit()
    player.check_key_lines("5b, 34, [")
    player.check_stdout("\n" * 3)
    check_tones(player, [(34, held, "[")])


@case(position_view_player)
def view_by_position_labels_the_servers_characters(player, settings):
    """By position the view differs from the one of the key table's
    characters only where the US layout prints another character than
    JIS on a key: @, [, :, ], \\ and ^ become [, ], ', \\, nothing and =.
    A place held lights its key."""
    window = player.open_window()
    by_position = view.wait_for_drawing(window)
    xdotool("keydown", place_keycode("AD11"))
    player.wait_for_stderr("key: 5b, 32, [")
    lit = view.wait_for_image(window, lambda image: image != by_position, "the place right of p to light")
    xdotool("keyup", place_keycode("AD11"))
    view.wait_for_image(window, lambda image: image == by_position, "the image from before after the release")
    player.quit()
    with view_player(settings, player.workdir / "characters") as by_character:
        jis = view.wait_for_drawing(by_character.open_window())
        by_character.quit()
    changed = view.Region(by_position.differing(jis))
    check(changed.count > 0, "the views by position and by character are the same")
    check(changed.top > jis.height / 10, f"the views differ in {changed}, above the keys")
    lit_region = view.Region(by_position.differing(lit))
    print(f"the views by position and by character differ in {changed}; the held place lit {lit_region}")


# --- running ---------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellicor", required=True, type=os.path.abspath)
    parser.add_argument("--wm-close", required=True, type=os.path.abspath)
    parser.add_argument("--bank", required=True, type=os.path.abspath, help="directory holding pcm/test.N.pcm")
    parser.add_argument("case", choices=sorted(CASES))
    settings = parser.parse_args()
    function, make_player = CASES[settings.case]

    def run():
        with tempfile.TemporaryDirectory(prefix="vellicor-e2e-") as workdir:
            with make_player(settings, Path(workdir)) as player:
                function(player, settings)
    return run_script(settings.case, run)


if __name__ == "__main__":
    sys.exit(main())
