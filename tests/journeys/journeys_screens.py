"""Numora on screens too small for its density, and on two monitors: the windows fit the work
area of the monitor that holds them, their text shrunk with them where the density asks for more
than there is room for, and stay wholly on a monitor that exists whatever the monitors and the
work area do. After each step the looks checks: both windows' sizes, every character laid out
inside its control's box, each window wholly on its monitor; screenshots of every step stay in the
journey's artifacts.

Two monitors need an X server that takes them from a test (xrandr --setmonitor): TigerVNC's
(`with-x.sh --xvnc`). GDK hears of monitors changed when the screen's size changes (RandR), as when
one is plugged in or out, so every change of monitors here comes with one.

    tests/tools/with-x.sh --xvnc --screen 1920x1080 tests/journeys/run-journey.sh \
        screens-two-monitors build/NumoraXWindow tests/reference /tmp/screens
"""

import functools
import re
import subprocess
import time

from desktop import (Program, check, click, client_area, expect, frame_extents, journey, key,
                     run, screenshot, set_desktop_dpi, text_of, type_text)
from windows import LIME, CalculatorWindow, expect_whole, sized

# The two monitors: a large one on the left, a small one on its right, as (x, y, width, height).
LEFT, RIGHT = (0, 0, 1280, 1024), (1280, 0, 640, 480)


def monitors():
    """The monitors the server reports now, as (x, y, width, height)."""
    found = re.findall(r"(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", run("xrandr", "--listmonitors"))
    return [(int(x), int(y), int(width), int(height)) for width, height, x, y in found]


def set_monitors(layout, screen):
    """The server's monitors as `layout` ({name: box}; None takes one away), then the screen
    resized to `screen` (width, height): the news of a change of monitors GDK listens for."""
    names = re.findall(r"^\s*\d+: [+*]*(\S+)", run("xrandr", "--listmonitors"), re.M)
    for name, box in layout.items():
        if box is None:
            run("xrandr", "--delmonitor", name)
            continue
        if name in names:
            run("xrandr", "--delmonitor", name)
        x, y, width, height = box
        # Millimetres for 96 dpi, as a monitor would report them.
        run("xrandr", "--setmonitor", name,
            f"{width}/{round(width * 25.4 / 96)}x{height}/{round(height * 25.4 / 96)}+{x}+{y}",
            "none")
    # Xvnc's own output, as large as the first screen, goes once it no longer fits; xrandr
    # complains of it, and resizes the screen all the same.
    subprocess.run(["xrandr", "--fb", f"{screen[0]}x{screen[1]}"], capture_output=True,
                   check=False)


def frame_box(view):
    """The window with the frame the window manager draws round it (none without one)."""
    left, top, width, height = client_area(view.window)
    extents = frame_extents(view.window) or (0, 0, 0, 0)
    return (left - extents[0], top - extents[2], width + extents[0] + extents[1],
            height + extents[2] + extents[3])


def inside(box, area):
    x, y, width, height = box
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + width <= ax + aw and y + height <= ay + ah


def on_monitor(expected=None):
    """A check that a window stands wholly, frame included, on the monitor that holds its centre,
    a monitor that exists (`expected`, if given)."""
    def placed(view):
        def where():
            left, top, width, height = client_area(view.window)
            centre = (left + width // 2, top + height // 2, 0, 0)
            holding = [m for m in monitors() if inside(centre, m)]
            if not holding:
                return None, False
            return holding[0], inside(frame_box(view), holding[0])

        if expected is not None:
            expect(f"{view.TITLE!r} wholly on the monitor {expected}", where, (expected, True))
        else:
            expect(f"{view.TITLE!r} wholly on its monitor", where,
                   lambda seen: seen[0] is not None and seen[1],
                   wanted="a monitor that holds it whole")
    return placed


def digit_works(calculator, window_manager=True):
    """The calculator still counts: 12 gives 3 and 'великолепно'. The entry is clicked first,
    where a window manager gives the window the keyboard for it."""
    if window_manager:
        click(calculator.entry)
    key("ctrl+a", "BackSpace")
    type_text("12", into=calculator.entry)
    expect("digit, its colour, verdict, its colour", calculator.shown,
           ("3", LIME, "великолепно", LIME))


def start(binary, journey, dpi):
    set_desktop_dpi(dpi)
    program = Program(binary, journey.artifacts / "program.log")
    journey.program = program
    program.wait_for_application()
    return program


def move(program, to):
    """The calculator moved as a person drags it: its frame's top left to `to`."""
    run("xdotool", "windowmove", CalculatorWindow(program).window, *map(str, to))


def set_work_area(numbers):
    """_NET_WORKAREA on the root window, as a window manager sets it for its panels."""
    run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
        ", ".join(map(str, numbers)))


@journey("screens-two-monitors", timeout=240, server=("--xvnc", "--screen", "1920x1080"))
def two_monitors(binary, journey, references, announcements):
    """192 dpi on a 1280 x 1024 monitor with a 640 x 480 one on its right."""
    del references, announcements
    with journey.step("two monitors: 1280 x 1024 on the left, 640 x 480 on its right"):
        set_monitors({"left": LEFT, "right": RIGHT}, (1920, 1024))
        expect("the monitors", lambda: sorted(monitors()), sorted([LEFT, RIGHT]))

    with journey.step("at 192 dpi both windows open twice the size on the left monitor"):
        program = start(binary, journey, 192)
        expect_whole(journey, program, 2, "left", placed=on_monitor(LEFT))
        digit_works(CalculatorWindow(program))
        screenshot(journey.artifacts / "two-monitors-left.png")

    with journey.step("moved onto the small monitor it fits it whole, its text shrunk with it"):
        move(program, (1400, 100))
        calculator = sized(program, 1.25)
        on_monitor(RIGHT)(calculator)
        # The About window opens at the design's place, on the large monitor.
        expect_whole(journey, program, 1.25, "right", about_scale=2)
        check("the entry's text", text_of(calculator.entry), "12")
        screenshot(journey.artifacts / "two-monitors-right.png")

    with journey.step("moved back onto the large monitor it is twice the size again"):
        move(program, (300, 300))
        expect_whole(journey, program, 2, "left-again", placed=on_monitor(LEFT))

    with journey.step("panels leave 420 rows: both windows and their text shrink to fit them"):
        work_area = (0, 0, 1920, 420)
        set_work_area(work_area)

        def within_work_area(view):
            expect(f"{view.TITLE!r} within the work area",
                   lambda: inside(frame_box(view), work_area), True)

        expect_whole(journey, program, 1.625, "work-area-420", placed=within_work_area,
                     about_scale=1)
        screenshot(journey.artifacts / "work-area-420.png")

    for title, numbers, name in (("a work area of no size", (0, 0, 0, 0), "work-area-none"),
                                 ("an absurd work area", (-100000, -100000, 999999, 999999),
                                  "work-area-absurd"),
                                 ("a work area that is a corner of the screen",
                                  (1900, 1000, 20, 24), "work-area-corner")):
        with journey.step(f"{title}: the whole monitor, twice the size"):
            set_work_area(numbers)
            expect_whole(journey, program, 2, name, placed=on_monitor(LEFT))

    with journey.step("the small monitor taken away under the window: on the large one whole"):
        set_work_area((0, 0, 1920, 1024))
        move(program, (1400, 100))
        sized(program, 1.25)
        set_monitors({"right": None}, (1280, 1024))
        expect("the monitors", monitors, [LEFT])
        expect_whole(journey, program, 2, "right-gone", placed=on_monitor(LEFT))
        screenshot(journey.artifacts / "right-monitor-gone.png")

    with journey.step("monitors changing while the window is refitted: whole on one that is"):
        for _ in range(3):
            set_monitors({"right": RIGHT}, (1920, 1024))
            move(program, (1400, 100))
            set_monitors({"right": None}, (1280, 1024))
            set_monitors({"right": RIGHT}, (1920, 1024))
        time.sleep(1)
        calculator = CalculatorWindow(program)
        on_monitor()(calculator)
        left, top, width, height = client_area(calculator.window)
        scale = 1.25 if inside((left + width // 2, top + height // 2, 0, 0), RIGHT) else 2
        expect_whole(journey, program, scale, "monitors-flood", placed=on_monitor(),
                     about_scale=2)
        digit_works(CalculatorWindow(program))
        screenshot(journey.artifacts / "monitors-flood.png")


def small_screen(width, height, dpi, scale, about_scale, window_manager, binary, journey,
                 references, announcements):
    """One screen of `width` × `height` at `dpi`: the calculator at `scale`, the About window at
    `about_scale`, both whole on the screen, the digit and the verdict in sight."""
    del references, announcements
    screen = (0, 0, width, height)
    with journey.step(f"at {dpi} dpi on {width} x {height} the calculator fits the screen whole"):
        program = start(binary, journey, dpi)
        calculator = sized(program, scale)
        on_monitor(screen)(calculator)
        # Typed before any window comes and goes: with no window manager, nobody gives the
        # calculator the keyboard back.
        digit_works(calculator, window_manager)
        for accessible, what in ((calculator.digit, "the digit"),
                                 (calculator.verdict, "the verdict")):
            x, y, w, h = calculator.place(accessible)
            left, top, _, _ = calculator.client
            check(f"{what} on the screen", inside((left + x, top + y, w, h), screen), True)
        screenshot(journey.artifacts / f"screen-{width}x{height}.png")

    with journey.step("both windows whole on the screen, no text cut"):
        expect_whole(journey, program, scale, "small", placed=on_monitor(screen),
                     about_scale=about_scale, close_by_escape=window_manager)


# (width, height, dpi, the calculator's scale, the About window's, a window manager)
for _width, _height, _dpi, _scale, _about, _wm in ((640, 480, 192, 1.25, 1.125, True),
                                                    (800, 600, 192, 1.625, 1.5, True),
                                                    (640, 480, 96, 1, 1, False)):
    journey(f"screens-{_width}x{_height}-{_dpi}" + ("" if _wm else "-no-wm"), timeout=120,
            server=("--screen", f"{_width}x{_height}", *(() if _wm else ("--no-wm",))))(
        functools.partial(small_screen, _width, _height, _dpi, _scale, _about, _wm))
