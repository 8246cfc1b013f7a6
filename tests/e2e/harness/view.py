"""The player's window as a person sees it: its pixels read back from the X
server (the screen's image where the window lies, whatever program drew
it), compared, searched for what changed, and saved as PNG."""
import collections
import ctypes
import os
import struct
import time
import zlib
from pathlib import Path

from .checks import check, wait_until
from .x_display import xdotool

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFFFFFFFFFF
DRAW_TIMEOUT = 10.0


class _XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    unsigned = ctypes.POINTER(ctypes.c_uint)
    x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), unsigned, unsigned,
                                 unsigned, unsigned]
    x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    return x11


class Image:
    """Width, height and 8-bit RGB rows, top to bottom; `origin` is where
    its first pixel lies in the window's own coordinates."""

    def __init__(self, width, height, rgb, origin=(0, 0)):
        self.width, self.height, self.rgb, self.origin = width, height, bytes(rgb), origin

    def __eq__(self, other):
        return (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def pixel(self, x, y):
        """The colour at the window's (x, y)."""
        at = 3 * ((y - self.origin[1]) * self.width + x - self.origin[0])
        return self.rgb[at:at + 3]

    def same_in(self, other, region):
        """Whether `other`, an image of the same part of the window, shows
        the same within the region's bounding box."""
        x0, y0 = self.origin
        for y in range(region.top, region.bottom):
            start = 3 * ((y - y0) * self.width + region.left - x0)
            end = start + 3 * (region.right - region.left)
            if self.rgb[start:end] != other.rgb[start:end]:
                return False
        return True

    def colours(self):
        return {self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)}

    def differing(self, other):
        """The window's (x, y) of each pixel that differs in `other`, an
        image of the same part of the window."""
        check((self.width, self.height, self.origin) == (other.width, other.height, other.origin),
              "images of different parts of the window")
        x0, y0 = self.origin
        return [(x0 + i // 3 % self.width, y0 + i // 3 // self.width) for i in range(0, len(self.rgb), 3)
                if self.rgb[i:i + 3] != other.rgb[i:i + 3]]

    def write_png(self, path):
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                               + chunk(b"IEND", b""))


def _geometry(x11, display, drawable):
    """Position and size of a window."""
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    sizes = [ctypes.c_uint() for _ in range(4)]  # width, height, border, depth
    check(x11.XGetGeometry(display, drawable, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                           *map(ctypes.byref, sizes)), f"no window {drawable}")
    return x.value, y.value, sizes[0].value, sizes[1].value


def window_image(window):
    """What the screen shows where the window `window` (an X id, as xdotool
    gives it) lies, less any part of it off the screen."""
    x11 = _xlib()
    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    check(display, "cannot open the X display")
    try:
        root = x11.XDefaultRootWindow(display)
        _, _, screen_width, screen_height = _geometry(x11, display, root)
        _, _, width, height = _geometry(x11, display, int(window))
        left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(display, int(window), root, 0, 0, ctypes.byref(left), ctypes.byref(top),
                                  ctypes.byref(child))
        x0, y0 = max(left.value, 0), max(top.value, 0)
        x1, y1 = min(left.value + width, screen_width), min(top.value + height, screen_height)
        check(x0 < x1 and y0 < y1, f"window {window} is off the screen")
        image = x11.XGetImage(display, root, x0, y0, x1 - x0, y1 - y0, ALL_PLANES, Z_PIXMAP)
        check(image, f"no image of window {window}")
        try:
            return Image(x1 - x0, y1 - y0, _rgb_of(image.contents), origin=(x0 - left.value, y0 - top.value))
        finally:
            x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(display)


def _rgb_of(image):
    check(image.bits_per_pixel == 32 and image.byte_order == 0
          and (image.red_mask, image.green_mask, image.blue_mask) == (0xFF0000, 0xFF00, 0xFF),
          f"unexpected pixel layout: {image.bits_per_pixel} bits, masks {image.red_mask:x} {image.green_mask:x} "
          f"{image.blue_mask:x}")
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    rgb = bytearray(3 * image.width * image.height)
    for y in range(image.height):
        row = data[y * image.bytes_per_line:y * image.bytes_per_line + 4 * image.width]
        out = 3 * image.width * y
        for channel, source in ((0, 2), (1, 1), (2, 0)):
            rgb[out + channel:out + 3 * image.width:3] = row[source::4]
    return rgb


class Region:
    """The bounding box of some pixels of a window, and the pixel among
    them nearest its middle."""

    def __init__(self, pixels):
        check(pixels, "no pixels changed")
        xs, ys = [x for x, _ in pixels], [y for _, y in pixels]
        self.left, self.top, self.right, self.bottom = min(xs), min(ys), max(xs) + 1, max(ys) + 1
        middle = ((self.left + self.right) / 2, (self.top + self.bottom) / 2)
        self.inside = min(pixels, key=lambda p: (p[0] - middle[0]) ** 2 + (p[1] - middle[1]) ** 2)
        self.count = len(pixels)

    def __repr__(self):
        return f"{self.count} pixels in ({self.left}, {self.top})-({self.right}, {self.bottom})"


def wait_for_image(window, condition, what, timeout=DRAW_TIMEOUT):
    """Polls the window's image until `condition(image)` holds; returns it."""
    found = []
    wait_until(lambda: condition(found.append(window_image(window)) or found[-1]), timeout, what)
    return found[-1]


def wait_for_drawing(window):
    """The window once it shows a drawing rather than one flat colour, the
    same on two looks in a row."""
    previous = []

    def settled(image):
        drawn = len(image.colours()) >= 4 and previous[-1:] == [image]
        previous.append(image)
        return drawn
    return wait_for_image(window, settled, "the view to be drawn")


def check_lit_key(before, lit, what):
    """The pixels of `lit` that took the colour most changed pixels took,
    a lit key's, form one small region: returns it. A status line that
    changed too is left out."""
    changed = before.differing(lit)
    check(changed, f"{what}: nothing changed")
    fill = collections.Counter(lit.pixel(x, y) for x, y in changed).most_common(1)[0][0]
    region = Region([(x, y) for x, y in changed if lit.pixel(x, y) == fill])
    check(region.right - region.left < before.width / 8 and region.bottom - region.top < before.height / 2
          and region.count > 50, f"{what}: not one key lit: {region}")
    return region


HeldKey = collections.namedtuple("HeldKey", "window before lit region seconds released")


def check_view_lights_held_key(player, key="z", hold=0.0):
    """The player's window (found and focused by player.open_window) shows
    a drawing; `key`, held for at least `hold` seconds, lights one small
    region of it, which its release gives back as it was. The pixels are
    the X server's, so any launcher will do (Wine's too), and a run
    without sound output, whose status line changes with the key, passes
    as well. Returns the window, the images before, while lit and once
    the key is back, the lit region and how long the key was held."""
    window = player.open_window()
    before = wait_for_drawing(window)
    xdotool("keydown", key)
    pressed = time.monotonic()
    try:
        lit = wait_for_image(window, lambda image: image != before, f"{key} to light a key")
        time.sleep(max(0.0, hold - (time.monotonic() - pressed)))
    finally:
        xdotool("keyup", key)
        held = time.monotonic() - pressed
    region = check_lit_key(before, lit, f"{key} held")
    released = wait_for_image(window, lambda image: image.same_in(before, region), f"{key} to go out at its release")
    return HeldKey(window, before, lit, region, held, released)
