#!/usr/bin/env python3
"""GrolStandalone driven as a user would, in a real window on a virtual display.

Run under an X display (ctest starts it through xvfb-run), with --window-manager under openbox too.
Runs of the program share one temporary HOME, in which ~/.config/user-dirs.dirs is a FIFO (GROL
never opens that file: reading it would freeze the program), and start in an empty folder:
  1. open (the window's title must be readable as desktops read it); drag the pattern out of DRAG
     MIDI OUT with the pointer into a window of another program, press Escape before releasing it
     there (the drag must leave that window and drop nothing), drag it again into the window, which
     takes it as a move, then into a Qt 5 window, pressing and releasing the right button on the
     way (the drag must go on; each file received must be the pattern on screen, its URI
     percent-encoded; the card must rest again after each end of a drag); drag it out again and
     release it over GROL's own window (nothing may change; the types the window offers must not
     repeat); close: the program saves its first state (a random seed, the light theme, no
     reference file);
  2. open again, click GROL, press space twice (preview on, then off), open the settings, pick the
     other theme, close the settings, click the star, click DRUMS, drop a text file and then a MIDI
     file onto the pattern display (the second loads), let a drag's source die over the window
     (its veil goes when the pointer moves), drop a MIDI file from another program onto the window
     (the drop veil, then the reference card); save the state twice through the Options menu and
     cancel a load (each chooser must show in time, the first in HOME, the second in the folder of
     the file saved first), close the window.
Each action must change the window where it should and nowhere else (crops of screenshots taken
before and after), and the state saved on exit must hold a new seed, the new theme, the drums on,
the dropped file and the starred roll in the saved-rolls file. Then a run with a relative HOME must
leave the folder it started in empty, and under the window manager a desktop that publishes a scale
of 2 (XSETTINGS) must get the window at twice its size. No run may start another program (strace
sees every one), and nothing may appear in HOME or the starting folder besides GROL's own files.

Nothing here waits a fixed time: each step waits, with a generous deadline, for what shows that it
happened: a window, a change on screen, a file, a message of the other program of a drag and drop,
or GROL's answer to a probe sent after the input (xdnd.DropSource.probe).

Besides the Python standard library it uses python3-xlib (input, screenshots and tests/e2e/xdnd.py:
the other program's side of drag and drop), python3-pyqt5 (tests/e2e/qt_drop_target.py: the Qt
window), strace, xdotool (finding windows), xprop and openbox. Screenshots land in the folder given
by --out as PNG files, with each run's output and the programs it started.
"""

import argparse
import colorsys
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ET
import zlib

sys.dont_write_bytecode = True  # no cache of the helper in the source tree
try:
    import xdnd
    from Xlib import X, XK, display
    from Xlib.ext import damage, xtest
except ImportError:  # reported in main()
    xdnd = None
import qt_drop_target

# The editor's content in logical pixels at 100% (its layout is fixed).
EDITOR_W, EDITOR_H = 760, 672
EDITOR = (0, 0, EDITOR_W, EDITOR_H)
NEW_ROLL = (210, 316, 120, 54)
PREVIEW = (340, 316, 110, 54)
GEAR = (464, 34, 34, 34)
STAR = (677, 25, 24, 18)
SEED_CARD = (510, 20, 230, 74)
SEED_NUMBER = (522, 43, 206, 25)
SEED_TEXT = (522, 43, 206, 44)          # the seed number and the info line below it
SEED_LABEL = (514, 24, 60, 20)          # "SEED" on the card: fixed colours in both themes
PIANO_ROLL = (20, 124, 720, 176)
DRUMS = (460, 316, 96, 54)
DRAG_OUT = (566, 316, 174, 54)          # the DRAG MIDI OUT card
REFERENCE_CARD = (20, 272, 720, 28)     # below the shorter pattern display of the reference mode
KNOBS_MIDDLE = (370, 450, 20, 20)       # where a drag crosses the window
SETTINGS_CARD = (100, 131, 560, 410)    # the settings panel's card over a 760 x 672 content
LIGHT_BUTTON = (100 + 151, 131 + 115, 100, 38)
DARK_BUTTON = (100 + 259, 131 + 115, 100, 38)
SETTINGS_CLOSE = (100 + 521, 131 + 7, 32, 28)
MARGIN = (2, 200, 16, 100)              # plain background left of the pattern display
FRAME_COLOURS = {(0x8e, 0x89, 0x7f): "light", (0x41, 0x3f, 0x3d): "dark"}

# The standalone wrapper's Options menu, in the order it lists them (separators aside).
SAVE_STATE_ITEM, LOAD_STATE_ITEM = 1, 2
# JUCE's file chooser dialog keeps its file name box this far above its bottom edge.
FILE_BOX_FROM_BOTTOM = 64

# A partial repaint blends anti-aliased edges a few levels differently from a full one (seen: up to
# 15 of 255 along a button's edge), so colours count as changed only beyond this. Every change an
# action makes (text, a colour of the theme, a glyph) is far larger.
TOLERANCE = 32
# An action must change at least this many pixels where it should.
MIN_CHANGED = 20

# Deadlines, generous so that a busy machine only makes the test slower: the program's window at
# start, its exit after its close button, and anything an action should show.
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0
SHOW_TIMEOUT = 30.0
# Between two looks at the screen (or a file) while waiting for a change.
POLL = 0.05


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


def wait_until(condition, timeout, what):
    """Polls condition() until it is true; fails with what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("no %s within %.0f s" % (what, timeout))
        time.sleep(POLL)


# --- images -----------------------------------------------------------------------------------

class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, x, y, w):
        i = (y * self.width + x) * 3
        return self.rgb[i:i + w * 3]

    def crop_bytes(self, rect):
        x, y, w, h = rect
        return b"".join(self.row(x, yy, w) for yy in range(y, y + h))

    def mean(self, rect):
        data = self.crop_bytes(rect)
        n = len(data) // 3
        return tuple(sum(data[c::3]) / n for c in range(3))

    def save_png(self, path):
        raw = b"".join(b"\x00" + self.row(0, y, self.width) for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def changed_pixels(a, b, area, tolerance=TOLERANCE):
    """Points (x, y) inside area (in image coordinates) whose colour differs."""
    x0, y0, w, h = area
    points = []
    for y in range(y0, y0 + h):
        ra, rb = a.row(x0, y, w), b.row(x0, y, w)
        if ra == rb:
            continue
        for i in range(0, w * 3, 3):
            if max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2])) > tolerance:
                points.append((x0 + i // 3, y))
    return points


def inside(point, rect):
    x, y = point
    return rect[0] <= x < rect[0] + rect[2] and rect[1] <= y < rect[1] + rect[3]


def bounds(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


# --- the display ------------------------------------------------------------------------------

def run(*args, check=True):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if check and result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


def visible_windows(pid, name=None):
    """The ids of the shown windows of process pid, of that exact name if given."""
    args = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)]
    if name is not None:
        args += ["--name", "^%s$" % re.escape(name)]
    return run(*args, check=False).split()


class Desktop:
    """The test's own connection to the display: the pointer and the keys (through XTest, as a
    user's hand), where windows are and what they show. Every input has reached the X server when
    its call returns."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        if not self.display.has_extension("XTEST"):
            raise Failure("the X server has no XTEST extension for the pointer and the keys")
        info = self.display.display.info
        formats = [f for f in info.pixmap_formats if f.depth == self.display.screen().root_depth]
        if (self.display.screen().root_depth != 24 or not formats or formats[0].bits_per_pixel != 32
                or info.image_byte_order != X.LSBFirst):
            raise Failure("screenshots need a 24-bit display (xvfb-run -s \"-screen 0 WxHx24\")")
        if not self.display.has_extension("DAMAGE"):
            raise Failure("the X server has no DAMAGE extension to see a window paint")
        self.display.damage_query_version()
        self.damage_event = self.display.extension_event.DamageNotify
        self.watched = set()

    def close(self):
        self.display.close()

    def size(self):
        geometry = self.root.get_geometry()
        return geometry.width, geometry.height

    def geometry(self, window):
        """(x, y, width, height) of a window, x and y on the screen."""
        w = self.display.create_resource_object("window", int(window))
        geometry = w.get_geometry()
        origin = self.root.translate_coords(w, 0, 0)
        return origin.x, origin.y, geometry.width, geometry.height

    def screenshot(self, window):
        w = self.display.create_resource_object("window", int(window))
        geometry = w.get_geometry()
        width, height = geometry.width, geometry.height
        data = w.get_image(0, 0, width, height, X.ZPixmap, 0xffffffff).data
        if len(data) != width * height * 4:
            raise Failure("a screenshot of %d x %d came with %d bytes" % (width, height, len(data)))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return Image(width, height, bytes(rgb))

    def repaint_whole(self, window, timeout):
        """Makes the window paint itself whole and returns once it has. The exposure the test sends
        keeps its pixels (JUCE's windows have no background), and JUCE paints every region that is
        due in one pass: whatever the window had to repaint before is painted by then too."""
        w = self.display.create_resource_object("window", int(window))
        if window not in self.watched:
            w.damage_create(damage.DamageReportRawRectangles)  # freed with the window
            self.watched.add(window)
        self.display.sync()
        while self.display.pending_events():  # what it painted before
            self.display.next_event()
        geometry = w.get_geometry()
        w.clear_area(0, 0, 0, 0, exposures=True)
        self.display.flush()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.display.pending_events():
                e = self.display.next_event()
                if (e.type == self.damage_event and e.drawable.id == int(window) and e.area.x == 0 and e.area.y == 0
                        and e.area.width >= geometry.width and e.area.height >= geometry.height):
                    return
            select.select([self.display.fileno()], [], [], POLL)
        raise Failure("window 0x%x did not paint itself whole within %.0f s of an exposure" % (int(window), timeout))

    def has_keyboard(self, window):
        """Whether keys go to window: it or a window inside it has the input focus, or no window
        manager runs and the focus follows the pointer (which the caller has put over it)."""
        focus = self.display.get_input_focus().focus
        if focus == X.PointerRoot:
            return True
        target = int(window)
        while isinstance(focus, type(self.root)) and focus.id not in (0, self.root.id):
            if focus.id == target:
                return True
            focus = focus.query_tree().parent
        return False

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def button(self, number, down):
        xtest.fake_input(self.display, X.ButtonPress if down else X.ButtonRelease, number)
        self.display.sync()

    def key(self, name, held=()):
        """A key pressed and released, with the keys named in held (such as Control_L) held."""
        codes = [self.display.keysym_to_keycode(XK.string_to_keysym(n)) for n in list(held) + [name]]
        if not all(codes):
            raise Failure("no key for one of %s on this display" % (list(held) + [name]))
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def type(self, text):
        names = {"-": "minus", "/": "slash", ".": "period"}
        for c in text:
            self.key(names.get(c, c))


class XSettingsOwner:
    """Publishes integer settings as a desktop's settings daemon does (the XSETTINGS protocol: the
    _XSETTINGS_S0 selection, its owner's _XSETTINGS_SETTINGS property), from its own connection,
    until closed. Programs read them as they start."""

    def __init__(self, settings):
        self.display = display.Display()
        root = self.display.screen().root
        self.own = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
        body = b""
        for name, value in settings.items():
            name = name.encode()
            body += struct.pack("<BxH", 0, len(name)) + name + b"\0" * (-len(name) % 4) + struct.pack("<Ii", 0, value)
        atom = self.display.intern_atom("_XSETTINGS_SETTINGS")
        self.own.change_property(atom, atom, 8, struct.pack("<B3xII", 0, 0, len(settings)) + body)
        selection = self.display.intern_atom("_XSETTINGS_S0")
        self.own.set_selection_owner(selection, X.CurrentTime)
        self.display.sync()
        if self.display.get_selection_owner(selection) != self.own:
            raise Failure("another program owns the desktop's settings (_XSETTINGS_S0)")

    def close(self):
        self.own.destroy()
        self.display.close()


class WindowManager:
    """openbox on the display, with a home of its own (it keeps a log and sessions there)."""

    def __init__(self, desktop, folder):
        os.makedirs(folder)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = folder
        self.log = open(os.path.join(folder, "openbox.log"), "wb")
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        check = desktop.display.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: self.process.poll() is not None or desktop.root.get_full_property(check, X.AnyPropertyType),
                   START_TIMEOUT, "window manager (openbox) on the display")
        if self.process.poll() is not None:
            raise Failure("openbox exited at start with code %d" % self.process.returncode)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


# --- the program and its window ---------------------------------------------------------------

class Standalone:
    """GrolStandalone started under strace, which writes down every program it starts, in the
    folder cwd; its output and that list land in out as <name>.log and <name>.programs."""

    def __init__(self, desktop, app, env, out, name, cwd):
        self.desktop = desktop
        self.out = out
        self.log_path = os.path.join(out, name + ".log")
        self.programs_path = os.path.join(out, name + ".programs")
        self.log_file = open(self.log_path, "wb")
        # JUCE's Debug build takes strace for a debugger and, after logging an assertion, breaks
        # into it with kill(0, SIGTRAP), which would end the whole process group: strace makes
        # every kill of the program's a no-op, and the program gets a process group of its own.
        self.tracer = subprocess.Popen(["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=execve,kill",
                                        "-e", "inject=kill:retval=0", "-e", "signal=none", "-o", self.programs_path, app],
                                       env=env, cwd=cwd, stdout=self.log_file, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        self.pid = self.traced_pid(app)
        self.window = self.find_window()
        self.prober = xdnd.DropSource()
        self.origin = None

    def traced_pid(self, app):
        """The program's process: the child of strace that runs app (strace may start a child of
        its own first, to try its system call filter)."""
        children = "/proc/%d/task/%d/children" % (self.tracer.pid, self.tracer.pid)
        found = []

        def started():
            if self.tracer.poll() is not None:
                raise Failure("strace exited at start with code %d:\n%s" % (self.tracer.returncode, self.log_text()))
            with open(children) as f:
                for pid in f.read().split():
                    try:
                        if os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(app):
                            found.append(int(pid))
                    except OSError:  # gone meanwhile
                        pass
            return found

        wait_until(started, START_TIMEOUT, "GrolStandalone started by strace")
        return found[0]

    def find_window(self):
        ids = []

        def shown():
            if self.tracer.poll() is not None:
                raise Failure("GrolStandalone exited at start with code %d" % self.tracer.returncode)
            ids[:] = visible_windows(self.pid)
            return ids

        wait_until(shown, START_TIMEOUT, "visible window of GrolStandalone")
        return ids[0]

    def sync(self):
        """Returns once the program has handled every input sent so far (see xdnd.DropSource.probe).
        Never while its own drag runs: the probe would enter that drag's bookkeeping."""
        try:
            self.prober.probe(int(self.window), SHOW_TIMEOUT)
        except xdnd.XdndError as error:
            raise Failure("GrolStandalone did not answer: %s" % error)

    def geometry(self):
        return self.desktop.geometry(self.window)

    def screenshot(self):
        return self.desktop.screenshot(self.window)

    def settle(self):
        """Returns once the window shows every input sent so far: the program has painted the whole
        window after an exposure that reached it after that input, so after it handled the input
        (X delivers a program's events in order). Unlike sync, fit for the middle of a drag."""
        self.desktop.repaint_whole(self.window, SHOW_TIMEOUT)

    def wait_for_view(self, check, what, settled=True, timeout=SHOW_TIMEOUT):
        """The first screenshot for which check(shot) finds nothing wrong (returns None), each taken
        once the window has settled (unless settled is false: for a window that keeps moving, as
        while the preview plays). What the program does later than the input (a file it wrote, a
        timer) shows in a later one. Fails with what and check's last finding after timeout
        seconds."""
        deadline = time.monotonic() + timeout
        while True:
            if settled:
                self.settle()
            shot = self.screenshot()
            problem = check(shot)
            if problem is None and settled:
                # Some of what an input does comes a message later (a regenerated pattern): the
                # same view after one more paint.
                self.settle()
                if self.screenshot().rgb != shot.rgb:
                    problem = "the window was still changing"
            if problem is None:
                return shot
            if time.monotonic() > deadline:
                raise Failure("%s: %s within %.0f s" % (what, problem, timeout))
            time.sleep(POLL)

    def wait_for_editor(self):
        """A settled screenshot once the editor shows in the window; its theme by its frame."""
        def check(shot):
            if self.locate_editor(shot) is None:
                _, _, width, height = self.geometry()
                return "the editor's frame (%d x %d) did not show in the %d x %d window" % (EDITOR_W, EDITOR_H,
                                                                                           width, height)
            return None

        shot = self.wait_for_view(check, "starting", timeout=START_TIMEOUT)
        return shot, self.locate_editor(shot)

    def locate_editor(self, shot):
        """The editor's top-left corner inside the window: where the content's one-pixel frame lies.

        The standalone wrapper puts its title bar (with the Options button) above the editor and a
        thin border around it; the frame is searched for near where the geometry puts it."""
        width, height = shot.width, shot.height
        if width < EDITOR_W or height < EDITOR_H:
            raise Failure("window is %d x %d, smaller than the editor's %d x %d at 100%%"
                          % (width, height, EDITOR_W, EDITOR_H))
        border = (width - EDITOR_W) // 2
        guess = (border, height - EDITOR_H - border)
        candidates = sorted(((x, y) for x in range(0, width - EDITOR_W + 1)
                             for y in range(0, height - EDITOR_H + 1)),
                            key=lambda p: abs(p[0] - guess[0]) + abs(p[1] - guess[1]))
        for x, y in candidates:
            colour = shot.pixel(x, y)
            if colour not in FRAME_COLOURS:
                continue
            top = shot.row(x, y, EDITOR_W)
            bottom = shot.row(x, y + EDITOR_H - 1, EDITOR_W)
            if top == bytes(colour) * EDITOR_W and bottom == top \
                    and all(shot.pixel(x, yy) == colour and shot.pixel(x + EDITOR_W - 1, yy) == colour
                            for yy in range(y, y + EDITOR_H)):
                self.origin = (x, y)
                return FRAME_COLOURS[colour]
        return None

    def to_window(self, rect):
        return (self.origin[0] + rect[0], self.origin[1] + rect[1], rect[2], rect[3])

    def move_to(self, x, y):
        """The pointer to (x, y) of the window."""
        wx, wy, _, _ = self.geometry()
        self.desktop.move(wx + x, wy + y)

    def click_window_point(self, x, y):
        self.move_to(x, y)
        self.sync()
        self.desktop.button(1, True)
        self.sync()
        self.desktop.button(1, False)
        self.sync()

    def click(self, rect):
        x, y, w, h = self.to_window(rect)
        self.click_window_point(x + w // 2, y + h // 2)

    def hover_editor(self):
        # A point of the window's own margin: keys go where the pointer is when no window manager
        # gives the focus.
        x, y, _, _ = self.to_window(MARGIN)
        self.move_to(x + 4, y + 4)
        self.sync()

    def park_mouse(self):
        """Off the window, so no hover highlight shows in a screenshot.

        By way of the margin: when a click hides an overlay, JUCE later sends a mouse move at the
        last position it saw inside the window, which would light up whatever lies under the
        clicked point (seen: the pattern display under the settings' close button)."""
        if self.origin is not None:
            self.hover_editor()
        self.desktop.move(1, 1)
        self.sync()

    def key(self, name):
        self.desktop.key(name)
        self.sync()

    def title_bar_point(self, x_from_left=None):
        """A point of the wrapper's title bar: x from the window's left edge, or the middle of its
        close button, rightmost (JUCE's look and feel makes the title bar's buttons 1.2 title-bar
        heights wide)."""
        _, _, width, _ = self.geometry()
        border = self.origin[0]
        title_height = self.origin[1] - border
        if x_from_left is None:
            x_from_left = width - border - int(title_height * 1.2) // 2
        return x_from_left, border + title_height // 2

    def close_through_title_bar(self):
        """The wrapper's close button: the program saves and quits (a SIGTERM would end it without
        saving anything)."""
        self.move_to(*self.title_bar_point())
        self.sync()
        self.desktop.button(1, True)
        self.sync()
        self.desktop.button(1, False)  # the window goes: no probe after it
        try:
            code = self.tracer.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            shown = visible_windows(self.pid)
            self.kill()
            raise Failure("GrolStandalone did not quit within %.0f s of its close button (its window is %s)"
                          % (EXIT_TIMEOUT, "still shown" if shown else "gone"))
        self.finish()
        if code != 0:
            raise Failure("GrolStandalone exited with code %d" % code)

    def focus_click(self):
        """A click on the window's own margin, as a user clicks into a window before using it: the
        editor takes the keyboard focus, and nothing else changes."""
        x, y, _, _ = self.to_window(MARGIN)
        self.click_window_point(x + 4, y + 4)

    def screen_point(self, rect):
        """The middle of rect (editor pixels) on the screen."""
        wx, wy, _, _ = self.geometry()
        x, y, w, h = self.to_window(rect)
        return wx + x + w // 2, wy + y + h // 2

    def drag_through(self, points, condition=lambda: True, what="", pump=None, timeout=SHOW_TIMEOUT):
        """With the button held, moves the pointer through points, then a pixel to and fro at the
        last one until condition() holds. JUCE starts its drag on a move past its threshold and
        talks to a drop target only on moves; each move also wakes the program up."""
        deadline = time.monotonic() + timeout
        step = 0
        while step < len(points) or not condition():
            if time.monotonic() > deadline:
                raise Failure("dragging with the pointer: no %s within %.0f s" % (what, timeout))
            x, y = points[min(step, len(points) - 1)]
            jitter = 1 - (step - len(points)) % 2 if step >= len(points) else 0
            self.desktop.move(x + jitter, y)
            if pump is not None:
                pump(POLL)
            elif step >= len(points):
                time.sleep(POLL)
            step += 1

    def press(self, x, y):
        self.desktop.move(x, y)
        self.sync()
        self.desktop.button(1, True)
        self.sync()

    def release(self):
        """The first button up: no probe follows, as it may end a drag of the program's own."""
        self.desktop.button(1, False)

    def wait_for_resting_card(self, rest, what):
        """DRAG MIDI OUT as in rest (a screenshot with the card at rest) wherever the pointer is:
        a drag's end must leave it neither lit nor saying "DROP IT IN YOUR DAW"."""
        self.wait_for_view(lambda shot: same_problem(self, rest, shot, DRAG_OUT) and "DRAG MIDI OUT is not at rest",
                           "after %s" % what, settled=False)

    def wait_for_exit(self, timeout):
        try:
            return self.tracer.wait(timeout=timeout)
        finally:
            if self.tracer.poll() is not None:
                self.finish()

    def terminate(self):
        """SIGTERM, on which the program quits without saving."""
        os.kill(self.pid, signal.SIGTERM)
        try:
            self.wait_for_exit(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("GrolStandalone did not quit within %.0f s of SIGTERM" % EXIT_TIMEOUT)

    def kill(self):
        if self.tracer.poll() is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.tracer.wait()
        self.finish()

    def finish(self):
        # X may give a later program's window the same id.
        self.desktop.watched.discard(self.window)
        if not self.log_file.closed:
            self.log_file.close()
        if self.prober is not None:
            self.prober.close()
            self.prober = None

    def log_text(self):
        with open(self.log_path, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        # Without a window manager X reports unknown atoms of JUCE's window hints: noise.
        return "\n".join(line for line in lines if "BadAtom" not in line)

    def check_started_nothing(self):
        """Every program the process started, besides itself, from strace's list: there must be
        none (JUCE started gsettings and dconf to learn the display's scale, `which` to look for a
        file chooser)."""
        with open(self.programs_path, errors="replace") as f:
            started = [line.split('"')[1] for line in f if " execve(" in line and '"' in line][1:]
        # A program looked for along PATH shows once for each folder tried.
        started = list(dict.fromkeys(os.path.basename(path) for path in started))
        if started:
            raise Failure("GrolStandalone started %s (see %s)" % (started, self.programs_path))


def check_log(program):
    text = program.log_text()
    if "JUCE Assertion failure" in text:
        raise Failure("the program logged a JUCE assertion:\n" + text)


def check_run(program, started_in):
    """After a run that ended: no JUCE assertion, no program started, and the folder it started in
    still empty."""
    check_log(program)
    program.check_started_nothing()
    left = sorted(files_under(started_in))
    if left:
        raise Failure("GrolStandalone left %s in the folder it was started from" % left)


def files_under(folder):
    """Every path below folder, relative to it (links not followed)."""
    return {os.path.relpath(os.path.join(d, name), folder) for d, dirs, files in os.walk(folder)
            for name in dirs + files}


# --- what a step shows ------------------------------------------------------------------------

def change_problem(program, before, after, required, allowed):
    """What is wrong with after, if anything, for an action that must change required and may
    change only allowed (rects in editor pixels)."""
    editor = program.to_window(EDITOR)
    changed = changed_pixels(before, after, (0, 0, after.width, after.height))
    allowed_window = [program.to_window(r) for r in allowed]
    stray = [p for p in changed if not any(inside(p, r) for r in allowed_window)]
    if stray:
        box = bounds(stray)
        where = "outside the editor" if not all(inside(p, editor) for p in stray) else "in the editor"
        return ("the window changed %s where it should not: %d pixels in (x %d, y %d, %d x %d) of the "
                "window, editor origin %s" % (where, len(stray), *box, program.origin))
    needed = program.to_window(required)
    if sum(1 for p in changed if inside(p, needed)) < MIN_CHANGED:
        return "the window did not change at %s (editor pixels)" % (required,)
    return None


def changes(program, before, after, rect):
    """Whether rect (editor pixels) changed from before to after, as an action changes it."""
    return len(changed_pixels(before, after, program.to_window(rect))) >= MIN_CHANGED


def same_problem(program, before, after, rect):
    changed = changed_pixels(before, after, program.to_window(rect))
    if changed:
        return "%d pixels changed in %s (editor pixels), which should have stayed" % (len(changed), rect)
    return None


class Steps:
    def __init__(self, out):
        self.out = out
        self.count = 0

    def save(self, shot, name):
        self.count += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.count, name))
        shot.save_png(path)
        return path

    def expect(self, program, step, name, check, settled=True):
        """Waits until check(shot) finds nothing wrong (see Standalone.wait_for_view); the
        screenshot, saved under name."""
        shot = program.wait_for_view(check, step, settled)
        self.save(shot, name)
        return shot

    def expect_change(self, program, before, step, required, allowed, name, settled=True):
        """required: a rect that must change; allowed: rects where change may happen (editor pixels)."""
        shot = self.expect(program, step, name, lambda s: change_problem(program, before, s, required, allowed),
                           settled)
        log("ok: %s changed %d pixels, all where they should" % (step, len(changed_pixels(
            before, shot, (0, 0, shot.width, shot.height)))))
        return shot

    def expect_same(self, program, before, rect, step, name):
        return self.expect(program, step, name, lambda s: same_problem(program, before, s, rect))

    def compare_same(self, program, before, after, rect, step):
        problem = same_problem(program, before, after, rect)
        if problem:
            raise Failure("%s: %s" % (step, problem))


# --- saved state ------------------------------------------------------------------------------

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_juce_base64(text):
    """JUCE's MemoryBlock::toBase64Encoding: "<size>.<chars>", six bits per char, low bits first."""
    size_text, _, chars = text.partition(".")
    if not size_text.isdigit():
        raise Failure("filterState is not in JUCE's base64 form")
    size = int(size_text)
    value = 0
    for i, c in enumerate(chars):
        digit = JUCE_BASE64.find(c)
        if digit < 0:
            raise Failure("filterState holds a character outside JUCE's base64 alphabet")
        value |= digit << (6 * i)
    if value >> (8 * size):
        raise Failure("filterState holds more data than its size says")
    return value.to_bytes(size, "little")


def read_saved_state(home):
    """The plug-in state the standalone saved on exit, as a dict of the root element's attributes."""
    settings = os.path.join(home, ".config", "GROL.settings")
    if not os.path.isfile(settings):
        raise Failure("the standalone saved no settings file (%s)" % settings)
    root = ET.parse(settings).getroot()
    values = {v.get("name"): v.get("val") for v in root.iter("VALUE")}
    if not values.get("filterState"):
        raise Failure("the settings file holds no plug-in state (filterState)")
    block = decode_juce_base64(values["filterState"])
    # AudioProcessor::copyXmlToBinary: magic, length, UTF-8 XML, NUL.
    if len(block) < 9 or struct.unpack("<I", block[:4])[0] != 0x21324356:
        raise Failure("the plug-in state is not an XML state block")
    length = struct.unpack("<I", block[4:8])[0]
    state = ET.fromstring(block[8:8 + length].decode("utf-8"))
    return dict(state.attrib)


def read_saved_rolls(home):
    path = os.path.join(home, ".config", "Quellbrook", "GROL", "rolls.xml")
    if not os.path.isfile(path):
        raise Failure("no saved-rolls file at %s" % path)
    root = ET.parse(path).getroot()
    return [dict(e.attrib) for e in root.iter("Roll")]


# --- MIDI files and drag and drop -------------------------------------------------------------

REFERENCE_NAME = "e2e groove"


def write_reference_midi(path):
    """One bar in A minor at 480 ticks per quarter: A, C, E, G on the beats (the reference file of
    the processor's tests)."""
    def varlen(value):
        out = [value & 0x7f]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7f))
            value >>= 7
        return bytes(out)

    events, now = b"", 0
    for i, pitch in enumerate((45, 48, 52, 55)):
        for tick, message in ((i * 480, bytes((0x90, pitch, 100))), (i * 480 + 200, bytes((0x80, pitch, 0)))):
            events += varlen(tick - now) + message
            now = tick
    events += varlen(1920 - now) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480) + b"MTrk" + struct.pack(">I", len(events)) + events)


def read_varlen(data, i):
    """A MIDI variable-length number at i: (value, index after it)."""
    value = 0
    while True:
        value = (value << 7) | (data[i] & 0x7f)
        i += 1
        if not data[i - 1] & 0x80:
            return value, i


def read_midi(data):
    """A standard MIDI file as (format, ticks per quarter, tracks); a track is a list of events
    (tick, status, data bytes), meta events with status 0xff and their type as the first byte."""
    try:
        if data[:4] != b"MThd":
            raise Failure("the dragged file is no standard MIDI file")
        length, fmt, count, division = struct.unpack(">IHHH", data[4:14])
        pos, tracks = 8 + length, []
        while len(tracks) < count:
            kind, size = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
            body, pos = data[pos + 8:pos + 8 + size], pos + 8 + size
            if kind != b"MTrk":
                continue
            events, i, tick, running = [], 0, 0, 0
            while i < len(body):
                delta, i = read_varlen(body, i)
                tick += delta
                status = body[i]
                if status == 0xff:
                    size, start = read_varlen(body, i + 2)
                    events.append((tick, 0xff, body[i + 1:i + 2] + body[start:start + size]))
                    i = start + size
                elif status in (0xf0, 0xf7):
                    size, start = read_varlen(body, i + 1)
                    i = start + size
                else:
                    if status & 0x80:
                        running = status
                        i += 1
                    n = 1 if running & 0xf0 in (0xc0, 0xd0) else 2
                    events.append((tick, running, body[i:i + n]))
                    i += n
            tracks.append(events)
        return fmt, division, tracks
    except (IndexError, struct.error):
        raise Failure("the dragged MIDI file ends in the middle of a chunk or an event")


def visible_pitch_range(pitches):
    """The rows the pattern display shows, as the editor's visiblePitchRange computes them."""
    lo, hi = min(pitches), max(pitches)
    if hi - lo < 8:
        pad = 8 - (hi - lo)
        lo -= pad // 2
        hi += pad - pad // 2
    return lo - 1, max(lo - 1, hi + 1)


def is_note_colour(rgb):
    """The accent's hue, lighter or darker with the velocity; the grid and rows are greys."""
    h, s, v = colorsys.rgb_to_hsv(*(c / 255.0 for c in rgb))
    return 20.0 <= h * 360.0 <= 45.0 and s >= 0.45 and v >= 0.3


def check_dragged_pattern(path, shot, program):
    """The dragged file must be the pattern the display shows in shot; returns its seed (from its
    name, "GROL <key> <scale> <n>bar(s) <seed>.mid")."""
    name = os.path.basename(path)
    parts = re.fullmatch(r"GROL \S+ \S+ (\d+)bars? (\d+)\.mid", name)
    if parts is None:
        raise Failure("the dragged file's name %r is not \"GROL <key> <scale> <n>bars <seed>.mid\"" % name)
    bars, seed = int(parts.group(1)), int(parts.group(2))
    with open(path, "rb") as f:
        fmt, division, tracks = read_midi(f.read())
    if fmt != 1 or division != 960:
        raise Failure("the dragged file is a type-%d file at %d ticks per quarter, not type 1 at 960" % (fmt, division))
    events = [e for track in tracks for e in track]
    names = [e[2][1:].decode(errors="replace") for e in events if e[1] == 0xff and e[2][0] == 0x03]
    tempos = [int.from_bytes(e[2][1:4], "big") for e in events if e[1] == 0xff and e[2][0] == 0x51]
    ends = [e[0] for e in events if e[1] == 0xff and e[2][0] == 0x2f]
    if names != ["GROL bassline"]:
        raise Failure("the dragged file's track names are %s, not \"GROL bassline\"" % names)
    # The standalone program has no host tempo: GROL writes its own, 126 BPM.
    if len(tempos) != 1 or abs(60e6 / tempos[0] - 126.0) > 0.01:
        raise Failure("the dragged file's tempo events are %s (microseconds a quarter), not one of 126 BPM" % tempos)
    length = bars * 4 * 960
    if ends != [length]:
        raise Failure("the dragged file's track ends at %s, not at the end of %d bars (%d)" % (ends, bars, length))

    notes, sounding = [], {}
    for tick, status, data in sorted((e for e in events if e[1] & 0xe0 == 0x80), key=lambda e: e[0]):
        if status & 0x0f != 0:
            raise Failure("the dragged file has a note on channel %d, not 1" % ((status & 0x0f) + 1))
        if status & 0xf0 == 0x90 and data[1] > 0:
            sounding[data[0]] = (tick, data[1])
        elif data[0] in sounding:
            start, velocity = sounding.pop(data[0])
            notes.append((start, tick - start, data[0], velocity))
    if not notes or sounding:
        raise Failure("the dragged file holds %d whole notes and %d unfinished ones" % (len(notes), len(sounding)))

    # Where the display draws each note (the editor's PianoRoll::paint, at 100 %).
    x0, y0, w, h = PIANO_ROLL
    gx, gw, ih = 8 + min(w - 16, 42.0), (w - 16) - min(w - 16, 42.0), h - 16.0
    low, high = visible_pitch_range([n[2] for n in notes])
    rh = ih / (high - low + 1)

    def colour_at(x, pitch):
        y = (high - pitch) * rh + 8 + rh / 2
        wx, wy, _, _ = program.to_window((x0 + int(x), y0 + int(y), 1, 1))
        return shot.pixel(wx, wy)

    def extent(start, duration):
        sx = start / length * gw
        ex = min(start + duration, length) / length * gw
        return gx + sx, gx + sx + max(ex - sx - 1.0, 2.5)

    for start, duration, pitch, _ in notes:
        left, right = extent(start, duration)
        if not is_note_colour(colour_at(min(left + 3.0, (left + right) / 2), pitch)):
            raise Failure("the dragged file has a note (tick %d, pitch %d) that the pattern display does not show"
                          % (start, pitch))
    # Every sixteenth of every row away from the file's notes must be empty. A note the file
    # shortened (so that it ends before the next one of its pitch starts) may be drawn longer.
    covered = []
    for start, duration, pitch, _ in notes:
        later = [n for n in notes if n[2] == pitch and n[0] > start]
        if later and start + duration >= min(later)[0] - 1:
            duration = max(n[0] + n[1] for n in later) - start
        covered.append((pitch,) + extent(start, duration))
    for step in range(bars * 16):
        x = gx + (step + 0.5) * 240 / length * gw
        for pitch in range(low, high + 1):
            if any(p == pitch and left - 3 <= x <= right + 3 for p, left, right in covered):
                continue
            if is_note_colour(colour_at(x, pitch)):
                raise Failure("the pattern display shows a note (sixteenth %d, pitch %d) that the dragged file "
                              "does not hold" % (step, pitch))
    log("ok: the dragged file %r is the pattern on screen: type 1 at 960 ticks, \"GROL bassline\", 126 BPM, "
        "%d bars, %d notes" % (name, bars, len(notes)))
    return seed




def drop_target_beside(program, make=None):
    """A drop target of our own on the free side of GROL's window (placed by itself, out of the
    window manager's hands), made by make(x, y, w, h) (an xdnd.DropTarget unless given)."""
    screen_w, screen_h = program.desktop.size()
    wx, wy, ww, wh = program.geometry()
    left, right = wx, screen_w - (wx + ww)
    room = max(left, right)
    if room < 80:
        raise Failure("no room beside GROL's window (%d x %d at %d, %d) for a drop target" % (ww, wh, wx, wy))
    size = min(200, room - 20)
    x = wx + ww + 10 if right >= left else wx - 10 - size
    return (make or xdnd.DropTarget)(x, max(0, min(wy + wh // 2 - size // 2, screen_h - size)), size, size)


def press_and_drag_into(program, target):
    """Presses on DRAG MIDI OUT and drags the pattern into the target until a release there would
    drop it; the button stays held."""
    sx, sy = program.screen_point(DRAG_OUT)
    tx, ty = target.centre()
    path = [(sx + dx, sy) for dx in (2, 5, 8, 12)] + [(sx + (tx - sx) * i // 6, sy + (ty - sy) * i // 6)
                                                     for i in range(1, 7)]
    program.press(sx, sy)
    program.drag_through(path, lambda: target.positions >= 1, "drag entering the drop target", target.pump)
    # A second position means GROL has read the answer to the first one: the release drops.
    seen = target.positions
    program.drag_through([(tx, ty)], lambda: target.positions > seen, "second position over the drop target",
                         target.pump)


def received_file(target):
    paths = target.received[-1]
    if len(paths) != 1 or not os.path.isfile(paths[0]):
        raise Failure("the drop target received %s, not one existing file" % paths)
    return paths[0]


def drag_out_to(program, target, rest):
    """Drags the pattern from DRAG MIDI OUT with the pointer into the target; the received path.
    The card must be at rest (as in the screenshot rest) once the drag has ended."""
    try:
        press_and_drag_into(program, target)
    finally:
        program.release()
    try:
        target.wait_for(lambda: target.received, SHOW_TIMEOUT, "drop")
    except (xdnd.XdndError, qt_drop_target.QtDropTargetError) as error:
        raise Failure("dragging the pattern out: %s" % error)
    program.wait_for_resting_card(rest, "a drop")
    return received_file(target)


# A path in a URI: RFC 3986's unreserved characters, sub-delimiters, ':' and '@' as they are, any
# other byte percent-encoded.
URI_PATH = re.compile(r"(?:/(?:[A-Za-z0-9._~!$&'()*+,;=:@-]|%[0-9A-Fa-f]{2})*)+")


def check_file_uri(uri_list, path, folder, who):
    """uri_list (a text/uri-list as received) must name one file, path, inside folder, as a
    file:// URI with its path percent-encoded."""
    uris = [line for line in uri_list.split("\r\n") if line]
    if len(uris) != 1 or not uris[0].startswith("file://") or not URI_PATH.fullmatch(uris[0][len("file://"):]):
        raise Failure("%s received the text/uri-list %r, not one file URI with a percent-encoded path" % (who, uri_list))
    if urllib.parse.unquote(uris[0][len("file://"):]) != path or os.path.dirname(path) != folder:
        raise Failure("%s received the URI %r for the file %r, expected a file in %r" % (who, uris[0], path, folder))
    log("ok: %s received the file as %s" % (who, uris[0]))


def drag_out_cancelled_by_escape(program, target, steps, rest):
    """Drags the pattern from DRAG MIDI OUT into the target until a release would drop it there,
    presses Escape with the button still held, then releases over the target: the target must be
    told that the drag left and receive nothing, the card must rest again, and the window must look
    as before."""
    drops, leaves = len(target.received), target.leaves
    try:
        press_and_drag_into(program, target)
        program.desktop.key("Escape")
        try:
            target.wait_for(lambda: target.leaves > leaves, SHOW_TIMEOUT, "leave after Escape")
        except xdnd.XdndError as error:
            raise Failure("Escape while dragging the pattern out: %s" % error)
    finally:
        program.release()
    # The release ends the cancelled drag: the card rests again. A drop, had GROL sent one on the
    # release, reached the target before that repaint reached the screen.
    program.wait_for_resting_card(rest, "a drag out cancelled with Escape")
    target.pump(0)
    if len(target.received) != drops:
        raise Failure("a drag cancelled with Escape still dropped %s on the target" % target.received[drops:])
    program.park_mouse()
    steps.expect_same(program, rest, EDITOR, "a drag out cancelled with Escape", "drag-cancelled")
    log("ok: Escape ended the drag out with a leave to the target and no drop")


def check_window_title(program):
    """Taskbars and window lists read the title from _NET_WM_NAME (UTF-8); older readers take
    WM_NAME only as text (STRING), as wmctrl does. The icon names alike."""
    expected = ['WM_NAME(STRING) = "GROL"', '_NET_WM_NAME(UTF8_STRING) = "GROL"',
                'WM_ICON_NAME(STRING) = "GROL"', '_NET_WM_ICON_NAME(UTF8_STRING) = "GROL"']
    names = [e.partition("(")[0] for e in expected]
    shown = [line.strip() for line in run("xprop", "-id", program.window, *names).splitlines()]
    if shown != expected:
        raise Failure("the window's title properties are %s, expected %s" % (shown, expected))
    log("ok: the window's title reads \"GROL\" in WM_NAME, _NET_WM_NAME and the icon names")


def check_no_dconf(folder):
    """No dconf folder anywhere under folder: nothing of GROL's asks gsettings."""
    found = [os.path.join(d, name) for d, names, _ in os.walk(folder) for name in names if name == "dconf"]
    if found:
        raise Failure("a dconf folder appeared during the runs (JUCE started gsettings): %s" % found)
    log("ok: no dconf folder appeared")


def relative_home_leaves_nothing(desktop, app, env, out, started_in):
    """GrolStandalone started with HOME=foo in an empty folder, shown, then ended: the folder stays
    empty (GROL keeps nothing on disk with a relative HOME, and starts no gsettings, whose dconf
    would write foo/.cache/dconf/user there)."""
    env = {k: v for k, v in env.items() if k != "XDG_CACHE_HOME"}
    env["HOME"] = "foo"
    program = Standalone(desktop, app, env, out, "run3-relative-home", started_in)
    try:
        program.wait_for_editor()
    finally:
        program.terminate()
    # Its log is not checked for assertions: JUCE's Debug build asserts on the relative HOME where
    # it lists the font folders (fonts.conf's "~/.fonts"), which only reads.
    program.check_started_nothing()
    left = sorted(files_under(started_in))
    if left:
        raise Failure("GrolStandalone with HOME=foo left %s in the folder it was started from" % left)
    log("ok: GrolStandalone with HOME=foo started nothing and left the folder it was started from empty")


def drag_out_to_qt(program, env, rest, folder):
    """Drags the pattern out into a Qt 5 window, which takes drops with acceptProposedAction(),
    pressing and releasing the right button over it on the way, as a hand may: the drag must go on
    (GTK and Qt end a drag only when the button that started it comes up), and the release of the
    left button drop the pattern. The window must be offered a copy and receive the pattern.
    Returns the seed of the received file."""
    try:
        target = drop_target_beside(program, lambda *rect: qt_drop_target.QtDropTarget(*rect, env=env))
    except qt_drop_target.QtDropTargetError as error:
        raise Failure("%s (is python3-pyqt5 installed? run scripts/setup.sh)" % error)
    try:
        try:
            press_and_drag_into(program, target)
            program.desktop.button(3, True)
            program.desktop.button(3, False)
            # A position after the right button's release shows that GROL went on dragging; a drop
            # would have come before it.
            seen = target.positions
            program.drag_through([target.centre()], lambda: target.positions > seen or target.received,
                                 "position after the right button's release", target.pump)
            if target.received:
                raise Failure("the pattern dropped on the Qt window as the right button came up, the left one "
                              "still held")
        finally:
            program.release()
        target.wait_for(lambda: target.received, SHOW_TIMEOUT, "drop")
        program.wait_for_resting_card(rest, "a drop on the Qt window")
        path = received_file(target)
    except (Failure, qt_drop_target.QtDropTargetError) as failure:
        raise Failure("%s; the Qt window saw %d leaves and was proposed the actions %s"
                      % (failure, target.leaves, sorted(set(target.actions))))
    finally:
        target.close()
    if set(target.actions) != {"copy"}:
        raise Failure("the Qt window was proposed the actions %s, expected a copy only" % sorted(set(target.actions)))
    check_file_uri(target.uris[-1], path, folder, "the Qt window")
    log("ok: the right button pressed and released during a drag dropped nothing; the left one's release did")
    return check_dragged_pattern(path, rest, program)


def check_offered_types(program):
    """The types GROL's window offers in a drag (its XdndTypeList) must not repeat after drags."""
    types = [t.strip() for t in run("xprop", "-id", program.window, "XdndTypeList").partition("=")[2].split(",")]
    if len(types) != len(set(types)):
        raise Failure("after three drags GROL's window offers the types %s" % types)
    log("ok: after three drags GROL's window offers the types %s" % types)


def drag_out_over_itself(program, steps, rest):
    """Drags the pattern from DRAG MIDI OUT across GROL's own window and releases it there: no veil
    while it is over the window, and nothing changes after the release."""
    sx, sy = program.screen_point(DRAG_OUT)
    kx, ky = program.screen_point(KNOBS_MIDDLE)
    program.press(sx, sy)
    try:
        pressed = program.wait_for_view(lambda shot: None if changes(program, rest, shot, DRAG_OUT)
                                        else "DRAG MIDI OUT did not light up", "the pressed card")

        def drag_started():
            # The card says so while the system's drag runs.
            return changes(program, pressed, program.screenshot(), DRAG_OUT)

        program.drag_through([(sx + dx, sy) for dx in (2, 5, 8, 12)], drag_started, "drag start on DRAG MIDI OUT")
        program.drag_through([(sx + (kx - sx) * i // 4, sy + (ky - sy) * i // 4) for i in range(1, 5)])
        steps.expect_same(program, rest, MARGIN, "GROL's own drag over its window (the drop veil)",
                          "own-drag-over-window")
    finally:
        program.release()
    program.wait_for_resting_card(rest, "GROL's own drag released over its window")
    program.park_mouse()
    steps.expect_same(program, rest, EDITOR, "GROL's own drag released over its window", "own-drag-released")
    log("ok: the pattern dragged out and released over GROL's own window showed no veil and changed nothing")


def drop_from_another_program(program, path, rect, while_over=None, abandon=False):
    """Another program's drag of the file, straight onto the middle of rect (editor pixels)."""
    source = xdnd.DropSource()
    try:
        return source.drop(int(program.window), [program.screen_point(rect)], [path], while_over=while_over,
                           abandon=abandon)
    except xdnd.XdndError as error:
        raise Failure("dragging %s onto the window: %s" % (os.path.basename(path), error))
    finally:
        source.close()  # for an abandoned drag: its source is gone, as a program that died


def drop_after_unused_drag(program, steps, before, folder):
    """A text file dropped on the pattern display changes nothing; a MIDI file dragged straight
    onto the pattern display next shows the veil and loads (the reference card). The screenshot
    after it."""
    text = os.path.join(folder, "notes.txt")
    with open(text, "w") as f:
        f.write("not a MIDI file\n")
    drop_from_another_program(program, text, PIANO_ROLL)
    program.park_mouse()
    steps.expect_same(program, before, EDITOR, "a text file dropped on the pattern display", "text-file-dropped")

    midi = os.path.join(folder, "first try.mid")
    write_reference_midi(midi)
    drop_from_another_program(program, midi, PIANO_ROLL, lambda: steps.expect_change(
        program, before, "a MIDI file dragged onto the pattern display after a text file (the drop veil)", MARGIN,
        [EDITOR], "drop-veil-after-text-file"))
    program.park_mouse()
    return steps.expect_change(program, before, "a MIDI file dropped on the pattern display after a text file",
                               REFERENCE_CARD, [EDITOR], "dropped-after-text-file")


def drag_dies_over_window(program, steps, before, midi):
    """Another program's drag of a MIDI file stops over the window with no leave and no drop (its
    source died): the veil goes once the pointer moves over the window."""
    drop_from_another_program(program, midi, PIANO_ROLL, lambda: steps.expect_change(
        program, before, "a drag whose source then dies (the drop veil)", MARGIN, [EDITOR], "dead-drag-veil"),
        abandon=True)
    program.desktop.move(*program.screen_point(PIANO_ROLL))
    program.sync()
    program.park_mouse()
    steps.expect_same(program, before, EDITOR,
                      "the pointer moving over the window after a drag's source died (the drop veil)",
                      "dead-drag-pointer-moved")
    log("ok: the drop veil of a drag whose source died went when the pointer moved over the window")


def text_bands(shot, margin=6):
    """The rows of text in a popup menu, as (top, bottom) pairs: one an item. Text is what stands
    out from the menu's most common colour; a separator is a line too thin to count, and a
    highlighted item's background too close to count."""
    width = shot.width - 2 * margin
    pixels = [shot.pixel(x, y) for y in range(margin, shot.height - margin, 3) for x in range(margin, margin + width, 3)]
    background = max(set(pixels), key=pixels.count)
    bands, top = [], None
    for y in range(margin, shot.height - margin + 1):
        row = shot.row(margin, y, width) if y < shot.height - margin else b""
        text = any(max(abs(row[i + c] - background[c]) for c in range(3)) > 60 for i in range(0, len(row), 3))
        if text and top is None:
            top = y
        elif not text and top is not None:
            if y - top >= 4:
                bands.append((top, y))
            top = None
    return bands


def open_options_item(program, item, title):
    """Picks item (counted from 0, separators aside) of the Options menu in the wrapper's title bar;
    the chooser window it opens, named title, which must show within SHOW_TIMEOUT."""
    program.click_window_point(*program.title_bar_point(38))  # JUCE puts the Options button at x 8 to 68
    menus = []
    wait_until(lambda: menus.extend(visible_windows(program.pid, "menu")) or menus, SHOW_TIMEOUT, "Options menu")
    menu, shown = menus[0], time.monotonic()
    bands = []

    def listed():
        shot = program.desktop.screenshot(menu)
        bands[:] = text_bands(shot)
        if len(bands) != 4:
            shot.save_png(os.path.join(program.out, "menu.png"))  # for a failure
        return len(bands) == 4

    wait_until(listed, SHOW_TIMEOUT, "Options menu with its four items")
    # JUCE's menu takes a click only once it has been open for 250 ms (so that the release of the
    # click that opened it picks nothing): the one wait for time itself, counted from when the
    # menu was seen, after JUCE made it.
    time.sleep(max(0.0, shown + 0.3 - time.monotonic()))
    mx, my, mw, _ = program.desktop.geometry(menu)
    top, bottom = bands[item]
    program.desktop.move(mx + mw // 2, my + (top + bottom) // 2)
    program.sync()
    program.desktop.button(1, True)
    program.sync()
    program.desktop.button(1, False)
    choosers = []
    wait_until(lambda: choosers.extend(visible_windows(program.pid, title)) or choosers, SHOW_TIMEOUT,
               "\"%s\" chooser (does the program read ~/.config/user-dirs.dirs, a FIFO here?)" % title)
    return choosers[0]


def type_file_name(program, chooser, text):
    """Types text over the name in the file name box of a JUCE file chooser (clicked first, so that
    it takes the keys; then Ctrl+A) and presses Return."""
    x, y, w, h = program.desktop.geometry(chooser)
    box = (0, h - FILE_BOX_FROM_BOTTOM - 12, w, 24)
    before = program.desktop.screenshot(chooser)
    program.desktop.move(x + w // 2, y + h - FILE_BOX_FROM_BOTTOM)
    program.desktop.button(1, True)
    program.desktop.button(1, False)
    # The box shows that it has the keyboard (its outline, its caret) once JUCE has the click,
    # which a window manager may hold back a moment to focus the window first.
    wait_until(lambda: changed_pixels(before, program.desktop.screenshot(chooser), box), SHOW_TIMEOUT,
               "focus in the chooser's file name box")
    wait_for_keyboard(program, chooser)
    program.desktop.key("a", held=["Control_L"])
    program.desktop.type(text)
    program.desktop.key("Return")


def wait_for_keyboard(program, window):
    """A window manager gives a window the keyboard a moment after it maps or is clicked."""
    wait_until(lambda: program.desktop.has_keyboard(window), SHOW_TIMEOUT, "keyboard focus in window 0x%x" % int(window))


def wait_until_closed(program, title):
    wait_until(lambda: not visible_windows(program.pid, title), SHOW_TIMEOUT, "closing of the \"%s\" chooser" % title)


def state_choosers(program, steps, before, home):
    """Options, "Save current state...", twice, then "Load a saved state...": each chooser must show
    in time with the FIFO at ~/.config/user-dirs.dirs. The first starts in HOME: a name with a
    folder part, states/first-state, saves there. The second starts in the folder of that file:
    a bare name saves beside it. The load chooser is cancelled with Escape, and the window is as
    before."""
    states = os.path.join(home, "states")
    os.mkdir(states)
    for typed, saved in (("states/first-state", "first-state"), ("second-state", "second-state")):
        title = "Save current state"
        chooser = open_options_item(program, SAVE_STATE_ITEM, title)
        type_file_name(program, chooser, typed)
        if "/" in typed:
            program.desktop.key("Return")  # the first Return only opened the folder
        path = os.path.join(states, saved)
        try:
            wait_until(lambda: os.path.isfile(path) and os.path.getsize(path) > 0, SHOW_TIMEOUT,
                       "state saved as %s (the chooser did not start in %s?)" % (path, os.path.dirname(typed) or states))
        except Failure as failure:
            raise Failure("%s; HOME holds %s" % (failure, sorted(files_under(home))))
        wait_until_closed(program, title)
    title = "Load a saved state"
    chooser = open_options_item(program, LOAD_STATE_ITEM, title)
    x, y, w, _ = program.desktop.geometry(chooser)
    program.desktop.move(x + w // 2, y + 10)  # its header: keys go where the pointer is without a window manager
    wait_for_keyboard(program, chooser)
    program.desktop.key("Escape")
    wait_until_closed(program, title)
    program.park_mouse()
    steps.expect_same(program, before, EDITOR, "saving the state twice and cancelling a load", "after-choosers")
    log("ok: the state choosers showed in time, started in HOME, then in the folder of the last state file")


def window_scaled_by_the_desktop(desktop, app, env, out, started_in, size):
    """A desktop scaled to 200 % publishes a scale of 2 (XSETTINGS Gdk/WindowScalingFactor, as
    GNOME's, Xfce's, MATE's and Cinnamon's settings daemons do): under a window manager, the window
    must come at twice its size (JUCE scales only there)."""
    owner = XSettingsOwner({"Gdk/WindowScalingFactor": 2})
    try:
        program = Standalone(desktop, app, env, out, "run4-scaled", started_in)
        try:
            _, _, width, height = program.geometry()
        finally:
            program.terminate()
    finally:
        owner.close()
    program.check_started_nothing()
    if abs(width - 2 * size[0]) > 2 or abs(height - 2 * size[1]) > 2:
        raise Failure("on a desktop scaled to 200 %% the window is %d x %d, not twice %d x %d"
                      % (width, height, *size))
    log("ok: on a desktop scaled to 200 %% the window is %d x %d, twice %d x %d" % (width, height, *size))


# --- the test ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True, help="the GrolStandalone program")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    parser.add_argument("--window-manager", action="store_true", help="run under openbox")
    args = parser.parse_args()

    tools = ["xdotool", "xprop", "strace"] + (["openbox"] if args.window_manager else [])
    for tool in tools:
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed (run scripts/setup.sh)" % tool)
            return 1
    if xdnd is None:
        print("FAIL: %s cannot import python3-xlib (run scripts/setup.sh)" % sys.executable)
        return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run this under xvfb-run")
        return 1
    if not os.access(args.app, os.X_OK):
        print("FAIL: %s is not a program" % args.app)
        return 1
    args.app = os.path.abspath(args.app)  # the program starts in a folder of its own
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name.endswith((".png", ".log", ".programs")):
            os.remove(os.path.join(args.out, name))

    temp = tempfile.mkdtemp(prefix="grol-e2e-")
    home = os.path.join(temp, "home")
    started_in = os.path.join(temp, "started-here")
    os.makedirs(os.path.join(home, ".config"))
    os.mkdir(started_in)
    # JUCE takes the Documents folder from here; GROL must never open it.
    os.mkfifo(os.path.join(home, ".config", "user-dirs.dirs"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    # The dragged files land in the cache folder: a name that a URI must percent-encode.
    drag_folder = os.path.join(temp, "cache #1 ü%", "GROL", "drag")
    env.update(HOME=home, TMPDIR=temp, XDG_CACHE_HOME=os.path.dirname(os.path.dirname(drag_folder)))
    # The preview's transport is advanced by the audio callback: with no sound card there is none,
    # and the space bar would change nothing on screen. ALSA's null device gives the program one
    # (it takes samples as fast as they come, so the audio thread keeps one core busy meanwhile).
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\n")
    home_before = files_under(home)

    reference = os.path.join(temp, REFERENCE_NAME + ".mid")
    write_reference_midi(reference)

    steps = Steps(args.out)
    desktop = None
    manager = None
    program = None
    target = None
    try:
        desktop = Desktop()
        if args.window_manager:
            manager = WindowManager(desktop, os.path.join(temp, "openbox-home"))
            log("ok: openbox manages the display")

        # Run 1: open, drag the pattern out three times, close. The state saved on exit is where
        # run 2 starts.
        program = Standalone(desktop, args.app, env, args.out, "run1", started_in)
        first, theme0 = program.wait_for_editor()
        steps.save(first, "first-start")
        size = program.geometry()[2:]
        check_window_title(program)
        program.focus_click()
        program.park_mouse()
        parked = steps.expect_same(program, first, EDITOR, "a click on the window's margin", "parked")

        # A target that takes the file as a move, as Qt programs may answer.
        target = drop_target_beside(program, lambda *rect: xdnd.DropTarget(*rect, action="XdndActionMove"))
        drag_out_cancelled_by_escape(program, target, steps, parked)
        dragged = drag_out_to(program, target, parked)
        program.park_mouse()
        steps.expect_same(program, parked, EDITOR, "a drag out dropped on a window of another program", "dragged-out")
        dragged_seed = check_dragged_pattern(dragged, parked, program)
        check_file_uri(target.uris[-1], dragged, drag_folder, "the drop target")
        target.close()
        target = None
        qt_home = os.path.join(temp, "qt-home")
        qt_runtime = os.path.join(qt_home, "runtime")
        os.makedirs(qt_runtime, 0o700)
        qt_env = dict(env, HOME=qt_home, XDG_RUNTIME_DIR=qt_runtime)
        if drag_out_to_qt(program, qt_env, parked, drag_folder) != dragged_seed:
            raise Failure("the Qt window received a pattern of another seed than the first drag")

        drag_out_over_itself(program, steps, parked)
        check_offered_types(program)
        program.close_through_title_bar()
        check_run(program, started_in)
        state0 = read_saved_state(home)
        log("ok: run 1 started no program and saved seed %s, grolDark %s (%s frame)"
            % (state0.get("grolSeed"), state0.get("grolDark"), theme0))
        if str(dragged_seed) != state0.get("grolSeed"):
            raise Failure("the dragged file is of seed %d, the program's seed was %s" % (dragged_seed, state0.get("grolSeed")))
        if "grolSource" in state0 or "grolSourceName" in state0:
            raise Failure("GROL's own drag released over its window left a reference file in the state: %s"
                          % state0.get("grolSourceName"))
        log("ok: the dragged file is of the saved seed, and the state holds no reference file")

        # Run 2: the actions.
        program = Standalone(desktop, args.app, env, args.out, "run2", started_in)
        program.park_mouse()
        start, _ = program.wait_for_editor()
        steps.save(start, "restored")
        program.focus_click()
        program.park_mouse()
        steps.expect_same(program, start, EDITOR, "a click on the window's margin", "focused")
        for rect in (SEED_TEXT, PIANO_ROLL):
            steps.compare_same(program, first, start, rect, "restarting with the saved state")
        log("ok: the restarted program shows the saved seed and pattern")

        program.click(NEW_ROLL)
        program.park_mouse()
        # A new seed, and its pattern.
        rolled = steps.expect(program, "GROL", "after-grol",
                              lambda s: change_problem(program, start, s, SEED_NUMBER, [SEED_CARD, PIANO_ROLL])
                              or change_problem(program, start, s, PIANO_ROLL, [SEED_CARD, PIANO_ROLL]))
        log("ok: GROL changed the seed and the pattern, nothing else")

        program.hover_editor()
        program.key("space")
        program.park_mouse()
        # The playhead moves while the preview plays: the first screenshot that shows it.
        steps.expect_change(program, rolled, "space (preview on)", PREVIEW, [PREVIEW, PIANO_ROLL], "preview-on",
                            settled=False)

        program.hover_editor()
        program.key("space")
        program.park_mouse()
        stopped = steps.expect(program, "space again (preview off)", "preview-off",
                               lambda s: same_problem(program, rolled, s, PREVIEW)
                               or same_problem(program, rolled, s, PIANO_ROLL))
        log("ok: space again stopped the preview and the window is as before")

        program.click(GEAR)
        program.park_mouse()
        settings = steps.expect_change(program, stopped, "the gear", SETTINGS_CARD, [EDITOR], "settings-open")

        dark = state0.get("grolDark") not in ("1", "true")
        program.click(DARK_BUTTON if dark else LIGHT_BUTTON)
        program.park_mouse()
        card_x, card_y, card_w, card_h = SETTINGS_CARD
        veil = [(0, 0, card_x, EDITOR_H), (card_x + card_w, 0, EDITOR_W - card_x - card_w, EDITOR_H),
                (card_x, 0, card_w, card_y), (card_x, card_y + card_h, card_w, EDITOR_H - card_y - card_h)]
        buttons = (LIGHT_BUTTON[0], LIGHT_BUTTON[1], DARK_BUTTON[0] + DARK_BUTTON[2] - LIGHT_BUTTON[0],
                   LIGHT_BUTTON[3])
        steps.expect(program, "the theme button (the buttons, and behind the veil)", "theme-" + ("dark" if dark else "light"),
                     lambda s: change_problem(program, settings, s, buttons, veil + [buttons])
                     or change_problem(program, settings, s, MARGIN, veil + [buttons]))

        program.click(SETTINGS_CLOSE)
        program.park_mouse()
        fixed = [SEED_LABEL, (NEW_ROLL[0] + 6, NEW_ROLL[1] + 6, NEW_ROLL[2] - 12, NEW_ROLL[3] - 12)]
        closed = steps.expect(program, "the theme (settings closed; the cards keep their fixed colours)",
                              "settings-closed",
                              lambda s: change_problem(program, stopped, s, MARGIN, [EDITOR])
                              or next(filter(None, (same_problem(program, stopped, s, r) for r in fixed)), None))
        before_level = sum(stopped.mean(program.to_window(MARGIN)))
        after_level = sum(closed.mean(program.to_window(MARGIN)))
        if (after_level < before_level) != dark:
            raise Failure("the background did not turn %s (mean level %.0f -> %.0f)"
                          % ("dark" if dark else "light", before_level, after_level))
        log("ok: the background turned %s, the cards kept their colours" % ("dark" if dark else "light"))

        program.click(STAR)
        program.park_mouse()
        starred = steps.expect_change(program, closed, "the star", STAR, [STAR], "starred")

        program.click(DRUMS)
        program.park_mouse()
        drums = steps.expect_change(program, starred, "DRUMS", DRUMS, [DRUMS], "drums-on")

        # A MIDI file loads where an unused drag was released, and a dead drag's veil goes; the
        # drop below then loads another file over that one.
        drums = drop_after_unused_drag(program, steps, drums, temp)
        drag_dies_over_window(program, steps, drums, reference)

        # Another program's drag of a MIDI file: the veil while it is over the window, then the
        # reference card.
        source = xdnd.DropSource()
        try:
            points = [program.screen_point(KNOBS_MIDDLE), program.screen_point(MARGIN)]
            accepted = source.drop(int(program.window), points, [reference], while_over=lambda: steps.expect_change(
                program, drums, "a MIDI file dragged over the window (the drop veil)", MARGIN, [EDITOR], "drop-veil"))
        except xdnd.XdndError as error:
            raise Failure("dropping a MIDI file onto the window: %s" % error)
        finally:
            source.close()
        if not accepted:
            raise Failure("the window did not accept the dropped MIDI file")
        program.park_mouse()
        dropped = steps.expect_change(program, drums, "dropping a MIDI file", REFERENCE_CARD, [EDITOR],
                                      "reference-dropped")

        state_choosers(program, steps, dropped, home)
        program.close_through_title_bar()
        check_run(program, started_in)
        program = None

        state1 = read_saved_state(home)
        seed0, seed1 = state0.get("grolSeed"), state1.get("grolSeed")
        if not seed1 or seed1 == seed0:
            raise Failure("the saved seed did not change after GROL (%s -> %s)" % (seed0, seed1))
        saved_dark = state1.get("grolDark") in ("1", "true")
        if saved_dark != dark:
            raise Failure("the saved theme flag grolDark is %s, expected %s" % (state1.get("grolDark"), dark))
        if state1.get("grolDrums") not in ("1", "true"):
            raise Failure("the saved drums flag grolDrums is %s after clicking DRUMS" % state1.get("grolDrums"))
        if not state1.get("grolSource") or state1.get("grolSourceName") != REFERENCE_NAME:
            raise Failure("the state holds reference %r named %r, expected the dropped %r"
                          % (state1.get("grolSource"), state1.get("grolSourceName"), REFERENCE_NAME))
        rolls = read_saved_rolls(home)
        if [r.get("seed") for r in rolls] != [seed1]:
            raise Failure("the rolls file holds seeds %s, expected only the starred %s"
                          % ([r.get("seed") for r in rolls], seed1))
        log("ok: saved on exit: seed %s -> %s, grolDark %s, grolDrums %s, reference %r, one starred roll of seed %s"
            % (seed0, seed1, state1.get("grolDark"), state1.get("grolDrums"), state1.get("grolSourceName"), seed1))

        relative_home_leaves_nothing(desktop, args.app, env, args.out, started_in)
        if args.window_manager:
            window_scaled_by_the_desktop(desktop, args.app, env, args.out, started_in, size)
        check_no_dconf(temp)
        check_home(home, home_before)
        log("PASS (screenshots in %s)" % args.out)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        if program is not None:
            try:
                steps.save(program.screenshot(), "at-failure")
            except Exception:  # the window may be gone
                pass
            program.kill()
            print("--- program output ---\n" + program.log_text())
        print("(screenshots in %s)" % args.out)
        return 1
    finally:
        if target is not None:
            target.close()
        if program is not None:
            program.kill()
        if manager is not None:
            manager.close()
        if desktop is not None:
            desktop.close()
        shutil.rmtree(temp, ignore_errors=True)


# What GROL may keep in HOME: its settings and saved rolls with their lock files, and the states
# the test saved through the choosers.
GROL_FILES = {".config/GROL.settings", ".config/GROL.settings.lock", ".config/Quellbrook", ".config/Quellbrook/GROL",
              ".config/Quellbrook/GROL/rolls.xml", ".config/Quellbrook/GROL/rolls.xml.lock",
              "states", "states/first-state", "states/second-state"}


def check_home(home, before):
    """Nothing may appear in HOME besides GROL's own files (such as dconf's cache of gsettings)."""
    other = sorted(files_under(home) - before - GROL_FILES)
    if other:
        raise Failure("the runs left %s in HOME besides GROL's own files" % other)
    if not stat.S_ISFIFO(os.lstat(os.path.join(home, ".config", "user-dirs.dirs")).st_mode):
        raise Failure("~/.config/user-dirs.dirs is no longer the FIFO the test made")
    log("ok: HOME holds GROL's own files only")


if __name__ == "__main__":
    sys.exit(main())
