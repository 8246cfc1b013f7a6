#!/usr/bin/env python3
"""Saves the window of vellicor --show-keys as a PNG, with the given keys
held: run in the bank's directory on pcm/test, as the menu entry plays it,
with SDL's dummy audio driver, under a private Xvfb.

Usage: screenshot.py --vellicor PATH --bank DIR --output PNG KEY...
"""
import argparse
import os
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # the harness leaves no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from harness import view  # noqa: E402
from harness.player import Player  # noqa: E402
from harness.running import run_script  # noqa: E402
from harness.x_display import xdotool  # noqa: E402


def screenshot(options):
    with Player(options.vellicor, options.bank, args=["--show-keys", "pcm/test"], audio_driver="dummy") as player:
        window = player.open_window()
        # Wholly on the screen, whose image is read.
        xdotool("windowmove", "--sync", window, "0", "0")
        image = view.wait_for_drawing(window)
        try:
            for key in options.keys:
                xdotool("keydown", key)
                image = view.wait_for_image(window, lambda lit, before=image: lit != before, f"{key} to light")
            image.write_png(options.output)
        finally:
            for key in options.keys:
                xdotool("keyup", key)
        player.quit()
    print(f"{options.output}: {image.width} x {image.height}, keys {' '.join(options.keys)} held")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vellicor", required=True, type=os.path.abspath)
    parser.add_argument("--bank", required=True, type=os.path.abspath, help="directory holding pcm/test.N.pcm")
    parser.add_argument("--output", required=True, type=os.path.abspath)
    parser.add_argument("keys", nargs="+")
    options = parser.parse_args()
    return run_script("screenshot", lambda: screenshot(options))


if __name__ == "__main__":
    sys.exit(main())
