#!/usr/bin/python3
"""User journeys through Numora on a real desktop: typed into and clicked through XTEST, read
through the accessibility tree as a screen reader reads it, and compared with reviewed screenshots.

Usage: journeys.py JOURNEY BINARY REFERENCES ARTIFACTS
  JOURNEY     typing | check-box | about | hostile-peers
  BINARY      the program to start
  REFERENCES  directory of the reviewed screenshots (tests/reference)
  ARTIFACTS   where screenshots of failures and the program's log go
Run it on an X server with a window manager and a D-Bus session (see run-journey.sh).
"""

import subprocess
import sys

import pyatspi

from desktop import (Announcements, Journey, JourneyFailed, Program, References, StepFailure,
                     check, click, click_close_box, client_area, descendants, expect, extents, key,
                     name_of, run, states, text_colour, text_of, the_one, type_text,
                     window_property, x_window)

SILVER, LIME, YELLOW, BLUE, RED, WHITE = (
    "#C0C0C0", "#00FF00", "#FFFF00", "#0000FF", "#FF0000", "#FFFFFF")
NO_COMMENT = "нет комментария"
ADDRESS = "https://numora.example.org/"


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
        # NumLabel grows to the right of x = 408, Mnenie to the left of x = 435.
        left = self.place(self.digit)[0]
        check("NumLabel's left edge", left, 408)
        x, _, width, _ = self.place(self.verdict)
        check(f"Mnenie's right edge with {verdict!r}", x + width, 435)

    def expect_checked(self, checked):
        expect("the check box's state", lambda: "checked" in states(self.check_box), checked)

    def expect_focus(self, accessible, what):
        expect(f"keyboard focus on {what}", lambda: "focused" in states(accessible), True)


class AboutWindow(WindowView):
    TITLE = "О программе"
    ADDRESS_LABEL = "Официальный вебсайт автора:"

    def __init__(self, program):
        self.dialog = program.window(pyatspi.ROLE_DIALOG, self.TITLE)
        self.picture = the_one(self.dialog, pyatspi.ROLE_ICON, "Image1")
        self.version = the_one(self.dialog, pyatspi.ROLE_LABEL, "Label4",
                               name="версия 0.1.0.20")
        self.address_label = the_one(self.dialog, pyatspi.ROLE_LABEL, "Label7",
                                     name=self.ADDRESS_LABEL)
        self.address = the_one(self.dialog, pyatspi.ROLE_TEXT, "the address")
        self.button = the_one(self.dialog, pyatspi.ROLE_PUSH_BUTTON, "Button1",
                              name="Замечательно!")
        super().__init__()

    def contents(self):
        """What a reader finds in the window, control by control, in the window's order."""
        return [(accessible.getRoleName(), name_of(accessible),
                 text_of(accessible) if accessible.getRole() == pyatspi.ROLE_TEXT else "",
                 self.place(accessible))
                for accessible in pyatspi.findAllDescendants(
                    self.dialog, lambda accessible: accessible.getRole() != pyatspi.ROLE_PANEL)]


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
        check("client area size", calculator.client[2:], (482, 216))
        expect("the calculator window active", lambda: "active" in states(calculator.frame), True)
        calculator.expect_focus(calculator.entry, "the entry")
        calculator.expect_checked(True)
        expect("the entry's text", lambda: text_of(calculator.entry), "")
        # Before the first evaluation NumLabel is empty and still in the window's white.
        check("NumLabel, its colour", (text_of(calculator.digit), text_colour(calculator.digit)),
              ("", WHITE))
        check("Mnenie, its colour", (text_of(calculator.verdict),
                                     text_colour(calculator.verdict)), (NO_COMMENT, SILVER))
        references.expect("calculator-start", calculator.window)
    return program, calculator


def close_program(journey, program, calculator):
    with journey.step("the close box ends the program with status 0"):
        click_close_box(calculator.window)
        status = program.wait_exit()
        check("exit status", status, 0)


def typing(binary, journey, references, announcements):
    """Numbers, a date, words in Latin and Cyrillic; select all and delete; paste."""
    program, calculator = start(binary, journey, references)

    with journey.step("the accessibility tree has every control with its role, text and place"):
        controls = [(accessible.getRoleName(), name_of(accessible), accessible.description)
                    for role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_LABEL, pyatspi.ROLE_CHECK_BOX,
                                 pyatspi.ROLE_PUSH_BUTTON)
                    for accessible in descendants(calculator.frame, role)]
        check("roles, names and descriptions", sorted(controls), sorted([
            ("text", "Текст", ""),
            ("label", "=", ""),
            ("label", "", "Цифра"),
            ("label", NO_COMMENT, "Мнение"),
            ("check box", "игнорировать пробелы", ""),
            ("push button", "Инфо...", ""),
        ]))
        check("Edit1's place", calculator.place(calculator.entry), (40, 56, 312, 24))
        check("Label1's place", calculator.place(calculator.equals), (376, 61, 13, 18))
        check("the check box's place", calculator.place(calculator.check_box), (40, 16, 209, 21))
        check("the Info button's place", calculator.place(calculator.info), (40, 136, 120, 40))
        check("NumLabel's top left", calculator.place(calculator.digit)[:2], (408, 61))
        check("the entry is editable", "editable" in states(calculator.entry), True)

    with journey.step("typing 7 shows 7 and 'неплохо' in blue, and announces both"):
        announcements.clear()
        type_text("7", into=calculator.entry)
        calculator.expect_shown("7", "7", "неплохо", BLUE)
        announcements.expect_text("the digit", calculator.digit, "7")
        announcements.expect_text("the verdict", calculator.verdict, "неплохо")
        references.expect("calculator-blue", calculator.window)

    with journey.step("typing 2 after it shows 9 and 'опасно' in red"):
        type_text("2", into=calculator.entry)
        calculator.expect_shown("72", "9", "опасно", RED)
        references.expect("calculator-red", calculator.window)

    with journey.step("select all and delete brings back 'нет комментария' in silver"):
        announcements.clear()
        key("ctrl+a", "Delete")
        # NumLabel holds a single space from now on, never nothing.
        calculator.expect_shown("", " ", NO_COMMENT, SILVER)
        announcements.expect_text("the verdict", calculator.verdict, NO_COMMENT)

    with journey.step("a date, 31.12.1999, shows 4 and 'осторожно' in yellow"):
        type_text("31.12.1999", into=calculator.entry)
        calculator.expect_shown("31.12.1999", "4", "осторожно", YELLOW)
        references.expect("calculator-yellow", calculator.window)

    with journey.step("Latin words typed over the selection replace it: 6, 'не утраивай'"):
        key("ctrl+a")
        type_text("Numora 2026", into=calculator.entry)
        calculator.expect_shown("Numora 2026", "6", "не утраивай", SILVER)
        references.expect("calculator-silver", calculator.window)

    with journey.step("a Cyrillic word, Эзотерика, shows 3 and 'великолепно' in lime"):
        key("ctrl+a", "BackSpace")
        calculator.expect_shown("", " ", NO_COMMENT, SILVER)
        type_text("Эзотерика", into=calculator.entry)
        calculator.expect_shown("Эзотерика", "3", "великолепно", LIME)

    with journey.step("Я alone shows 8 and no verdict at all"):
        key("ctrl+a", "BackSpace")
        type_text("Я", into=calculator.entry)
        calculator.expect_shown("Я", "8", "", SILVER)
        references.expect("calculator-no-verdict", calculator.window)

    with journey.step("pasting from the clipboard over the selection: 4, 'осторожно'"):
        pasted = "Hello, world!"
        # xclip serves the clipboard for as long as it runs, like the program one copied from.
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, text=True)
        try:
            owner.stdin.write(pasted)
            owner.stdin.close()
            expect("the clipboard", lambda: run("xclip", "-o", "-selection", "clipboard"), pasted)
            key("ctrl+a", "ctrl+v")
            calculator.expect_shown(pasted, "4", "осторожно", YELLOW)
        finally:
            owner.terminate()
            owner.wait()

    close_program(journey, program, calculator)


def check_box(binary, journey, references, announcements):
    """Spaces count or not: the check box by mouse and by keyboard, with and without text."""
    program, calculator = start(binary, journey, references)

    with journey.step("1 2 with spaces ignored shows 3 and 'великолепно' in lime"):
        type_text("1 2", into=calculator.entry)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)
        references.expect("calculator-lime", calculator.window)

    with journey.step("a click on the check box counts the space: 5 and no verdict"):
        announcements.clear()
        click(calculator.check_box)
        calculator.expect_checked(False)
        announcements.expect_checked("the check box", calculator.check_box, False)
        calculator.expect_shown("1 2", "5", "", SILVER)
        announcements.expect_text("the digit", calculator.digit, "5")

    with journey.step("Tab from the entry, then Space, ignores spaces again: 3"):
        click(calculator.entry)
        calculator.expect_focus(calculator.entry, "the entry")
        key("Tab")
        calculator.expect_focus(calculator.check_box, "the check box")
        announcements.clear()
        key("space")
        calculator.expect_checked(True)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)
        announcements.expect_text("the digit", calculator.digit, "3")
        announcements.expect_text("the verdict", calculator.verdict, "великолепно")

    with journey.step("toggling with the entry emptied keeps 'нет комментария'"):
        key("shift+Tab")
        calculator.expect_focus(calculator.entry, "the entry")
        key("ctrl+a", "BackSpace")
        calculator.expect_shown("", " ", NO_COMMENT, SILVER)
        key("Tab", "space")
        calculator.expect_checked(False)
        calculator.expect_shown("", " ", NO_COMMENT, SILVER)

    with journey.step("Cyrillic words with their space counted: привет мир shows 3"):
        key("shift+Tab")
        calculator.expect_focus(calculator.entry, "the entry")
        type_text("привет мир", into=calculator.entry)
        calculator.expect_shown("привет мир", "3", "великолепно", LIME)
        click(calculator.check_box)
        calculator.expect_checked(True)
        calculator.expect_shown("привет мир", "1", "", SILVER)

    close_program(journey, program, calculator)


def about(binary, journey, references, announcements):
    """The About window: opened by mouse and keyboard, its address copied but not changed, closed
    by its button and by its close box, while the calculator waits unchanged behind it."""
    program, calculator = start(binary, journey, references)

    with journey.step("1 2 in the calculator before the About window opens"):
        type_text("1 2", into=calculator.entry)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)

    with journey.step("a click on 'Инфо...' shows the About window, a modal dialog"):
        click(calculator.info)
        about_window = AboutWindow(program)
        check("client area size", about_window.client[2:], (474, 353))
        expect("the About window active", lambda: "active" in states(about_window.dialog), True)
        check("modal for a reader", "modal" in states(about_window.dialog), True)
        check("the calculator window active", "active" in states(calculator.frame), False)
        check("the window it stands over", window_property(about_window.window,
                                                           "WM_TRANSIENT_FOR").split()[-1],
              hex(int(calculator.window)))
        check("modal for the window manager", window_property(
            about_window.window, "_NET_WM_STATE").endswith("_NET_WM_STATE_MODAL"), True)
        first_contents = about_window.contents()
        check("roles, names, texts and places", first_contents, [
            ("icon", "Смайлик с поднятым большим пальцем, надпись «Numora!» и карманный "
             "калькулятор", "", (31, 22, 150, 100)),
            ("label", "Numora", "", (264, 24, 146, 39)),
            ("label", "для Linux", "", (280, 72, 104, 25)),
            ("label", "Эзотерический калькулятор", "", (112, 128, 227, 18)),
            ("label", "версия 0.1.0.20", "", (320, 152, 125, 18)),
            ("push button", "Замечательно!", "", (128, 304, 240, 32)),
            ("label", "© 2026 Numora", "", (104, 192, 237, 18)),
            ("label", AboutWindow.ADDRESS_LABEL, "", (32, 224, 248, 18)),
            ("text", "", ADDRESS, (56, 256, 397, 24)),
        ])
        x, _, width, _ = about_window.place(about_window.version)
        check("Label4's right edge", x + width, 445)
        labels = [relation.getTarget(0) for relation in about_window.address.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
        check("the address labelled by", [name_of(label) for label in labels],
              [AboutWindow.ADDRESS_LABEL])
        check("the address read-only", "editable" in states(about_window.address), False)
        expect("keyboard focus on the address", lambda: "focused" in states(about_window.address),
               True)
        references.expect("about", about_window.window)

    with journey.step("the calculator behind it takes no input"):
        click(calculator.entry)
        type_text("5")
        expect("the About window active", lambda: "active" in states(about_window.dialog), True)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)
        check("the address", text_of(about_window.address), ADDRESS)

    with journey.step("the address can be selected and copied"):
        click(about_window.address)
        key("ctrl+a")
        expect("the address's selection",
               lambda: about_window.address.queryText().getSelection(0)[:2], (0, len(ADDRESS)))
        key("ctrl+c")
        expect("the clipboard", lambda: run("xclip", "-o", "-selection", "clipboard"), ADDRESS)

    with journey.step("the address cannot be changed: typing, deleting, cutting, pasting"):
        for keys in (["End", "x"], ["BackSpace"], ["ctrl+a", "Delete"], ["ctrl+a", "ctrl+x"],
                     ["ctrl+v"]):
            key(*keys)
            check(f"the address after {'+'.join(keys)}", text_of(about_window.address), ADDRESS)
        type_text("пример")
        expect("the address after typing", lambda: text_of(about_window.address), ADDRESS)

    with journey.step("'Замечательно!' closes it; the calculator is as it was, and takes input"):
        click(about_window.button)
        expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
        expect("the calculator window active", lambda: "active" in states(calculator.frame), True)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)
        calculator.expect_focus(calculator.info, "the Info button, clicked last")
        click(calculator.entry)
        key("End")
        type_text("3", into=calculator.entry)
        calculator.expect_shown("1 23", "6", "не утраивай", SILVER)

    with journey.step("Tab to 'Инфо...' and Space open the same window again"):
        key("Tab", "Tab")
        calculator.expect_focus(calculator.info, "the Info button")
        key("space")
        about_window = AboutWindow(program)
        expect("the About window active", lambda: "active" in states(about_window.dialog), True)
        # Focus and selection are where the last visit left them, so only the contents compare.
        check("roles, names, texts and places", about_window.contents(), first_contents)

    with journey.step("its close box closes it too; the calculator is as it was"):
        click_close_box(about_window.window)
        expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
        expect("the calculator window active", lambda: "active" in states(calculator.frame), True)
        calculator.expect_shown("1 23", "6", "не утраивай", SILVER)

    close_program(journey, program, calculator)


def hostile_peers(*arguments):
    """Other programs on the display misbehave towards this one: see hostile_peers.py."""
    import hostile_peers as rows  # here, not at the top: it imports this module
    rows.hostile_peers(*arguments)


JOURNEYS = {"typing": typing, "check-box": check_box, "about": about,
            "hostile-peers": hostile_peers}


def main(arguments):
    if len(arguments) != 4 or arguments[0] not in JOURNEYS:
        print(__doc__, file=sys.stderr)
        return 2
    name, binary, reference_dir, artifact_dir = arguments
    journey = Journey(name, artifact_dir)
    references = References(reference_dir, journey.artifacts)
    announcements = Announcements()
    try:
        JOURNEYS[name](binary, journey, references, announcements)
    except JourneyFailed:
        pass
    finally:
        if journey.program is not None:
            journey.program.stop()
    print(f"[{name}] {'FAILED' if journey.failed else 'passed'}; its log and screenshots: "
          f"{journey.artifacts}", flush=True)
    return 1 if journey.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
