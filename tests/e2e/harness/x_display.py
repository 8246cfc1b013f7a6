"""The X server the cases type into, and xdotool."""
import contextlib
import os
import re
import subprocess

from .checks import check


def xdotool(*args, timeout=10.0):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout)
    check(done.returncode == 0, f"xdotool {' '.join(args)}: status {done.returncode}: {done.stderr.strip()}")
    return done.stdout


@contextlib.contextmanager
def x_display():
    """$DISPLAY when set, else a private Xvfb for as long as the block runs."""
    if os.environ.get("DISPLAY"):
        yield
        return
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        check(display != "", "Xvfb did not start")
        os.environ["DISPLAY"] = ":" + display
        yield
    finally:
        server.terminate()
        server.wait()


def keycodes_by_name():
    """The X server's key codes by XKB key name ("AB01": 52, ...), aliases
    ("AC12" for "BKSL") included, as its keymap holds them now."""
    done = subprocess.run(["xkbcomp", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True, text=True,
                          timeout=10)
    check(done.returncode == 0, f"xkbcomp: status {done.returncode}: {done.stderr.strip()[-300:]}")
    codes = {name: int(code) for name, code in re.findall(r"^\s*<(\w+)>\s*=\s*(\d+)\s*;", done.stdout, re.M)}
    for alias, name in re.findall(r"^\s*alias\s+<(\w+)>\s*=\s*<(\w+)>\s*;", done.stdout, re.M):
        if name in codes:
            codes.setdefault(alias, codes[name])
    return codes
