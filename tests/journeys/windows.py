"""The program's two windows as a person and a screen reader meet them, and the layout they
are drawn to: every place and size the journeys check is in LAYOUT below, and nowhere else.
"""

import functools
import json
import re

import pyatspi

from desktop import (ClipboardOwner, Program, StepFailure, atoms, check, click, click_close_box,
                     client_area, clipboard_bytes, expect, extents, frame_origin, key,
                     name_of, run, settled_screenshot, states, text_colour, text_of,
                     the_one, within, x_window)

# Where the window manager puts the frames, the client areas' sizes, and the controls' places in
# them as (x, y, width, height); labels that grow with their text have an anchored edge instead.
LAYOUT = {
    "calculator frame": (242, 167),
    "calculator client": (482, 216),
    "Edit1": (40, 56, 312, 24),
    "Label1": (376, 61, 13, 18),
    "IgnoreSpacesCheckBox": (40, 16, 209, 21),
    "AboutButton": (40, 136, 120, 40),
    "NumLabel top left": (408, 61),  # NumLabel grows to the right of its left edge
    "Mnenie right edge": 435,  # Mnenie grows to the left of its right edge
    "about frame": (312, 158),
    "about client": (474, 353),
    "Image1": (31, 22, 150, 100),
    # "Numora": its box, 146 wide, grown to its text in DejaVu Serif, which GTK would cut.
    "Label1 (About)": (264, 24, 149, 39),
    "Label2 (About)": (280, 72, 104, 25),
    "Label3": (112, 128, 227, 18),
    "Label4": (320, 152, 125, 18),
    "Label4 right edge": 445,  # the version line grows to the left with a longer version
    "Button1 (About)": (128, 304, 240, 32),
    "Label6": (104, 192, 237, 18),
    "Label7": (32, 224, 248, 18),
    "Edit1 (About)": (56, 256, 397, 24),
}

SILVER, LIME, YELLOW, BLUE, RED, WHITE, BLACK, GREY = (
    "#C0C0C0", "#00FF00", "#FFFF00", "#0000FF", "#FF0000", "#FFFFFF", "#000000", "#808080")
# The design's navy entry and grey button, as a screenshot's pixels.
NAVY_PIXEL, GREY_PIXEL = (0, 0, 0x80), (0x80, 0x80, 0x80)
NO_COMMENT = "нет комментария"
ADDRESS = "https://numora.example.org/"


def laid_out_inside(accessible, what):
    """Every character of a control's text is laid out inside the control's box: text cut at an
    edge has characters beyond it. Returns the text."""
    text = accessible.queryText()
    content = text.getText(0, -1)
    x, y, width, height = extents(accessible)
    for index, character in enumerate(content):
        if character.isspace():
            continue
        cx, cy, cw, ch = text.getCharacterExtents(index, pyatspi.DESKTOP_COORDS)
        if cw <= 0 or ch <= 0:
            raise StepFailure(f"{what}: {character!r} at {index} of {content!r} is not laid out")
        # A pixel of slack: Pango rounds the logical box outwards.
        if cx < x - 1 or cy < y - 1 or cx + cw > x + width + 1 or cy + ch > y + height + 1:
            raise StepFailure(
                f"{what}: {character!r} at {index} of {content!r} is laid out at "
                f"{(cx, cy, cw, ch)}, outside the control's box {(x, y, width, height)}")
    return content


def relative(window_view, accessible):
    """A control's box within the screenshot of its window's client area."""
    x, y, width, height = extents(accessible)
    return x - window_view.client[0], y - window_view.client[1], width, height


class WindowView:
    """A window as a screen reader presents it, and where its client area is on the screen."""

    TITLE = ""

    def __init__(self):
        self.window = x_window(self.TITLE)
        if self.window is None:
            raise StepFailure(f"an X window titled {self.TITLE!r}: none is visible")
        self.client = client_area(self.window)

    def place(self, accessible):
        """Where a control is, within the client area."""
        x, y, width, height = extents(accessible)
        return x - self.client[0], y - self.client[1], width, height


class CalculatorWindow(WindowView):
    TITLE = "Эзотерический калькулятор Numora для Linux"

    def __init__(self, program):
        self.frame = program.window(pyatspi.ROLE_FRAME, self.TITLE)
        self.entry = the_one(self.frame, pyatspi.ROLE_TEXT, "the entry", name="Текст")
        self.check_box = the_one(self.frame, pyatspi.ROLE_CHECK_BOX, "the check box",
                                 name="игнорировать пробелы")
        self.equals = the_one(self.frame, pyatspi.ROLE_LABEL, "Label1", name="=")
        self.digit = the_one(self.frame, pyatspi.ROLE_LABEL, "NumLabel", description="Цифра")
        self.verdict = the_one(self.frame, pyatspi.ROLE_LABEL, "Mnenie", description="Мнение")
        self.info = the_one(self.frame, pyatspi.ROLE_PUSH_BUTTON, "the Info button",
                            name="Инфо...")
        super().__init__()

    def shown(self):
        return (text_of(self.digit), text_colour(self.digit), text_of(self.verdict),
                text_colour(self.verdict))

    def expect_shown(self, entry, digit, verdict, colour):
        """The entry holds exactly what was typed, and the labels show its digit and verdict."""
        expect("the entry's text", lambda: text_of(self.entry), entry)
        expect("digit, its colour, verdict, its colour", self.shown,
               (digit, colour, verdict, colour))
        left = self.place(self.digit)[0]
        check("NumLabel's left edge", left, LAYOUT["NumLabel top left"][0])
        x, _, width, _ = self.place(self.verdict)
        check(f"Mnenie's right edge with {verdict!r}", x + width, LAYOUT["Mnenie right edge"])

    def expect_checked(self, checked):
        expect("the check box's state", lambda: "checked" in states(self.check_box), checked)

    def expect_focus(self, accessible, what):
        expect(f"keyboard focus on {what}", lambda: "focused" in states(accessible), True)


@functools.cache
def version_record(binary):
    """The version record the executable carries (an ELF note, read with readelf)."""
    notes = run("readelf", "--notes", binary)
    found = re.search(r"Packaging Metadata: (\{.*\})", notes)
    if found is None:
        raise StepFailure(f"the version record of {binary}: none found")
    return json.loads(found.group(1))


class AboutWindow(WindowView):
    TITLE = "О программе"
    ADDRESS_LABEL = "Официальный вебсайт автора:"

    def __init__(self, program):
        self.dialog = program.window(pyatspi.ROLE_DIALOG, self.TITLE)
        self.picture = the_one(self.dialog, pyatspi.ROLE_ICON, "Image1")
        # The version line says what the executable's version record says.
        self.version_caption = f"версия {version_record(program.binary)['ProductVersion']}"
        self.version = the_one(self.dialog, pyatspi.ROLE_LABEL, "Label4",
                               name=self.version_caption)
        self.address_label = the_one(self.dialog, pyatspi.ROLE_LABEL, "Label7",
                                     name=self.ADDRESS_LABEL)
        self.address = the_one(self.dialog, pyatspi.ROLE_TEXT, "the address")
        self.button = the_one(self.dialog, pyatspi.ROLE_PUSH_BUTTON, "Button1",
                              name="Замечательно!")
        super().__init__()

    def contents(self):
        """What a reader finds in the window, control by control, in the window's order. Roles are
        compared as constants: their names change between at-spi releases ("push button" in 2.46,
        "button" in 2.56)."""
        return [(accessible.getRole(), name_of(accessible),
                 text_of(accessible) if accessible.getRole() == pyatspi.ROLE_TEXT else "",
                 self.place(accessible))
                for accessible in pyatspi.findAllDescendants(
                    self.dialog, lambda accessible: accessible.getRole() != pyatspi.ROLE_PANEL)]


def sized(program, scale):
    """The calculator, once its client area is the designed size times `scale`."""
    wanted = tuple(round(n * scale) for n in LAYOUT["calculator client"])

    def right(seen):
        return isinstance(seen, tuple) and all(abs(s - w) <= 2 for s, w in zip(seen, wanted))

    expect("the calculator's client size", lambda: CalculatorWindow(program).client[2:], right,
           wanted=f"{wanted} (±2)")
    return CalculatorWindow(program)


def expect_whole(journey, program, scale, name, placed=None, about_scale=None,
                 close_by_escape=True):
    """Both windows at `scale` (the About window at `about_scale`, if given): their sizes, every
    text of theirs whole, the version readable; screenshots of both under `name`; `placed`, if
    given, checks where each window stands (it is called with the window's view). Leaves the
    About window closed (by Escape, or by its button where no window manager hands it the
    keyboard), the calculator as it was."""
    calculator = sized(program, scale)
    if placed is not None:
        placed(calculator)
    for accessible, what in ((calculator.check_box, "the check box"),
                             (calculator.entry, "the entry"), (calculator.equals, "Label1"),
                             (calculator.digit, "NumLabel"), (calculator.verdict, "Mnenie"),
                             (calculator.info, "the Info button")):
        laid_out_inside(accessible, what)
    settled_screenshot(journey.artifacts / f"{name}-calculator.png", calculator.client)
    click(calculator.info)
    about = AboutWindow(program)
    about_scale = about_scale or scale
    within("the About window's client size", about.client[2:],
           tuple(round(n * about_scale) for n in LAYOUT["about client"]))
    if placed is not None:
        placed(about)
    within("the picture's size", extents(about.picture)[2:],
           tuple(round(n * about_scale) for n in LAYOUT["Image1"][2:]))
    check("the version, as a reader hears it", name_of(about.version), about.version_caption)
    check("the version, as laid out", laid_out_inside(about.version, "the version"),
          about.version_caption)
    for accessible in pyatspi.findAllDescendants(
            about.dialog, lambda a: a.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_PUSH_BUTTON,
                                                    pyatspi.ROLE_TEXT)):
        laid_out_inside(accessible, f"{accessible.getRoleName()} {name_of(accessible)!r}")
    settled_screenshot(journey.artifacts / f"{name}-about.png", about.client)
    if close_by_escape:
        key("Escape")
    else:
        click(about.button)
    expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
    return calculator, about


def gone(program, title):
    """True once no window of the program with that title shows."""
    return all(window is None or name_of(window) != title or "showing" not in states(window)
               for window in program.application)


def start(binary, journey, references):
    """Starts the program and checks its start state, as every journey begins."""
    with journey.step("the program starts with the calculator window in its start state"):
        program = Program(binary, journey.artifacts / "program.log")
        journey.program = program
        program.wait_for_application()
        calculator = CalculatorWindow(program)
        check("client area size", calculator.client[2:], LAYOUT["calculator client"])
        expect("the calculator window active", lambda: "active" in states(calculator.frame), True)
        calculator.expect_focus(calculator.entry, "the entry")
        calculator.expect_checked(True)
        expect("the entry's text", lambda: text_of(calculator.entry), "")
        # Before the first evaluation NumLabel is empty and still in the window's white.
        check("NumLabel, its colour", (text_of(calculator.digit), text_colour(calculator.digit)),
              ("", WHITE))
        check("Mnenie, its colour", (text_of(calculator.verdict),
                                     text_colour(calculator.verdict)), (NO_COMMENT, SILVER))
        # Low-vision tools read the colours from the text attributes: those drawn.
        check("text and background colours a reader is told", {
            what: (text_colour(control), text_colour(control, "bg-color"))
            for what, control in (("=", calculator.equals), ("NumLabel", calculator.digit),
                                  ("Mnenie", calculator.verdict),
                                  ("check box", calculator.check_box), ("Info", calculator.info))
        }, {"=": (WHITE, BLACK), "NumLabel": (WHITE, BLACK), "Mnenie": (SILVER, BLACK),
            "check box": (WHITE, BLACK), "Info": (WHITE, GREY)})
        references.expect("calculator-start", calculator.window)
    return program, calculator


def close_program(journey, program, calculator):
    with journey.step("the close box ends the program with status 0"):
        click_close_box(calculator.window)
        status = program.wait_exit()
        if status != 0:
            # A sanitizer's or valgrind's report ends the program with another status.
            raise StepFailure(f"exit status: expected 0, saw {status}; the end of its log:\n"
                              f"{program.log_tail()}")


def digit_of(text, ignore_spaces=True):
    """The digit a text gives, worked out plainly for texts too long to state their digit by hand:
    each byte's code minus 48, summed, nines cast out; None for no bytes at all."""
    data = text.encode() if isinstance(text, str) else text
    counted = [byte for byte in data if not (ignore_spaces and byte == 0x20)]
    if not data:
        return None
    return (sum(byte - 48 for byte in counted) - 1) % 9 + 1


def expect_digit_of(calculator, text):
    """The window shows the digit of `text`, in one colour with its verdict."""
    digit = digit_of(text)
    expect("the digit of the entry's text", lambda: text_of(calculator.digit),
           " " if digit is None else str(digit))
    if digit is None:
        expect("the verdict", lambda: text_of(calculator.verdict), NO_COMMENT)
    shown = calculator.shown()
    check("the digit's and the verdict's colours", shown[1], shown[3])


def copied_entry(calculator):
    """The entry's whole text as the program itself copies it out: select all, ctrl+c."""
    with ClipboardOwner(b"nothing was copied") as sentinel:
        click(calculator.entry)
        key("ctrl+a", "ctrl+c")
        # Selecting a megabyte lays it all out again: that takes a while.
        expect("the program owning the clipboard", sentinel.taken_over, True, timeout=60)
    return clipboard_bytes()


def expect_window_manager_view(window, layout_key, resizable_actions=("_NET_WM_ACTION_MAXIMIZE_HORZ",
                                                                      "_NET_WM_ACTION_MAXIMIZE_VERT",
                                                                      "_NET_WM_ACTION_RESIZE")):
    """Where the window manager put the window's frame, and that it offers no way to resize it."""
    check("the frame's top left corner", frame_origin(window), LAYOUT[layout_key])
    allowed = atoms(window, "_NET_WM_ALLOWED_ACTIONS")
    check("resizing actions the window manager offers", sorted(allowed & set(resizable_actions)),
          [])
    return allowed


