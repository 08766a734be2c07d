"""The entry as a person uses it: typing Latin and Cyrillic and by code (Ctrl+Shift+U), selecting
by keys and by mouse, PRIMARY and the clipboard both ways, the context menu, dragging a word,
ten megabytes pasted and shown where the caret is, and the About window's read-only address.
What it holds, where its caret is and what is selected are read through the accessibility tree;
what it shows is compared pixel for pixel with the same entry holding only the part in view.
"""

import subprocess
import time

import pyatspi

from desktop import (DOUBLE_CLICK_SECONDS, SCALE, ClipboardOwner, check, click, click_at,
                     descendants, expect, extents, holds, journey, key, pointer, run,
                     same_pixels, settled_screenshot, states, text_of, type_text)
from windows import ADDRESS, AboutWindow, close_program, digit_of, gone, start


def caret_of(accessible):
    return accessible.queryText().caretOffset


def selection_of(accessible):
    text = accessible.queryText()
    return text.getSelection(0)[:2] if text.getNSelections() > 0 else None


def character_count(accessible):
    return accessible.queryText().characterCount


class Primary:
    """Another program's text as the PRIMARY selection (xclip serving it), as a terminal offers
    what is selected in it. Use it in a `with` block."""

    def __init__(self, text):
        self.process = subprocess.Popen(["xclip", "-quiet", "-selection", "primary"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.process.stdin.write(text.encode())
        self.process.stdin.close()
        expect("xclip owning PRIMARY", lambda: run("xclip", "-o", "-selection", "primary"), text)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


def entry_shot(journey, calculator, name):
    """The entry's pixels (frame included) once drawing has settled."""
    return settled_screenshot(journey.artifacts / f"{name}.png", extents(calculator.entry))


def expect_same_look(what, journey, calculator, reference):
    def look():
        shot = entry_shot(journey, calculator, "seen")
        return same_pixels(shot, reference)

    expect(what, look, True, wanted=f"the pixels of {reference.name}")


def paste_text(calculator, text):
    """Replaces the entry's text by pasting it from another program, and waits for all of it."""
    with ClipboardOwner(text):
        click(calculator.entry)
        key("ctrl+a", "ctrl+v")
        expect("the pasted length", lambda: character_count(calculator.entry), len(text),
               timeout=30)


def menu_items(program):
    """The items of the popup menu that shows now, by name: (whether it can be chosen, item)."""
    for window in program.application:
        if window is None or window.getRole() != pyatspi.ROLE_WINDOW:
            continue
        items = [item for role in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU)
                 for item in descendants(window, role)
                 if item.name and "showing" in states(item)]
        if items:
            return {item.name: ("sensitive" in states(item), item) for item in items}
    return {}


@journey("entry", timeout=360)
def entry(binary, journey, references, announcements):
    program, calculator = start(binary, journey, references)
    field = calculator.entry

    with journey.step("typing Latin and Cyrillic; the caret follows"):
        click(field)
        type_text("Hello ", into=field)
        type_text("мир", into=field)
        expect("the entry's text", lambda: text_of(field), "Hello мир")
        check("the caret", caret_of(field), 9)

    with journey.step("Ctrl+Shift+U and a code types the character, shown while it is typed"):
        before = entry_shot(journey, calculator, "before-code")
        key("ctrl+shift+u", "4", "4")
        expect("the code shown in the line", lambda: same_pixels(
            entry_shot(journey, calculator, "code-typed"), before), False)
        check("the text while the code is typed", text_of(field), "Hello мир")
        key("f", "space")
        expect("the entry's text", lambda: text_of(field), "Hello миря")
        key("BackSpace")
        expect("the entry's text", lambda: text_of(field), "Hello мир")

    with journey.step("selection by keys: Shift+Home, Shift+Left, an arrow ends it"):
        key("shift+Home")
        expect("the selection", lambda: selection_of(field), (0, 9))
        key("End", "shift+Left", "shift+Left")
        expect("the selection", lambda: selection_of(field), (7, 9))
        check("the caret", caret_of(field), 7)
        key("Left")
        expect("the selection", lambda: selection_of(field), None)
        check("the caret", caret_of(field), 7)

    with journey.step("selection by mouse: a drag, a double click on a word, a triple click"):
        x, y, width, height = extents(field)
        middle = y + height // 2
        pointer(x + 5, middle, "mousedown", "1")
        for step in range(1, 6):
            pointer(x + 5 + step * 6, middle)
        run("xdotool", "mouseup", "1")
        expect("a selection from the start", lambda: (selection_of(field) or (None, 0))[0], 0)
        check("something selected", selection_of(field)[1] > 0, True)
        pointer(x + 12, middle, "click", "--repeat", "2", "--delay", "80", "1")
        expect("the word under the pointer", lambda: selection_of(field), (0, 5))
        # Past the double-click time: three new clicks, not the last two continued.
        time.sleep(2 * DOUBLE_CLICK_SECONDS)
        pointer(x + 12, middle, "click", "--repeat", "3", "--delay", "80", "1")
        expect("everything", lambda: selection_of(field), (0, 9))

    with journey.step("a selection is offered as PRIMARY; a middle click pastes PRIMARY"):
        time.sleep(2 * DOUBLE_CLICK_SECONDS)
        pointer(x + 12, middle, "click", "--repeat", "2", "--delay", "80", "1")
        expect("PRIMARY", lambda: run("xclip", "-o", "-selection", "primary"), "Hello")
        with Primary(" друг"):
            click_at(x + width - 10, middle)  # past the end of the text: the caret goes there
            pointer(x + width - 10, middle, "click", "2")
            expect("the entry's text", lambda: text_of(field), "Hello мир друг")

    with journey.step("nothing selected any more: PRIMARY refused, not read as an empty text"):
        # As the toolkit's entry: a reader gets no text at all, so a clipboard manager that
        # records PRIMARY records nothing.
        for emptying in ("End", "Left", "shift+Home"):
            key("ctrl+a")
            expect("PRIMARY", lambda: run("xclip", "-o", "-selection", "primary"),
                   "Hello мир друг")
            key(emptying)
            expect(f"no selection after {emptying}", lambda: selection_of(field), None)
            reader = subprocess.run(["xclip", "-o", "-selection", "primary"],
                                    capture_output=True, text=True, timeout=10 * SCALE)
            check(f"xclip on PRIMARY after ctrl+a, {emptying}",
                  (reader.returncode, reader.stdout, reader.stderr.strip()),
                  (1, "", "Error: target STRING not available"))

    with journey.step("the clipboard both ways: Ctrl+C out, Ctrl+V and Shift+Insert in"):
        key("ctrl+a", "ctrl+c")
        expect("the clipboard", lambda: run("xclip", "-o", "-selection", "clipboard"),
               "Hello мир друг")
        with ClipboardOwner("!"):
            key("End", "ctrl+v", "shift+Insert")
            expect("the entry's text", lambda: text_of(field), "Hello мир друг!!")
        expect("the digit", lambda: text_of(calculator.digit), str(digit_of("Hello мир друг!!")))

    with journey.step("the context menu: the toolkit's items; Select All and Cut work"):
        click(field)
        key("End")
        with ClipboardOwner("text to paste"):  # Paste is offered only with text to paste
            pointer(x + 20, middle, "click", "3")
            items = expect("the menu", lambda: menu_items(program),
                           lambda seen: "Select All" in seen, wanted="a menu with Select All")
        check("the items", sorted(items), sorted([
            "Cut", "Copy", "Paste", "Delete", "Select All", "Input Methods",
            "Insert Unicode Control Character"]))
        check("what can be chosen with nothing selected",
              {name: sensitive for name, (sensitive, _) in items.items()},
              {"Cut": False, "Copy": False, "Paste": True, "Delete": False, "Select All": True,
               "Input Methods": True, "Insert Unicode Control Character": True})
        click(items["Select All"][1])
        expect("the selection", lambda: selection_of(field), (0, 16))
        pointer(x + 20, middle, "click", "3")
        items = expect("the menu again", lambda: menu_items(program),
                       lambda seen: seen.get("Cut", (False,))[0], wanted="Cut to choose")
        click(items["Cut"][1])
        expect("the entry's text", lambda: text_of(field), "")
        expect("the clipboard", lambda: run("xclip", "-o", "-selection", "clipboard"),
               "Hello мир друг!!")

    with journey.step("a word dragged to the end moves there"):
        type_text("one two", into=field)
        expect("the entry's text", lambda: text_of(field), "one two")
        pointer(x + 12, middle, "click", "--repeat", "2", "--delay", "80", "1")
        expect("the first word selected", lambda: selection_of(field), (0, 3))
        # Past the double-click time: the next press starts a drag, not a triple click.
        time.sleep(2 * DOUBLE_CLICK_SECONDS)
        pointer(x + 10, middle, "mousedown", "1")
        for step in range(1, 12):
            pointer(x + 10 + step * 10, middle)
            time.sleep(0.03 * SCALE)  # a hand's pace, for a program that may be slowed down
        pointer(x + 150, middle)
        # The drag's own negotiation over the drop place has nothing a reader can see: a pause.
        time.sleep(0.2 * SCALE)
        run("xdotool", "mouseup", "1")
        expect("the entry's text", lambda: text_of(field), " twoone")

    with journey.step("a drag past the edge scrolls, selecting on to the start"):
        long = "".join(f"{n:03d} " for n in range(120))
        paste_text(calculator, long)
        pointer(x + width - 30, middle, "mousedown", "1")
        for left in range(x + width // 2, x - 41, -20):
            pointer(left, middle)
        try:
            expect("a selection from the start", lambda: (selection_of(field) or (None,))[0], 0,
                   timeout=10)
        finally:
            run("xdotool", "mouseup", "1")
        check("the selection's end", selection_of(field)[1] > 0, True)

    big = "".join(f"{n:07d} слово " for n in range(10 * 1024 * 1024 // 19))
    head, tail = big[:300], big[-300:]
    with journey.step("what a short text shows: its start after Home, its end with the caret"):
        paste_text(calculator, head)
        key("Home")
        expect("the caret after Home", lambda: caret_of(field), 0)
        home = entry_shot(journey, calculator, "head-home")
        paste_text(calculator, tail)
        expect("the caret after the paste", lambda: caret_of(field), len(tail))
        end = entry_shot(journey, calculator, "tail-end")
        key("Left")
        expect("the caret after Left", lambda: caret_of(field), len(tail) - 1)
        left = entry_shot(journey, calculator, "tail-left")

    with journey.step("ten megabytes pasted: the tail shows, caret at the end, the right digit"):
        paste_text(calculator, big)
        check("the caret", caret_of(field), len(big))
        expect("the digit", lambda: text_of(calculator.digit), str(digit_of(big)), timeout=30)
        expect_same_look("the entry, as with only the tail in it", journey, calculator, end)
        key("Left")
        expect("the caret after Left", lambda: caret_of(field), len(big) - 1)
        expect_same_look("the entry after Left", journey, calculator, left)
        key("Home")
        expect_same_look("the entry after Home, as with only the head", journey, calculator, home)
        key("End")
        expect_same_look("the entry after End", journey, calculator, end)
        key("ctrl+a", "BackSpace")
        expect("the entry's text", lambda: character_count(field), 0)

    with journey.step("the About address: selectable, copyable, unchanged by any way in"):
        click(calculator.info)
        about = AboutWindow(program)
        address = about.address
        click(address)
        key("ctrl+a")
        expect("selected", lambda: selection_of(address), (0, len(ADDRESS)))
        key("ctrl+c")
        expect("the clipboard", lambda: run("xclip", "-o", "-selection", "clipboard"),
               ADDRESS)
        ax, ay, awidth, aheight = extents(address)
        with Primary("evil"):
            pointer(ax + 40, ay + aheight // 2, "click", "2")
            holds("after a middle click", lambda: text_of(address), ADDRESS, seconds=1)
        pointer(ax + 40, ay + aheight // 2, "click", "3")
        items = expect("the menu", lambda: menu_items(program),
                       lambda seen: "Copy" in seen, wanted="a menu with Copy")
        # As the toolkit's read-only entry: the input method items shown, greyed.
        check("what a read-only entry offers",
              {name: sensitive for name, (sensitive, _) in items.items()},
              {"Cut": False, "Copy": False, "Paste": False, "Delete": False, "Select All": True,
               "Input Methods": False, "Insert Unicode Control Character": False})
        key("Escape")
        key("shift+Insert", "ctrl+BackSpace", "shift+Delete")
        holds("after pasting and deleting", lambda: text_of(address), ADDRESS, seconds=1)
        click(about.button)
        expect("the About window gone", lambda: gone(program, about.TITLE), True)

    close_program(journey, program, calculator)
