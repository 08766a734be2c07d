"""Hostile input as a desktop can deliver it: a megabyte pasted, every byte value a text clipboard
carries, a clipboard offering bytes that are not UTF-8, key repeat at full rate, the About window
opened and closed as fast as the window manager allows. After each the program must still answer,
the entry must hold what the user put there, and the window must show the digit of that text.
"""

import os

from desktop import (ClipboardOwner, StepFailure, check, click, close_by_window_manager, expect,
                     holds, journey, key, run, text_of, type_text)
from windows import (NO_COMMENT, SILVER, AboutWindow, close_program, copied_entry, digit_of,
                     expect_digit_of, gone, start)

# GTK's own entry buffer keeps only this many bytes; the program keeps any length.
GTK_ENTRY_CAP = 65534


def megabyte_text():
    """About a megabyte of Latin, Cyrillic, digits and spaces whose digit is 7, while its first
    GTK_ENTRY_CAP bytes give another: only a program that keeps and judges it whole shows 7."""
    text = "Numora считает 12.03.1985 ".encode() * 31800
    text += str((7 - digit_of(text)) % 9).encode()
    assert digit_of(text) == 7 and digit_of(text[:GTK_ENTRY_CAP]) != 7, "a fault of this test"
    return text


def every_byte_text():
    """Every byte value a text clipboard can carry into an entry: the control characters 1..31
    and 127, all of ASCII, every UTF-8 lead byte (C2..F4) and every continuation byte (80..BF).
    NUL cannot be part of a text."""
    text = bytes(range(1, 128))
    text += b"".join(b"\xc2" + bytes([byte]) for byte in range(0x80, 0xC0))
    text += b"".join(bytes([byte, 0x80]) for byte in range(0xC3, 0xE0))
    text += b"\xe0\xa0\x80" + b"".join(bytes([byte, 0x80, 0x80]) for byte in range(0xE1, 0xF0))
    text += b"\xf0\x90\x80\x80" + b"".join(bytes([byte, 0x80, 0x80, 0x80])
                                           for byte in range(0xF1, 0xF5))
    text.decode()  # valid UTF-8, or this test is at fault
    return text


INVALID_UTF8 = b"12 \xff\xfe\xc0\x80 \xed\xa0\x80 abc \xd0"


def characters_in(accessible):
    return accessible.queryText().characterCount


def paste(calculator, data, target="UTF8_STRING"):
    """Another program offers `data`; the user pastes it with ctrl+v over the entry's text. That
    program stays the clipboard's owner, as a real one does, until someone copies again (xclip
    leaves then): a slow program may ask for the data well after the keys, and a refused paste
    leaves nothing in the entry to wait for."""
    owner = ClipboardOwner(data, target)
    click(calculator.entry)
    key("ctrl+a", "ctrl+v")
    return owner


def clear(calculator):
    click(calculator.entry)
    key("ctrl+a", "BackSpace")
    calculator.expect_shown("", " ", NO_COMMENT, SILVER)


@journey("hostile-input", timeout=360)
def hostile_input(binary, journey, references, announcements):
    program, calculator = start(binary, journey, references)

    with journey.step("a megabyte pasted is kept whole, to the byte, and judged whole"):
        text = megabyte_text()
        paste(calculator, text)
        expect("the entry's length in characters", lambda: characters_in(calculator.entry),
               len(text.decode()), timeout=60)
        expect("digit, colour, verdict", lambda: calculator.shown()[:3],
               ("7", "#0000FF", "неплохо"), timeout=60)
        copied = copied_entry(calculator)
        if copied != text:
            raise StepFailure(f"the entry's text: expected the {len(text)} bytes pasted, saw "
                              f"{len(copied)} bytes, starting {copied[:40]!r}")

    with journey.step("every byte value a text clipboard carries arrives as it is"):
        clear(calculator)
        text = every_byte_text()
        paste(calculator, text)
        expect_digit_of(calculator, text)
        check("the entry's text, copied out", copied_entry(calculator), text)

    with journey.step("a clipboard offering bytes that are not UTF-8 changes nothing unsound"):
        clear(calculator)
        type_text("2024", into=calculator.entry)
        calculator.expect_shown("2024", "8", "", SILVER)
        paste(calculator, INVALID_UTF8)
        # The entry refuses such text and keeps what it had. The paste is answered whenever the
        # program gets to it, so the entry is watched for a while rather than read once.
        holds("the entry's text after the refused paste", lambda: text_of(calculator.entry),
              "2024", seconds=2)
        entry = copied_entry(calculator)
        try:
            entry.decode()
        except UnicodeDecodeError:
            raise StepFailure(f"the entry holds text that is not UTF-8: {entry!r}") from None
        expect_digit_of(calculator, entry)

    with journey.step("the same bytes offered as Latin-1 arrive converted to UTF-8"):
        clear(calculator)
        paste(calculator, INVALID_UTF8, target="STRING")
        text = INVALID_UTF8.decode("latin-1").encode()
        check("the entry's text, copied out", copied_entry(calculator), text)
        expect_digit_of(calculator, text)

    with journey.step("key repeat at full rate: every press arrives, none twice"):
        # Each key lays the line out again: a build that runs many times slower asks for fewer.
        repeat = int(os.environ.get("NUMORA_REPEAT", "2000"))
        clear(calculator)
        # Only keys of the keymap: for others xdotool remaps a key per press, which at this rate
        # loses presses.
        run("xdotool", "key", "--delay", "0", "--repeat", str(repeat), "--repeat-delay", "0", "a")
        expect("the entry's text", lambda: text_of(calculator.entry), "a" * repeat, timeout=60)
        expect_digit_of(calculator, "a" * repeat)
        run("xdotool", "key", "--delay", "0", "--repeat", str(repeat), "--repeat-delay", "0",
            "BackSpace")
        expect("the entry's text", lambda: text_of(calculator.entry), "", timeout=60)
        calculator.expect_shown("", " ", NO_COMMENT, SILVER)

    with journey.step("the About window opened and closed 50 times, by button and close box"):
        type_text("42", into=calculator.entry)
        calculator.expect_shown("42", "6", "не утраивай", SILVER)
        for cycle in range(50):
            click(calculator.info)
            about_window = AboutWindow(program)
            if cycle % 2:
                close_by_window_manager(about_window.window)
            else:
                click(about_window.button)
            expect(f"the About window closed, cycle {cycle + 1}",
                   lambda: gone(program, AboutWindow.TITLE), True)
        calculator.expect_shown("42", "6", "не утраивай", SILVER)

    close_program(journey, program, calculator)
