"""Numora as users see it on their desktops: one GTK 2 theme at one screen density a journey.

Each is a journey of its own, named looks-THEME-DPI (looks-default-96-Sans14 also sets the
default font), started once: THEME is "default" (GTK's own look) or a theme under
/usr/share/themes with a gtk-2.0/gtkrc (GTK2_RC_FILES), DPI the font resolution the desktop sets
(Xft.dpi, through xrdb). Each checks what a user sees: the entry navy inside with the typed text in
white; the Info button's face the design's grey with its label readable; the check box's indicator
clear on the black window, checked, unchecked and under the pointer; no text of either window cut
(every character laid out inside its control's box); the About window's version whole; both
windows the designed size times dpi/96; "12" giving 3 and "великолепно" in lime; and Escape
closing the About window as its close box does. Every screenshot stays in the journey's
artifacts; two runs compare theirs with reviewed pictures (REFERENCE_CELLS).

    tests/tools/with-x.sh tests/journeys/run-journey.sh looks-Adwaita-144 \
        build/NumoraXWindow tests/reference /tmp/looks
"""

import functools
import shutil
import tempfile
import time
from pathlib import Path

import pyatspi

from desktop import (PARKED_POINTER, SCALE, STEADY_GTKRC, Picture, Program, StepFailure,
                     at_least, check, click, expect, extents, journey, key, name_of, near, pointer,
                     run, set_desktop_dpi, settled_screenshot, share, states, text_of, type_text,
                     within)
from windows import (GREY_PIXEL, LAYOUT, LIME, NAVY_PIXEL, AboutWindow, CalculatorWindow, gone,
                     laid_out_inside, relative)

# The runs: every theme at 96 dpi, every density under GTK's own look and Adwaita, a large font.
CELLS = ([(theme, 96, "") for theme in ("default", "Adwaita", "Adwaita-dark", "ThinIce",
                                        "Industrial", "Clearlooks", "HighContrast")]
         + [(theme, dpi, "") for theme in ("default", "Adwaita") for dpi in (120, 144, 192)]
         + [("default", 96, "Sans 14")])
BLACK = (0, 0, 0)
CALCULATOR_SIZE = LAYOUT["calculator client"]
ABOUT_SIZE = LAYOUT["about client"]
# The reviewed pictures of this matrix: (theme, dpi) -> the name they are kept under.
REFERENCE_CELLS = {("Adwaita", 96): "adwaita-96", ("default", 192): "default-192"}


# ---- Pixels


def luminance(colour):
    """Relative luminance, as the contrast ratio of WCAG defines it."""
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def standing_out(pixels, background, ratio=3.0):
    """How many pixels stand out from the background by at least that contrast ratio."""
    return sum(1 for p in pixels if contrast(p, background) >= ratio)


# ---- The desktop


def rc_files(theme, font, work):
    """The theme's gtkrc (none: GTK's own look), the steady caret of the journeys, and the font."""
    files = []
    if theme != "default":
        gtkrc = Path("/usr/share/themes") / theme / "gtk-2.0" / "gtkrc"
        if not gtkrc.exists():
            raise StepFailure(f"theme {theme!r}: no {gtkrc} (tools/setup.sh test installs it)")
        files.append(str(gtkrc))
    files.append(str(STEADY_GTKRC))
    if font:
        settings = Path(work) / "font.gtkrc"
        settings.write_text(f'gtk-font-name = "{font}"\n', encoding="utf-8")
        files.append(str(settings))
    return ":".join(files)


def indicator(calculator, picture):
    """The check box's indicator: the square at the left end of the control."""
    left, top, _, height = relative(calculator, calculator.check_box)
    return list(picture.pixels((left, top, height, height)))


# ---- The run


def looks(theme, dpi, font, binary, journey, references, announcements):
    del announcements  # what is announced is the other journeys' business
    scale = dpi / 96
    shots = journey.artifacts
    work = tempfile.mkdtemp()
    try:
        with journey.step(f"the program starts under {theme} at {dpi} dpi"
                          + (f" with {font}" if font else "")):
            set_desktop_dpi(dpi)
            program = Program(binary, shots / "program.log", rc_files=rc_files(theme, font, work))
            journey.program = program
            program.wait_for_application()
            calculator = CalculatorWindow(program)
            if font:
                # A larger font than the tables were drawn for ("Sans 10"): the window as much
                # larger, within the steps of 1/8 the window layer scales by.
                grown = float(font.split()[-1]) / 10 - 1 / 16
                expected = tuple(round(n * grown) for n in CALCULATOR_SIZE)
                check(f"the calculator's client size at least {expected}", all(
                    s >= e for s, e in zip(calculator.client[2:], expected)), True)
            else:
                within("the calculator's client size",
                       calculator.client[2:], tuple(round(n * scale) for n in CALCULATOR_SIZE))
            calculator.expect_focus(calculator.entry, "the entry")

        with journey.step("typing 12 shows 3 and 'великолепно' in lime"):
            type_text("12", into=calculator.entry)
            expect("the entry's text", lambda: text_of(calculator.entry), "12")
            expect("digit, its colour, verdict, its colour", calculator.shown,
                   ("3", LIME, "великолепно", LIME))

        with journey.step("the entry is navy with white text, the button grey with its label"):
            picture = Picture(settled_screenshot(shots / "calculator.png", calculator.client))
            entry_box = relative(calculator, calculator.entry)
            inside = list(picture.pixels(entry_box, inset=round(4 * scale)))
            at_least("the share of navy inside the entry", round(share(inside, NAVY_PIXEL), 2), 0.6)
            at_least("pixels of the typed text, 7:1 or more against navy",
                     sum(1 for p in inside if contrast(p, NAVY_PIXEL) >= 7), round(10 * scale))
            face = list(picture.pixels(relative(calculator, calculator.info),
                                       inset=round(4 * scale)))
            at_least("the share of the design's grey on the button's face",
                     round(share(face, GREY_PIXEL), 2), 0.6)
            at_least("pixels of its label, 3.5:1 or more against the grey",
                     standing_out(face, GREY_PIXEL, ratio=3.5), round(20 * scale))
            green = [p for p in picture.pixels(relative(calculator, calculator.verdict))
                     if near(p, (0, 0xFF, 0), 40)]
            at_least("lime pixels of the verdict", len(green), 20)

        with journey.step("no text of the calculator is cut"):
            for accessible, what in ((calculator.check_box, "the check box"),
                                     (calculator.entry, "the entry"),
                                     (calculator.equals, "Label1"),
                                     (calculator.digit, "NumLabel"),
                                     (calculator.verdict, "Mnenie"),
                                     (calculator.info, "the Info button")):
                laid_out_inside(accessible, what)

        with journey.step("the check box's indicator shows checked, unchecked and hovered"):
            checked = indicator(calculator, picture)
            at_least("checked: indicator pixels 3:1 or more against the black window",
                     standing_out(checked, BLACK), 16)
            # Under the pointer; then unchecked by the click, the pointer parked again.
            x, y, width, height = extents(calculator.check_box)
            pointer(x + width // 2, y + height // 2)
            # Neither the accessibility tree nor the (black on black) highlight tells when GTK has
            # taken the pointer's arrival: give it a moment, as a person's eye does (longer for a
            # slowed-down program), then let the drawing settle.
            time.sleep(0.3 * SCALE)
            hovered = indicator(calculator, Picture(
                settled_screenshot(shots / "check-box-hovered.png", calculator.client)))
            at_least("hovered: indicator pixels 3:1 or more against the black window",
                     standing_out(hovered, BLACK), 16)
            run("xdotool", "click", "1", "mousemove", "--sync", *map(str, PARKED_POINTER))
            calculator.expect_checked(False)
            unchecked = indicator(calculator, Picture(
                settled_screenshot(shots / "check-box-unchecked.png", calculator.client)))
            at_least("unchecked: indicator pixels 3:1 or more against the black window",
                     standing_out(unchecked, BLACK), 16)
            at_least("indicator pixels that tell checked from unchecked (3:1 or more)",
                     sum(1 for a, b in zip(checked, unchecked) if contrast(a, b) >= 3), 4)
            expect("the count with the check box cleared", calculator.shown,
                   ("3", LIME, "великолепно", LIME))
            reference = REFERENCE_CELLS.get((theme, dpi))
            if reference and not font:
                references.expect(f"looks-calculator-{reference}", calculator.window)

        with journey.step("the About window: its size, its version whole, no text cut"):
            click(calculator.info)
            about = AboutWindow(program)
            if not font:
                within("the About window's client size",
                       about.client[2:], tuple(round(n * scale) for n in ABOUT_SIZE))
            check("the version, as a reader hears it", name_of(about.version),
                  about.version_caption)
            check("the version, as laid out", laid_out_inside(about.version, "the version"),
                  about.version_caption)
            for accessible in pyatspi.findAllDescendants(
                    about.dialog, lambda a: a.getRole() in (pyatspi.ROLE_LABEL,
                                                            pyatspi.ROLE_PUSH_BUTTON,
                                                            pyatspi.ROLE_TEXT)):
                laid_out_inside(accessible, f"{accessible.getRoleName()} {name_of(accessible)!r}")
            settled_screenshot(shots / "about.png", about.client)
            reference = REFERENCE_CELLS.get((theme, dpi))
            if reference and not font:
                references.expect(f"looks-about-{reference}", about.window)

        with journey.step("Escape closes it, and the calculator is as it was"):
            expect("keyboard focus in the About window",
                   lambda: "active" in states(about.dialog), True)
            key("Escape")
            expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
            expect("the calculator window active",
                   lambda: "active" in states(calculator.frame), True)
            check("the entry's text", text_of(calculator.entry), "12")
            expect("digit and verdict", calculator.shown, ("3", LIME, "великолепно", LIME))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return journey


def cell_name(theme, dpi, font):
    return f"looks-{theme}-{dpi}" + (f"-{font.replace(' ', '')}" if font else "")


# The cells with reviewed pictures are in the quick tier too.
for _theme, _dpi, _font in CELLS:
    journey(cell_name(_theme, _dpi, _font), timeout=120,
            labels=("looks", *(("quick",) if (_theme, _dpi) in REFERENCE_CELLS and not _font
                                else ())), tools=("xrdb",))(
        functools.partial(looks, _theme, _dpi, _font))
