"""A desktop that changes its settings while Numora runs, as a settings daemon does (xsettingsd,
over XSETTINGS): the font resolution, the default font and the theme, one at a time and in a
flood. After each change both windows are checked as the looks journeys check them: the designed
size times the scale, every character laid out inside its control's box, the version whole;
the design's colours whatever the theme.

    tests/tools/with-x.sh tests/journeys/run-journey.sh settings-density \
        build/NumoraXWindow tests/reference /tmp/settings
"""

import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import Xlib.display
import Xlib.X

from desktop import (Picture, Program, at_least, check, click, expect, frame_origin, hermetic,
                     journey, key, park_pointer, screenshot, settled_screenshot, share, text_of,
                     type_text)
from windows import (GREY_PIXEL, LAYOUT, LIME, NAVY_PIXEL, AboutWindow, CalculatorWindow, gone,
                     expect_whole, laid_out_inside, relative, sized)

XFT_DPI_UNIT = 1024  # Xft/DPI is in 1/1024 dots per inch
STEP = 1 / 8  # the window layer scales in eighths


def scale_for(dpi, points):
    """The scale the windows are drawn at: dpi/96 × points/10, in eighths, at least 1."""
    return max(1.0, round(dpi / 96 * points / 10 / STEP) * STEP)


class SettingsDaemon:
    """xsettingsd with a configuration of the journey's own; `set` rewrites it and has it read
    again (SIGHUP), which every GTK program on the display hears at once."""

    def __init__(self, work, **settings):
        self.config = Path(work) / "xsettingsd.conf"
        self.settings = {"Xft/DPI": 96 * XFT_DPI_UNIT, "Gtk/FontName": "Sans 10", **settings}
        self._write()
        self.process = subprocess.Popen(["xsettingsd", "-c", str(self.config)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display = Xlib.display.Display()
        screen = display.get_default_screen()
        manager = display.intern_atom(f"_XSETTINGS_S{screen}")
        expect("xsettingsd serving the settings",
               lambda: display.get_selection_owner(manager) != Xlib.X.NONE, True)
        display.close()

    def _write(self):
        lines = []
        for name, value in self.settings.items():
            lines.append(f'{name} "{value}"' if isinstance(value, str) else f"{name} {value}")
        self.config.write_text("\n".join(lines) + "\n", encoding="utf-8")

    def set(self, settings):
        """`settings`: XSETTINGS names and their new values."""
        self.settings.update(settings)
        self._write()
        self.process.send_signal(1)  # SIGHUP: read the configuration again

    def stop(self):
        self.process.terminate()
        self.process.wait()




def steady_shot(journey, calculator, name):
    """The calculator's client area with the pointer parked away from it, once drawn."""
    park_pointer()
    return settled_screenshot(journey.artifacts / f"{name}.png", calculator.client)


def differing(a, b):
    """How many pixels of two screenshots differ at all."""
    result = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"],
                            capture_output=True, text=True, check=False)
    return int(float(result.stderr.split()[0]))


def start_with_settings(binary, journey, work, **settings):
    hermetic(work)
    daemon = SettingsDaemon(work, **settings)
    program = Program(binary, journey.artifacts / "program.log")
    journey.program = program
    program.wait_for_application()
    return daemon, program


@journey("settings-density", tools=("xsettingsd",))
def settings_density(binary, journey, references, announcements):
    """96 dpi, then 144, then "Sans 14" on top, then back to 96 dpi and "Sans 10", live."""
    del announcements
    work = tempfile.mkdtemp()
    daemon = None
    try:
        with journey.step("the program starts at 96 dpi with Sans 10; 12 gives 3"):
            daemon, program = start_with_settings(binary, journey, work)
            calculator = sized(program, 1)
            type_text("12", into=calculator.entry)
            expect("digit, its colour, verdict, its colour", calculator.shown,
                   ("3", LIME, "великолепно", LIME))
            start_shot = steady_shot(journey, calculator, "96-start")
            expect_whole(journey, program, 1, "96")

        for title, change, scale, name in (
                ("144 dpi: both windows half as large again", {"Xft/DPI": 144 * XFT_DPI_UNIT},
                 scale_for(144, 10), "144"),
                ("Sans 14 at 144 dpi: larger again", {"Gtk/FontName": "Sans 14"},
                 scale_for(144, 14), "144-Sans14"),
                ("back to 96 dpi and Sans 10: the design's pixels again",
                 {"Xft/DPI": 96 * XFT_DPI_UNIT, "Gtk/FontName": "Sans 10"}, 1, "96-again")):
            with journey.step(title):
                daemon.set(change)
                calculator, _ = expect_whole(journey, program, scale, name)
                check("the entry's text", text_of(calculator.entry), "12")
                expect("digit and verdict", calculator.shown, ("3", LIME, "великолепно", LIME))

        with journey.step("at 96 dpi again every pixel is as at the start, and as reviewed"):
            calculator = sized(program, 1)
            check("the calculator's frame, where the design puts it",
                  frame_origin(calculator.window), LAYOUT["calculator frame"])
            click(calculator.entry)
            key("End")
            park_pointer()
            # Looked at again until it matches, as a reference is: the redraw can trail.
            expect("pixels that differ from the start",
                   lambda: differing(start_shot, screenshot(journey.artifacts / "96-end.png",
                                                            calculator.client)), 0)
            check("pixels of the About window that differ from the start",
                  differing(journey.artifacts / "96-about.png",
                            journey.artifacts / "96-again-about.png"), 0)
            references.expect("settings-calculator-96", calculator.window)
            click(calculator.info)
            about = AboutWindow(program)
            references.expect("settings-about-96", about.window)
            key("Escape")
            expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
    finally:
        if daemon is not None:
            daemon.stop()
        shutil.rmtree(work, ignore_errors=True)
    return journey


def design_colours(journey, calculator, name):
    """The calculator keeps the design's navy entry and grey button, whatever the theme."""
    picture = Picture(settled_screenshot(journey.artifacts / f"{name}.png", calculator.client))
    inside = list(picture.pixels(relative(calculator, calculator.entry), inset=4))
    at_least("the share of navy inside the entry", round(share(inside, NAVY_PIXEL), 2), 0.6)
    face = list(picture.pixels(relative(calculator, calculator.info), inset=4))
    at_least("the share of the design's grey on the button's face", round(share(face, GREY_PIXEL), 2),
             0.6)


def about_background(journey, program, name):
    """The About window's own background, which the theme draws, in a corner free of controls."""
    calculator = CalculatorWindow(program)
    click(calculator.info)
    about = AboutWindow(program)
    picture = Picture(settled_screenshot(journey.artifacts / f"{name}-about.png", about.client))
    corner = list(picture.pixels((2, 2, 8, 8)))
    key("Escape")
    expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
    return corner[0]


@journey("settings-theme", tools=("xsettingsd",))
def settings_theme(binary, journey, references, announcements):
    """Clearlooks, Adwaita, Adwaita-dark switched live: the calculator keeps the design's colours,
    the About window takes the theme's."""
    del references, announcements
    work = tempfile.mkdtemp()
    daemon = None
    try:
        backgrounds = {}
        with journey.step("the program starts under Clearlooks"):
            daemon, program = start_with_settings(binary, journey, work,
                                                  **{"Net/ThemeName": "Clearlooks"})
            calculator = sized(program, 1)
            design_colours(journey, calculator, "Clearlooks")
            backgrounds["Clearlooks"] = about_background(journey, program, "Clearlooks")
        for theme in ("Adwaita", "Adwaita-dark"):
            with journey.step(f"{theme}, live: the design's colours stay, the About window "
                              "changes"):
                before = backgrounds[list(backgrounds)[-1]]
                daemon.set({"Net/ThemeName": theme})
                # The About window shows the theme's background once the theme is in force.
                expect(f"the About window's background under {theme}",
                       lambda theme=theme: about_background(journey, program, theme),
                       lambda seen, before=before: seen != before,
                       wanted=f"a colour other than {before}")
                backgrounds[theme] = about_background(journey, program, theme)
                calculator = sized(program, 1)
                design_colours(journey, calculator, theme)
                laid_out_inside(calculator.check_box, "the check box")
        check("Adwaita-dark's About window darker than Adwaita's",
              sum(backgrounds["Adwaita-dark"]) < sum(backgrounds["Adwaita"]), True)
    finally:
        if daemon is not None:
            daemon.stop()
        shutil.rmtree(work, ignore_errors=True)
    return journey


@journey("settings-flood", tools=("xsettingsd",))
def settings_flood(binary, journey, references, announcements):
    """A hundred changes of the font resolution in a second, absurd values among them: the
    windows end at the last one's size, whole, and the program answers keys at once."""
    del references, announcements
    work = tempfile.mkdtemp()
    daemon = None
    try:
        with journey.step("the program starts at 96 dpi"):
            daemon, program = start_with_settings(binary, journey, work)
            sized(program, 1)
        with journey.step("100 changes in a second, ending at 120 dpi"):
            values = [144, 0, 10000, -96, 192, 96, 3000, 1, 240, 120]
            began = time.monotonic()
            for index in range(100):
                daemon.set({"Xft/DPI": values[index % len(values)] * XFT_DPI_UNIT})
                time.sleep(max(0.0, began + (index + 1) / 100 - time.monotonic()))
            check("the program alive", program.process.poll(), None)
            expect_whole(journey, program, scale_for(120, 10), "after-flood")
        with journey.step("typing answers at once: 7 gives 7"):
            calculator = CalculatorWindow(program)
            click(calculator.entry)
            type_text("7", into=calculator.entry)
            expect("the digit", lambda: text_of(calculator.digit), "7")
        with journey.step("absurd values alone: 0, negative, 10,000 dpi, a font that does not "
                          "parse"):
            # 1000 dpi asks for 4×: as large as fits the 1280 × 1024 screen whole, 2.5×.
            for change, scale in (({"Xft/DPI": 0}, 1), ({"Xft/DPI": -96 * XFT_DPI_UNIT}, 1),
                                  ({"Xft/DPI": 1000 * XFT_DPI_UNIT}, 2.5),
                                  ({"Xft/DPI": 10000 * XFT_DPI_UNIT}, None),
                                  ({"Xft/DPI": 96 * XFT_DPI_UNIT,
                                    "Gtk/FontName": "%%% no font 1e99"}, 1)):
                daemon.set(change)
                if scale is None:
                    # Beyond what GTK takes: whatever it makes of it, the window stays whole.
                    time.sleep(0.5)
                    left, top, width, height = CalculatorWindow(program).client
                    check(f"the calculator {(left, top, width, height)} within the screen",
                          (left >= 0, top >= 0, left + width <= 1280, top + height <= 1024),
                          (True,) * 4)
                else:
                    calculator = sized(program, scale)
                    left, top, width, height = calculator.client
                    check(f"the calculator {(left, top, width, height)} within the screen",
                          (left >= 0, top >= 0, left + width <= 1280, top + height <= 1024),
                          (True,) * 4)
                check("the program alive", program.process.poll(), None)
    finally:
        if daemon is not None:
            daemon.stop()
        shutil.rmtree(work, ignore_errors=True)
    return journey
