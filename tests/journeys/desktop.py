"""What a person at the desktop has: a keyboard and a mouse (XTEST, through xdotool), a screen
(screenshots through ImageMagick) and a screen reader's view of the program (the accessibility
tree, through pyatspi). Journeys are written in steps; a step that fails says what it expected and
what it saw, and leaves a screenshot of that moment.

Needs an X server with a window manager (tests/tools/with-x.sh) and a D-Bus session started after
DISPLAY was set (dbus-run-session), so that the program and the reader meet on one accessibility
bus. Runs with Debian's /usr/bin/python3, the only one that has pyatspi.

The same journeys run the sanitized build and the program under valgrind: NUMORA_WRAPPER is a
command the program is started under (split like a shell would), and NUMORA_TIMEOUT_SCALE
stretches every wait for a program that runs that many times slower.
"""

import contextlib
import os
import re
import shlex
import signal
import subprocess
import time
import traceback
from pathlib import Path

import pyatspi
import Xlib.X
import Xlib.display
import Xlib.error
import Xlib.ext.xtest
import Xlib.xobject.drawable
from gi.repository import GLib

TIMEOUT = 5.0  # seconds a step waits for the program to show what it expects
# A program under valgrind runs tens of times slower: it gets that much longer for everything.
SCALE = float(os.environ.get("NUMORA_TIMEOUT_SCALE") or 1)

JOURNEYS = {}  # name -> the journey's function
TEST_RUNS = {}  # name -> (seconds CTest gives it, its CTest labels), for the journeys CTest runs
TOOLS = {}  # name -> the programs the journey needs besides DESKTOP_TOOLS
# What every journey drives the desktop with: keys and clicks, the clipboard, the window manager,
# screenshots and their comparison (ImageMagick).
DESKTOP_TOOLS = ("xdotool", "xclip", "wmctrl", "import", "compare", "convert", "identify")
# The exit status of a journey that cannot run here (CTest's SKIP_RETURN_CODE): skipped, with a
# line saying why, rather than passed or failed.
SKIPPED = 77
# The journeys' look: GTK's own, a caret that does not blink, the double-click time stated.
STEADY_GTKRC = Path(__file__).with_name("steady.gtkrc")


def gtkrc_setting(name, path=STEADY_GTKRC):
    """A setting as an rc file states it (`name = value`), as text."""
    found = re.search(rf"^\s*{re.escape(name)}\s*=\s*(\S+)", path.read_text(encoding="utf-8"),
                      re.M)
    if found is None:
        raise ValueError(f"{path} does not set {name}")
    return found.group(1)


# Two presses of a button closer in time than this are a double click (the server's timestamps,
# which no slowness of the program stretches).
DOUBLE_CLICK_SECONDS = int(gtkrc_setting("gtk-double-click-time")) / 1000


def journey(name, timeout=180, labels=(), test=True, tools=(), server=()):
    """Registers a journey under the name CTest and run-journey.sh give it. A journey is a function
    (binary, journey, references, announcements); modules named journeys_*.py next to journeys.py
    are loaded, and CTest asks `journeys.py --list` for every journey with `test` set, so a new one
    needs nothing but its module: it becomes the test journey_NAME, with `timeout` seconds and
    `labels` (CTest labels besides `journey`: `ctest -L looks`, `ctest -L quick`). `tools`: the
    programs it needs beyond DESKTOP_TOOLS; without one of them it is skipped. `server`: the
    options tests/tools/with-x.sh starts its X server with (("--xvnc", "--screen", "640x480"),
    say; by default Xvfb at 1280 x 1024 with openbox)."""
    def register(function):
        if name in JOURNEYS:
            raise ValueError(f"two journeys named {name!r}")
        if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9_.-]*", name) or not all(
                re.fullmatch(r"[A-Za-z0-9_-]+", label) for label in labels) or not all(
                re.fullmatch(r"[A-Za-z0-9_-]+", option) for option in server):
            raise ValueError(f"journey {name!r}, labels {labels!r}, server {server!r}: a test "
                             "name, labels and server options are letters, digits, '-', '_' "
                             "('.' in names)")
        JOURNEYS[name] = function
        TOOLS[name] = tuple(tools)
        if test:
            TEST_RUNS[name] = (timeout, tuple(labels), tuple(server))
        return function
    return register


class StepFailure(Exception):
    """What a step expected and what it saw instead."""


class JourneyFailed(Exception):
    """A step failed; the rest of the journey depends on it."""


class JourneySkipped(Exception):
    """The journey cannot run on this machine (a program or a facility is missing): why, in a
    line. Nothing is tried instead that could reach beyond the journey's own desktop."""


def pump(seconds=0.0):
    """Lets accessibility events in for a while: they arrive through the GLib main loop."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def expect(what, read, expected, timeout=TIMEOUT, wanted=None):
    """Waits until read() gives `expected`, or satisfies it if it is callable (then `wanted` says
    in words what it accepts). The timeout is stretched by SCALE."""
    satisfied = expected if callable(expected) else (lambda seen: seen == expected)
    end = time.monotonic() + timeout * SCALE
    while True:
        pump()
        try:
            seen = read()
        except Exception as error:  # a control that is not there yet is something seen, too
            seen = f"<{type(error).__name__}: {error}>"
        if satisfied(seen):
            return seen
        if time.monotonic() >= end:
            if wanted is None:
                wanted = repr(expected)
            raise StepFailure(f"{what}: expected {wanted}, saw {seen!r}")
        time.sleep(0.05)


def holds(what, read, expected, seconds=0.5):
    """Watches read() for a while (stretched by SCALE) and fails if it ever gives anything but
    `expected`: for what must not happen, where there is nothing to wait for."""
    end = time.monotonic() + seconds * SCALE
    while True:
        pump()
        seen = read()
        if seen != expected:
            raise StepFailure(f"{what}: expected {expected!r} throughout, saw {seen!r}")
        if time.monotonic() >= end:
            return
        time.sleep(0.05)


def check(what, seen, expected):
    """A check of something already read, that no waiting can change."""
    if seen != expected:
        raise StepFailure(f"{what}: expected {expected!r}, saw {seen!r}")


def at_least(what, seen, least):
    if seen < least:
        raise StepFailure(f"{what}: expected at least {least}, saw {seen}")


def within(what, seen, expected, tolerance=2):
    if any(abs(s - e) > tolerance for s, e in zip(seen, expected)):
        raise StepFailure(f"{what}: expected {expected} (±{tolerance}), saw {seen}")


def set_desktop_dpi(dpi):
    """Xft.dpi as a desktop sets it; GTK reads it when the program starts."""
    subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, check=True)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


_display = None


def x_display():
    """The journeys' one connection to the X server: windows and their properties are read through
    it, and characters outside the keymap typed."""
    global _display  # pylint: disable=global-statement
    if _display is None:
        _display = Xlib.display.Display()
    return _display


# ---- Input, as a person gives it


class _SpareKeys:
    """Characters missing from the keymap (Cyrillic on a US map), put on spare keys that keep them.

    xdotool types such a character by mapping it onto a key for the moment of the press and
    unmapping it after: a program that reads the key only after the unmapping (a slow one: under
    valgrind, say) gets nothing. Here a character stays on its key until the key is needed for
    another, the least recently typed one, long after the program has read it."""

    def __init__(self):
        self.display = x_display()
        first, last = self.display.display.info.min_keycode, self.display.display.info.max_keycode
        mapping = self.display.get_keyboard_mapping(first, last - first + 1)
        self.spare = [first + index for index, symbols in enumerate(mapping)
                      if not any(symbols)]
        if not self.spare:
            raise StepFailure("the keymap has no spare key to type characters outside it")
        self.keycode_of = {}  # character -> keycode, the most recently typed last

    def press(self, character):
        keycode = self.keycode_of.pop(character, None)
        if keycode is None:
            if len(self.keycode_of) < len(self.spare):
                keycode = self.spare[len(self.keycode_of)]
            else:
                oldest = next(iter(self.keycode_of))
                keycode = self.keycode_of.pop(oldest)
            # X's keysym for a Unicode character: Latin-1 as it is, the rest from 0x1000000 up.
            code = ord(character)
            keysym = code if code < 0x100 else 0x1000000 | code
            self.display.change_keyboard_mapping(keycode, [(keysym, keysym)])
            self.display.sync()
        self.keycode_of[character] = keycode
        for event in (Xlib.X.KeyPress, Xlib.X.KeyRelease):
            Xlib.ext.xtest.fake_input(self.display, event, keycode)
            self.display.sync()
            time.sleep(0.012)


_spare_keys = None


def type_text(text, into=None):
    """Types as a person would: ASCII through xdotool, other characters on spare keys of their
    own (see _SpareKeys). With `into`, each such character waits until the control has taken it,
    so that a slow program gets the keys in order and none is lost unseen."""
    global _spare_keys  # pylint: disable=global-statement
    # The delay between keys is xdotool's default: at zero delay characters get lost.
    for keys in re.findall(r"[\x20-\x7e]+|[^\x20-\x7e]", text):
        if keys.isascii():
            run("xdotool", "type", "--delay", "12", keys)
            _sent()  # before any spare key of ours, which comes on another connection
            continue
        if _spare_keys is None:
            _spare_keys = _SpareKeys()
        before = text_of(into) if into is not None else None
        _spare_keys.press(keys)
        if into is not None:
            expect(f"{keys!r} typed into the control", lambda: text_of(into),
                   lambda seen, before=before: seen != before, timeout=2.0,
                   wanted=f"a change from {before!r}")


def _sent():
    """Returns once the X server has taken what xdotool sent: xdotool ends after writing its
    events, and a round trip on our own connection comes after them. The program then gets them
    in that order; what it makes of them is for the steps to wait for (expect, holds)."""
    x_display().sync()


def key(*combos):
    run("xdotool", "key", "--delay", "30", *combos)
    _sent()


PARKED_POINTER = (1270, 1010)  # far from every window, so nothing is drawn hovered


def pointer(x, y, *then):
    """Moves the pointer to (x, y), returning once the server has it there, then does `then` in
    the same xdotool command (its words: "click", "1"; "mousedown", "1"; another "mousemove"...).
    xdotool's --sync waits for the pointer to move, and when it is already there waits 15 s for a
    motion that never comes: it is asked for only when the pointer is elsewhere."""
    here = x_display().screen().root.query_pointer()
    sync = ["--sync"] if (here.root_x, here.root_y) != (x, y) else []
    run("xdotool", "mousemove", *sync, str(x), str(y), *then)
    _sent()


def park_pointer():
    """The pointer far from every window."""
    pointer(*PARKED_POINTER)


def _top_level_at(x, y):
    """The window manager's frame (or an unmanaged window, a menu say) at a point of the screen."""
    root = x_display().screen().root
    child = root.translate_coords(root, x, y).child
    return child if child else None


def _focus():
    """The window that has the keyboard focus (or X's None or PointerRoot)."""
    return x_display().get_input_focus().focus


def _focus_within(top_level, window):
    """True if `window`, a focus, is that top-level window or a window inside it."""
    root = x_display().screen().root
    while isinstance(window, Xlib.xobject.drawable.Window) and window.id != root.id:
        if window.id == top_level.id:
            return True
        window = window.query_tree().parent
    return False


def _waits_for_focus(top_level):
    """Whether a click on the window makes the window manager focus it: a managed window still
    there (not the root, not a menu or another unmanaged window)."""
    try:
        return top_level is not None and not top_level.get_attributes().override_redirect
    except Xlib.error.XError:
        return False


def click_at(x, y):
    """A click, the pointer parked far away after it, in one stream of events: the program sees
    the button released over the spot before the pointer leaves. A click on a window the window
    manager manages focuses it, and the window manager does that in its own time: keys typed
    before would go to the window focused before. So the click returns once the focus is in the
    window, or has moved anywhere else (the click opened a window that took it, a modal dialog
    say), or after a second (stretched by SCALE) if it never comes (a window under a modal one
    passes it on)."""
    top_level = _top_level_at(x, y)
    before = _focus()
    parked = ("mousemove", "--sync", *map(str, PARKED_POINTER)) if (x, y) != PARKED_POINTER else ()
    pointer(x, y, "click", "1", *parked)
    if not _waits_for_focus(top_level):
        return
    end = time.monotonic() + 1.0 * SCALE
    while time.monotonic() < end:
        try:
            focus = _focus()
            if focus != before or _focus_within(top_level, focus):
                return
        except Xlib.error.XError:
            return  # the window went (a close box clicked): no focus to wait for
        time.sleep(0.02)


def click(accessible):
    """Clicks the middle of a control, where the reader says it is."""
    x, y, width, height = extents(accessible)
    click_at(x + width // 2, y + height // 2)


# ---- The screen reader's view


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def text_of(accessible):
    return accessible.queryText().getText(0, -1)


def states(accessible):
    accessible.clearCache()
    state_set = accessible.getState()
    return {pyatspi.stateToString(s) for s in state_set.getStates()}


def name_of(accessible):
    accessible.clearCache()
    return accessible.name


def text_colour(accessible, attribute="fg-color"):
    """The colour the reader reports for the text (or with "bg-color", behind it), as #RRGGBB."""
    attributes = accessible.queryText().getDefaultAttributeSet()  # a dict, despite the name
    red, green, blue = (int(part) // 257 for part in attributes[attribute].split(","))
    return f"#{red:02X}{green:02X}{blue:02X}"


def descendants(root, role):
    return pyatspi.findAllDescendants(root, lambda accessible: accessible.getRole() == role)


def the_one(root, role, what, **properties):
    """The one control of that role whose name (or description) is as given."""
    found = [
        accessible for accessible in descendants(root, role)
        if all(getattr(accessible, name) == value for name, value in properties.items())
    ]
    if len(found) != 1:
        raise StepFailure(f"{what}: expected one {pyatspi.Role(role)} with {properties}, "
                          f"found {len(found)}")
    return found[0]


class Announcements:
    """Records what the program announces to a screen reader."""

    KINDS = ("object:text-changed", "object:property-change:accessible-name",
             "object:state-changed:checked")

    def __init__(self):
        self.heard = []
        for kind in self.KINDS:
            pyatspi.Registry.registerEventListener(self._on_event, kind)

    def _on_event(self, event):
        self.heard.append((event.type, event.source, event.any_data, event.detail1))

    def clear(self):
        pump(0.1)
        self.heard.clear()

    def expect_text(self, what, source, text):
        """Waits for `source` to announce that `text` now stands where something else stood."""
        def announced():
            return [data for kind, heard_from, data, _ in self.heard
                    if heard_from == source and kind == "object:text-changed:insert"]

        expect(f"{what} announced", announced, lambda seen: text in seen,
               wanted=f"an insertion of {text!r} among the insertions")

    def expect_checked(self, what, source, checked):
        def announced():
            return [bool(detail) for kind, heard_from, _, detail in self.heard
                    if heard_from == source and kind == "object:state-changed:checked"]

        expect(f"{what} announced", announced, lambda seen: checked in seen,
               wanted=f"a change to checked={checked} among the changes")


# ---- Windows on the screen


def _x_window(window):
    """Our connection's handle on a window given by id (the decimal string xdotool takes)."""
    return x_display().create_resource_object("window", int(window))


def _title(window):
    """The window's title as the window manager shows it: _NET_WM_NAME, else WM_NAME."""
    connection = x_display()
    for name in ("_NET_WM_NAME", "WM_NAME"):
        value = window.get_full_property(connection.intern_atom(name), Xlib.X.AnyPropertyType)
        if value is not None and value.value:
            text = value.value
            return text.decode(errors="replace") if isinstance(text, bytes) else text
    return None


def x_window(title):
    """The X window that carries this title, visible now, as a decimal id; None if none shows."""
    pending = [x_display().screen().root]
    while pending:
        window = pending.pop()
        try:
            children = window.query_tree().children
            if (window.get_attributes().map_state == Xlib.X.IsViewable
                    and _title(window) == title):
                return str(window.id)
        except Xlib.error.XError:
            continue  # gone while we looked
        pending.extend(children)
    return None


def client_area(window):
    """(left, top, width, height) of a window's client area on the screen."""
    handle = _x_window(window)
    geometry = handle.get_geometry()
    origin = x_display().screen().root.translate_coords(handle, 0, 0)
    return origin.x, origin.y, geometry.width, geometry.height


def window_property(window, name):
    """A property of the window as a tuple of its values (numbers, or one bytes for text), None if
    the window has no such property."""
    value = _x_window(window).get_full_property(x_display().intern_atom(name),
                                                Xlib.X.AnyPropertyType)
    if value is None:
        return None
    return (bytes(value.value),) if value.format == 8 else tuple(value.value)


def frame_window(window):
    """The window that holds the top-level window: the window manager's frame, or the root."""
    return _x_window(window).query_tree().parent.id


def frame_extents(window):
    """Left, right, top and bottom widths of the frame the window manager draws round a window."""
    return window_property(window, "_NET_FRAME_EXTENTS")


def frame_origin(window):
    """Where the window manager put the top left corner of the window's frame."""
    left, top, _, _ = client_area(window)
    frame_left, _, frame_top, _ = frame_extents(window)
    return left - frame_left, top - frame_top


def atom_names(window, name):
    """The names of the atoms an atom-list property holds (_NET_WM_WINDOW_TYPE...), in order."""
    return [x_display().get_atom_name(atom) for atom in window_property(window, name) or ()]


def atoms(window, name):
    """The atoms an atom-list property holds (_NET_WM_ALLOWED_ACTIONS, _NET_WM_STATE...)."""
    return set(atom_names(window, name))


def icon_sizes(window):
    """The sizes of the icons in the window's _NET_WM_ICON, as (width, height): each icon is its
    width, its height and as many pixels."""
    values, sizes = window_property(window, "_NET_WM_ICON") or (), []
    while len(values) >= 2:
        width, height = values[0], values[1]
        sizes.append((width, height))
        values = values[2 + width * height:]
    return sizes


def close_by_window_manager(window):
    """Asks the window to close as a close box does (WM_DELETE_WINDOW through the window
    manager), also where the close box cannot be clicked, under a modal window."""
    run("wmctrl", "-i", "-c", window)


class ClipboardOwner:
    """Another program holding `data` on the clipboard as `target` (xclip, which serves it until
    someone else takes the clipboard). Use it in a `with` block."""

    def __init__(self, data, target="UTF8_STRING"):
        if isinstance(data, str):
            data = data.encode()
        self.data = data
        self.process = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "clipboard", "-t", target],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process.stdin.write(data)
        self.process.stdin.close()
        # Offered once xclip answers for it.
        expect("the clipboard offered", lambda: clipboard_bytes(target, timeout=5) == data, True,
               wanted=f"{len(data)} bytes on the clipboard")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()

    def taken_over(self):
        """True once another client owns the clipboard (xclip leaves then)."""
        return self.process.poll() is not None


def clipboard_bytes(target="UTF8_STRING", timeout=60):
    """What the clipboard's owner gives for `target`, as bytes."""
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], check=True,
                          capture_output=True, timeout=timeout * SCALE).stdout


def click_close_box(window):
    """Clicks the close box the window manager draws at the right end of the title bar."""
    left, top, width, _ = client_area(window)
    _, right, title_height, _ = frame_extents(window)
    # openbox's default theme: the close box is the title bar's last button, its middle 11 pixels
    # in from the frame's right edge.
    click_at(left + width + right - 11, top - title_height // 2)


def screenshot(path, crop=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    command = ["import", "-window", "root"]
    if crop is not None:
        left, top, width, height = crop
        command += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
    run(*command, str(path))
    return path


def differing_pixels(first, second, fuzz=None, diff=None):
    """How many pixels differ between two pictures (by more than `fuzz`, ImageMagick's
    `compare -fuzz`); None if they cannot be compared (other sizes). With `diff`, a picture of the
    differences is written there."""
    command = ["compare", "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else [])
    result = subprocess.run([*command, str(first), str(second), str(diff) if diff else "null:"],
                            capture_output=True, text=True)
    # compare says 0 (same), 1 (different) or 2 (cannot compare: other sizes, say).
    if result.returncode == 2:
        return None
    return int(float(result.stderr.split()[0]))


def same_pixels(first, second):
    return differing_pixels(first, second) == 0


class Picture:
    """A screenshot's pixels, read through ImageMagick (no imaging module for Debian's python3)."""

    def __init__(self, path):
        self.path = path
        self.width, self.height = (int(n) for n in run(
            "identify", "-format", "%w %h", str(path)).split())
        self.rgb = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"],
                                  check=True, capture_output=True).stdout

    def pixels(self, box, inset=0):
        """The pixels of a box (left, top, width, height) in the picture, `inset` in from its
        edges."""
        left, top, width, height = box
        for y in range(top + inset, top + height - inset):
            row = y * self.width * 3
            for x in range(left + inset, left + width - inset):
                at = row + x * 3
                yield tuple(self.rgb[at:at + 3])


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def share(pixels, wanted):
    pixels = list(pixels)
    return sum(1 for p in pixels if near(p, wanted)) / max(1, len(pixels))


def settled_screenshot(path, crop, timeout=TIMEOUT):
    """A screenshot once drawing has settled: two shots in a row alike. A redraw trails what the
    reader reports by a frame or more (many, in a slowed-down program)."""
    path = Path(path)
    last = screenshot(path.with_suffix(".last.png"), crop)

    def settled():
        screenshot(path, crop)
        if same_pixels(path, last):
            return True
        path.replace(last)
        return False

    expect(f"the screen drawn ({path.name})", settled, True, timeout=timeout)
    last.unlink()
    return path


class References:
    """Reviewed screenshots of windows, kept in the repository, compared with a stated tolerance.

    Two pictures match when at most MAX_PIXELS pixels differ by more than FUZZ (ImageMagick's
    `compare -metric AE -fuzz`). The fuzz absorbs anti-aliasing shades; a glyph drawn elsewhere, in
    another colour or by another font does not pass. With NUMORA_UPDATE_REFERENCES=1 the pictures
    are written instead of compared.
    """

    FUZZ = "10%"
    MAX_PIXELS = 20

    def __init__(self, directory, artifacts):
        self.directory = Path(directory)
        self.artifacts = Path(artifacts)
        self.update = os.environ.get("NUMORA_UPDATE_REFERENCES") == "1"

    def expect(self, name, window):
        reference = self.directory / f"{name}.png"
        actual = self.artifacts / f"{name}.actual.png"
        if self.update:
            # Journeys running side by side may write the same reference: replace it whole.
            fresh = screenshot(self.directory / f".{name}.{os.getpid()}.png", client_area(window))
            os.replace(fresh, reference)
            print(f"  reference written: {reference}")
            return
        if not reference.exists():
            raise StepFailure(f"reference {reference} is missing (NUMORA_UPDATE_REFERENCES=1 "
                              "writes it)")
        # A redraw can trail the accessibility tree by a frame (many, in a slowed-down program):
        # look again before failing.
        end = time.monotonic() + 1.2 * SCALE
        attempt = 0
        while True:
            attempt += 1
            time.sleep(0.2 * attempt)
            screenshot(actual, client_area(window))
            differing = self._differing_pixels(reference, actual)
            if differing is not None and differing <= self.MAX_PIXELS:
                actual.unlink()
                return
            if time.monotonic() >= end:
                break
        diff = self.artifacts / f"{name}.diff.png"
        self._differing_pixels(reference, actual, diff)
        saw = f"{differing} pixels off" if differing is not None else "another size"
        raise StepFailure(
            f"the window's look: expected {reference} with at most {self.MAX_PIXELS} pixels off "
            f"by more than {self.FUZZ}, saw {saw}; actual {actual}, differences {diff}")

    def _differing_pixels(self, reference, actual, diff=None):
        return differing_pixels(reference, actual, fuzz=self.FUZZ, diff=diff)


def hermetic(work):
    """A home and XDG directories of the journey's own under `work`, for what a journey starts
    besides the program (a settings daemon, a screen reader): nothing of the person running it."""
    for variable, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                           ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        path = Path(work) / name
        path.mkdir(parents=True, exist_ok=True)
        os.environ[variable] = str(path)


# ---- The program


class Program:
    """The program under test, started as a desktop would start it."""

    def __init__(self, binary, log, wrapper=None, rc_files=None, environment=None):
        """`wrapper`: a command to start the program under, as a list; by default the one
        NUMORA_WRAPPER names (valgrind, say), if any. `rc_files`: the gtkrc files to start it
        with (colon-separated), for a theme and settings of a test's own. `environment`: variables
        a test sets for the program on top of these (GTK_IM_MODULE for another input method, say).

        The rest of the desktop (home, locale, input method, no inherited modules or rc files) is
        tests/tools/with-x.sh's, the same for every test."""
        if wrapper is None:
            wrapper = shlex.split(os.environ.get("NUMORA_WRAPPER", ""))
        self.binary = binary
        program_environment = dict(os.environ)
        # Debian sets this only in real X sessions: without it GTK 2 offers no accessibility.
        program_environment["GTK_MODULES"] = "gail:atk-bridge"
        # Fixed look: GTK's own with a steady caret; or the theme and settings a test gives
        # (colon-separated gtkrc files).
        program_environment["GTK2_RC_FILES"] = rc_files or str(STEADY_GTKRC)
        program_environment.pop("NO_AT_BRIDGE", None)
        program_environment.update(environment or {})
        self.log_path = Path(log)
        self.log = open(log, "w", encoding="utf-8")
        # A wrapper such as valgrind runs the program in its own process: the pid stays the same.
        self.process = subprocess.Popen([*wrapper, binary], env=program_environment,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.application = None

    def wait_for_application(self):
        """The program as the reader sees it, once it is there."""
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for application in desktop:
                if application is not None and application.get_process_id() == self.process.pid:
                    return application
            return None

        self.application = expect(
            "the program on the accessibility bus", find, lambda found: found is not None,
            wanted=f"an application with process id {self.process.pid}")
        return self.application

    def window(self, role, name):
        """A top-level window of the program, by role and title, once it shows."""
        def find():
            for window in self.application:
                if window is not None and window.getRole() == role and name_of(window) == name:
                    if "showing" in states(window):
                        return window
            return None

        return expect(f"window {name!r}", find, lambda found: found is not None,
                      wanted=f"a showing {pyatspi.Role(role)} titled {name!r}")

    def log_tail(self, lines=40):
        """The end of what the program (and a wrapper or sanitizer) wrote, for a failure report."""
        self.log.flush()
        text = self.log_path.read_text(encoding="utf-8", errors="replace").splitlines()
        return "\n".join(text[-lines:])

    def memory_kib(self, kind="VmRSS"):
        """A memory figure of the program's from /proc, in KiB: resident now (VmRSS), its address
        space (VmSize) or that at its peak (VmPeak)."""
        status = Path(f"/proc/{self.process.pid}/status").read_text(encoding="ascii")
        return int(next(line.split()[1] for line in status.splitlines()
                        if line.startswith(kind + ":")))

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout * SCALE)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            if self.wait_exit() is None:
                self.process.kill()
                self.process.wait()
        self.log.close()


# ---- Journeys and steps


def slug(title):
    return re.sub(r"[^0-9a-zA-Z]+", "-", title).strip("-").lower()[:60] or "step"


class Journey:
    """A person's way through the program, in steps. The first failing step ends it."""

    def __init__(self, name, artifacts):
        self.name = name
        self.artifacts = Path(artifacts) / name
        self.artifacts.mkdir(parents=True, exist_ok=True)
        for stale in self.artifacts.glob("*.png"):  # a last run's failures would mislead
            stale.unlink()
        self.number = 0
        self.failed = False
        self.program = None  # stopped at the end, however the journey ends

    @contextlib.contextmanager
    def step(self, title):
        self.number += 1
        print(f"[{self.name}] step {self.number}: {title}", flush=True)
        began = time.monotonic()
        try:
            yield
        except JourneySkipped:
            raise
        except Exception as error:
            self.failed = True
            shot = self.artifacts / f"{self.number:02d}-{slug(title)}.png"
            try:
                screenshot(shot)
            except Exception as shot_error:  # the report matters more than the picture
                shot = f"(no screenshot: {shot_error})"
            print(f"FAIL [{self.name}] step {self.number}: {title}", flush=True)
            if isinstance(error, StepFailure):
                print(f"  {error}")
            else:
                print("".join(traceback.format_exception(error)).rstrip())
            print(f"  screenshot of that moment: {shot}", flush=True)
            raise JourneyFailed(title) from error
        print(f"  ok ({time.monotonic() - began:.1f} s)", flush=True)

