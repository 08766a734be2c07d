"""Hostile peers: other programs on the same display misbehave towards Numora, one thing to a
row; each row starts the program afresh, types a text, lets its peer (peers.py) do that one thing,
then checks that the program is alive or ended with the right status, that the entry still holds
exactly its text, copied out through the clipboard, and that the window shows that text's digit.

Rows can be picked by name with NUMORA_PEER_ROWS (comma-separated); NUMORA_PEER_ROWS=destruction
picks the rows that destroy or withdraw windows, which the sanitizer and memcheck sessions run.
"""

import hashlib
import os
import re
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import pyatspi

from desktop import (SCALE, ClipboardOwner, JourneyFailed, Program, check, click, click_close_box,
                     client_area, differing_pixels, expect, extents, frame_extents, frame_window,
                     holds, journey, key, pointer, run, screenshot, states, text_of, the_one,
                     type_text, x_display, x_window)
from windows import AboutWindow, CalculatorWindow, copied_entry, expect_digit_of, gone

PEERS = Path(__file__).with_name("peers.py")
TEXT = "42"
BIG = 300_000  # bytes: more than the 262,144 GTK sends in one piece, so it sends INCR pieces
# Cyrillic, ASCII, a sign from the BMP and a character beyond it: every kind of escape.
MIXED = "Привет, мир 42 € 😀 "
# The text targets whose bytes are checked, and those only answered (the toolkit converts them).
TEXT_TARGETS = ("UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain")
CONVERTED_TARGETS = ("COMPOUND_TEXT", "TEXT")


def mixed_text(size):
    """About `size` bytes of MIXED over and over, cut at a character."""
    unit = MIXED.encode()
    return (unit * (size // len(unit) + 1))[:size].decode(errors="ignore")


def as_served(text, target):
    """The bytes the toolkit serves for `text` (no line ends, no control characters) as
    `target`: STRING and text/plain write what their charset lacks as \\uXXXX or \\UXXXXXXXX."""
    if target in ("UTF8_STRING", "text/plain;charset=utf-8"):
        return text.encode()
    highest = 0xFF if target == "STRING" else 0x7F
    return "".join(c if ord(c) <= highest else
                   (f"\\u{ord(c):04x}" if ord(c) < 0x10000 else f"\\U{ord(c):08x}")
                   for c in text).encode("latin-1")


def check_answered(peer):
    """The peer's lines for the targets the toolkit converts: answered, not refused."""
    for target in CONVERTED_TARGETS:
        check(f"{target} answered", peer.line_starting(target + " ").endswith("refused"), False)


def check_read(peer, text, targets=TEXT_TARGETS):
    """The peer's lines "TARGET SIZE SHA-256": each target's bytes as the toolkit gives them."""
    for target in targets:
        expected = as_served(text, target)
        line = peer.line_starting(target + " ")
        check(f"{target} as read", line.split()[1:],
              [str(len(expected)), hashlib.sha256(expected).hexdigest()])


def visible(title):
    """The X window with that title if one shows, else None."""
    return x_window(title)


class Peer:
    """A hostile client (peers.py), running beside the program."""

    def __init__(self, *arguments, environment=None):
        self.process = subprocess.Popen([sys.executable, str(PEERS), *arguments],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env={**os.environ, **(environment or {})})
        self.said = []
        self._pending = b""

    def _read(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(self.process.stdout.fileno(), 4096)
        if not chunk:
            return None
        self._pending += chunk
        *lines, self._pending = self._pending.split(b"\n")
        self.said += [line.decode() for line in lines]
        return True

    def expect(self, line, timeout=10.0):
        """Waits until the peer says `line`."""
        def heard():
            while self._read(0):
                pass
            return line in self.said
        expect(f"the peer saying {line!r}", heard, True, timeout=timeout)

    def line_starting(self, prefix, timeout=10.0):
        """The first line the peer says that starts with `prefix`, once it says one."""
        def said():
            while self._read(0):
                pass
            return next((line for line in self.said if line.startswith(prefix)), None)
        return expect(f"the peer saying {prefix!r}…", said, lambda line: line is not None,
                      timeout=timeout)

    def go_on(self):
        """Lets a peer that holds (waits for a line) go on."""
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def finish(self, timeout=10.0):
        try:
            status = self.process.wait(timeout * SCALE)
        except subprocess.TimeoutExpired:
            status = None
        while self._read(0):
            pass
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Row:
    """One hostile peer against a fresh program."""

    def __init__(self, name, journey, binary, references, announcements):
        self.name = name
        self.journey = journey
        self.binary = binary
        self.references = references
        self.announcements = announcements
        self.peers = []
        self.text = TEXT

    def peer(self, *arguments, environment=None):
        started = Peer(*arguments, environment=environment)
        self.peers.append(started)
        return started

    def launch(self, environment=None):
        """The program started (on the display `environment` names, if any), not waited for."""
        self.program = Program(self.binary, self.journey.artifacts / f"{self.name}.log",
                               environment=environment)
        self.journey.program = self.program

    def start(self, text=TEXT):
        with self.journey.step(f"the program starts and {text[:20]!r} is typed"):
            self.launch()
            self.program.wait_for_application()
            self.calculator = CalculatorWindow(self.program)
            type_text(text, into=self.calculator.entry)
            expect("the entry's text", lambda: text_of(self.calculator.entry), text)
            self.text = text

    def hold_address_space(self, room):
        """From now on the program may map `room` bytes more than it holds (prlimit --as). Taken
        from what it holds once started, not from zero: how much a started program holds varies
        by tens of megabytes from run to run, with the short-lived threads of its libraries (each
        that allocates while another runs keeps a malloc arena of 64 MiB of address space)."""
        held = self.program.memory_kib("VmSize") << 10
        run("prlimit", f"--pid={self.program.process.pid}", f"--as={held + room}")
        print(f"address space: {held >> 10} KiB held, limit {(held + room) >> 10} KiB", flush=True)

    def paste_from(self, *arguments, until):
        """ctrl+v at the end of the entry, the clipboard owned by a peer; waits until it says
        `until`."""
        owner = self.peer(*arguments)
        owner.expect("ready")
        click(self.calculator.entry)
        key("End", "ctrl+v")
        owner.expect(until)

    def open_about(self):
        click(self.calculator.info)
        about = AboutWindow(self.program)
        expect("the About window active", lambda: "active" in states(about.dialog), True)
        return about

    def stop(self):
        for peer in self.peers:
            peer.stop()
        if self.journey.program is not None:
            self.journey.program.stop()
            self.journey.program = None

    # ---- What every row ends with

    def expect_alive_and_intact(self, text=None):
        """Alive, the entry holding exactly `text` (copied out through the clipboard), and the
        window showing that text's digit."""
        text = self.text if text is None else text
        check("the program running", self.program.process.poll(), None)
        expect("the About window gone", lambda: gone(self.program, AboutWindow.TITLE), True)
        copied = copied_entry(self.calculator)
        check(f"the entry's text ({len(copied)} bytes copied out)", copied == text.encode(), True)
        expect_digit_of(self.calculator, text)

    def expect_exit(self, status, timeout=5.0):
        check("the exit status", self.program.wait_exit(timeout), status)


    def paste(self, size, text=None):
        """`size` bytes of '7' (or `text`) pasted over the whole text from another program."""
        big = "7" * size if text is None else text
        with ClipboardOwner(big):
            click(self.calculator.entry)
            key("ctrl+a", "ctrl+v")
            expect("the entry's length", lambda: self.calculator.entry.queryText().characterCount,
                   len(big), timeout=60)
        self.text = big

    def copy(self, text):
        """`text` pasted, all selected and copied: the program owns the clipboard with it."""
        with self.journey.step(f"{len(text.encode())} bytes pasted, all selected and copied"):
            self.paste(0, text)
            check("the copy", copied_entry(self.calculator), text.encode())

    def growth_settled(self, before, most=4096):
        """Waits for the resident memory to come within `most` KiB of `before`, and gives it:
        memory of ended transfers may take a moment to go back to the system."""
        return expect(f"the resident memory within {most} KiB of {before} KiB",
                      self.program.memory_kib, lambda now: now - before < most,
                      wanted=f"under {before + most} KiB")


# ---- The rows


def reader_vanishes_mid_incr(row, selection):
    """A reader of a selection larger than one piece vanishes in the middle of the transfer."""
    row.start()
    big = "7" * BIG
    with row.journey.step(f"{BIG} bytes pasted into the entry, all selected and copied"):
        with ClipboardOwner(big):
            click(row.calculator.entry)
            key("ctrl+a", "ctrl+v")
            expect("the entry's length", lambda: row.calculator.entry.queryText().characterCount,
                   BIG, timeout=30)
        check("the copy", copied_entry(row.calculator), big.encode())
        row.text = big
    with row.journey.step(f"a reader of {selection} vanishes after the first INCR piece"):
        reader = row.peer("incr-reader-vanishes", selection)
        check("the reader's end", reader.finish(), 0)
        check("what the reader saw", reader.said, [f"INCR offered for {BIG} bytes", "vanished"])
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def hostile_text_calls(row):
    """A process on the accessibility bus calls the entry's text with hostile arguments: the
    extents of every character of ten megabytes, offsets past the text and before it, reversed,
    and points far outside the screen. (getBoundedRanges is left to the in-process test: pyatspi
    itself crashes on reading its answer.)"""
    row.start()
    size = 10 << 20
    end = 2**31 - 1
    with row.journey.step("ten megabytes pasted"):
        row.paste(size)
    text = row.calculator.entry.queryText()
    with row.journey.step("getRangeExtents(0, 2³¹−1) answers (a freeze check: 10 s at most)"):
        started = time.monotonic()
        try:
            box = text.getRangeExtents(0, end, pyatspi.DESKTOP_COORDS)
        except Exception as error:  # a call that outlives the bus's patience fails here
            box = f"<{type(error).__name__}: {error}>"
        took = time.monotonic() - started
        print(f"getRangeExtents(0, 2**31-1) on {size} bytes: {took:.3f} s", flush=True)
        check("an answer within 10 s", took < 10 * SCALE, True)
        check("a box on the screen (x, y, width, height)", box[2] > 0 and box[3] > 0, True)
    with row.journey.step("reads with offsets out of the text, reversed and huge; far points"):
        check("the text from 2³¹−1", text.getText(end, end), "")
        check("the end of the text", text.getText(size - 3, end), "777")
        start_, end_ = text.getTextAtOffset(end, pyatspi.TEXT_BOUNDARY_WORD_START)[1:]
        check("a word at 2³¹−1 inside the text", 0 <= start_ <= end_ <= size, True)
        check("no character at 2³¹−1", text.getCharacterExtents(end, pyatspi.DESKTOP_COORDS)[2],
              0)
        for x, y in ((-2**31, 2**31 - 1), (2**31 - 1, -2**31), (2**31 - 1, 2**31 - 1)):
            check(f"no character at {x},{y}", text.getOffsetAtPoint(x, y, pyatspi.DESKTOP_COORDS),
                  -1)
    with row.journey.step("changes at offsets out of the text, reversed and huge"):
        check("the caret to 2³¹−1: the end", (text.setCaretOffset(end), text.caretOffset),
              (True, size))
        text.addSelection(5, 2)
        check("a reversed selection", text.getSelection(0)[:2], (2, 5))
        text.removeSelection(0)
        editable = row.calculator.entry.queryEditableText()
        editable.deleteText(end, end)
        editable.deleteText(7, 3)
        editable.insertText(end, "5", end)
        expect("'5' appended, nothing deleted",
               lambda: (text.characterCount, text.getText(size - 2, -1)), (size + 1, "775"))
        row.text += "5"
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def paste_under_memory_limit(row):
    """50 MiB pasted with 184 MB of address space to spare, a reader listening for text changes:
    room for the paste, not for the copies of it the event would need, so the event that copies
    the pasted text carries less."""
    row.start()
    room = int(os.environ.get("NUMORA_PEER_PASTE_ROOM", 184 * 10**6))
    with row.journey.step(f"50 MiB pasted with {room // 10**6} MB of address space to spare: "
                          "taken, and the reader told"):
        row.hold_address_space(room)
        row.announcements.clear()
        row.paste(50 << 20)
        print(f"address space at its peak: {row.program.memory_kib('VmPeak')} KiB", flush=True)
        expect("the insertions the reader was told of", lambda: [
            data for kind, source, data, _ in row.announcements.heard
            if source == row.calculator.entry and kind == "object:text-changed:insert"], [""],
            wanted="one insertion, its text left out")
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def incr_hoarder(row, target):
    """A reader asks for 300,000 selected bytes as `target` 1000 times, each to a window of its
    own, and takes none of the INCR transfers it is offered. UTF8_STRING holds nothing in the
    program until a piece is asked for: every request is offered, and memory stays. The toolkit
    converts COMPOUND_TEXT, and the program keeps each copy until its transfer ends: as many are
    offered as the bound of 32 MiB on those copies admits, the others are refused, memory stays
    within the bound, and once the unread ones are dropped a new request is offered again.
    Another reader is served all along."""
    copies = target in CONVERTED_TARGETS
    row.start()
    with row.journey.step(f"{BIG} bytes pasted and selected"):
        row.paste(BIG)
        key("ctrl+a")
        time.sleep(1)
        before = row.program.memory_kib()
    bound = 40 << 10 if copies else 4096  # KiB: the bound and some room, or what a start varies
    with row.journey.step(f"1000 requests for PRIMARY as {target}, none read; memory within "
                          f"{bound} KiB of before"):
        hoarder = row.peer("incr-hoarder", "1000", "PRIMARY", target)
        hoarder.line_starting("INCR offered", timeout=60)
        after = row.growth_settled(before, most=bound)
        print(f"hoarder: {hoarder.said[0]}; resident memory {before} KiB before, {after} KiB "
              "after", flush=True)
        offered, refused, whole, waiting = (
            int(word.rstrip(",")) for word in hoarder.said[0].split()[2::2])
        if copies:
            check("some INCR transfers offered, the others refused",
                  (offered > 0, refused > 0, offered + refused), (True, True, 1000))
        else:
            check("every request offered INCR", offered, 1000)
        check("requests answered whole or not at all", (whole, waiting), (0, 0))
        check("the hoarder's end", hoarder.finish(timeout=60), 0)
    with row.journey.step("another reader is served meanwhile"):
        row.expect_alive_and_intact()
    if copies:
        with row.journey.step("the unread transfers dropped after 30 s: a new request offered"):
            time.sleep(32 * SCALE)
            again = row.peer("incr-hoarder", "1", "PRIMARY", target)
            check("the new request's answer", again.line_starting("INCR offered", timeout=30),
                  "INCR offered 1, refused 0, whole 0, waiting 0")
            check("the second hoarder's end", again.finish(timeout=60), 0)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def drag_delete_after_change(row):
    """"42" dragged onto a window that takes it and does not finish; "5" typed and all selected;
    then the window asks for the DELETE of a move: the text has changed, so nothing goes."""
    row.start()
    x, y, width, height = extents(row.calculator.entry)
    target = row.peer("drop-target-holds", str(x), str(y + height + 120))
    left, top = (int(n) for n in target.line_starting("at ").split()[1:])
    with row.journey.step("'42' selected and dragged onto the other window"):
        click(row.calculator.entry)
        key("ctrl+a")
        middle = y + height // 2
        time.sleep(0.6)  # past the double-click time: the press starts a drag
        pointer(x + 8, middle, "mousedown", "1")
        for step in range(1, 11):
            pointer(x + 8 + (left + 50 - x - 8) * step // 10,
                    middle + (top + 50 - middle) * step // 10)
            time.sleep(0.05)
        time.sleep(0.3)
        run("xdotool", "mouseup", "1")
        target.expect("dropped: 42")
    with row.journey.step("'5' typed, all selected; then the DELETE comes"):
        click(row.calculator.entry)
        key("End")
        type_text("5", into=row.calculator.entry)
        key("ctrl+a")
        expect("the entry's text", lambda: text_of(row.calculator.entry), TEXT + "5")
        target.go_on()
        target.expect("DELETE answered")
        holds("the entry's text", lambda: text_of(row.calculator.entry), TEXT + "5")
        row.text = TEXT + "5"
        target.go_on()
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def about_taken_away(row, command, hidden=False):
    """Another program destroys (xdotool windowclose) or withdraws (windowunmap) the About window
    while it shows, or destroys it while it is hidden: the modal display ends, and the next click
    shows it again as it was."""
    row.start()
    when = "after it was closed" if hidden else "while it shows"
    with row.journey.step(f"the About window taken away {when} (xdotool {command})"):
        about = row.open_about()
        contents, place = about.contents(), about.client
        if hidden:
            click(about.button)
            expect("the About window gone", lambda: gone(row.program, AboutWindow.TITLE), True)
        run("xdotool", command, about.window)
    with row.journey.step("the calculator takes input again"):
        expect("the About window gone", lambda: gone(row.program, AboutWindow.TITLE), True)
        click(row.calculator.entry)
        key("End")
        type_text("5", into=row.calculator.entry)
        expect("the entry's text", lambda: text_of(row.calculator.entry), TEXT + "5")
        row.text = TEXT + "5"
    with row.journey.step("'Инфо...' shows an About window again: same contents, same place"):
        about = row.open_about()
        check("roles, names, texts and places", about.contents(), contents)
        check("its client area on the screen", about.client, place)
        row.references.expect("about", about.window)
        click(about.button)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()
    with row.journey.step("the close box ends it with status 0"):
        click_close_box(row.calculator.window)
        row.expect_exit(0)


def calculator_destroyed(row):
    """Another program destroys the calculator window."""
    row.start()
    with row.journey.step("the calculator window destroyed: the program ends with status 0"):
        run("xdotool", "windowclose", row.calculator.window)
        row.expect_exit(0)


def calculator_destroyed_under_about(row):
    """Another program destroys the calculator window while the About window shows over it."""
    row.start()
    with row.journey.step("the calculator destroyed under the About window: status 0"):
        row.open_about()
        run("xdotool", "windowclose", row.calculator.window)
        row.expect_exit(0)


def iconified_under_about(row):
    """The window manager iconifies the calculator, with the About window over it, and restores
    it: the About window goes and comes back with it, still the one that takes input."""
    row.start()
    with row.journey.step("the calculator iconified and restored while the About window shows"):
        about = row.open_about()
        run("xdotool", "windowminimize", "--sync", row.calculator.window)
        expect("no window of the program visible",
               lambda: (visible(CalculatorWindow.TITLE), visible(AboutWindow.TITLE)),
               (None, None))
        run("xdotool", "windowactivate", row.calculator.window)
        expect("the About window visible again", lambda: visible(AboutWindow.TITLE) is not None,
               True)
    with row.journey.step("the About window still shuts the calculator out"):
        click(row.calculator.entry)
        type_text("5")
        expect("the About window showing", lambda: gone(row.program, AboutWindow.TITLE), False)
        holds("the entry's text", lambda: text_of(row.calculator.entry), TEXT)
        click(about.button)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def window_manager_replaced_under_about(row):
    """A new window manager replaces the running one while the About window shows: it takes the
    windows over (reparenting unmaps and maps them again), and the About window stays as it was."""
    row.start()
    with row.journey.step("openbox --replace while the About window shows"):
        about = row.open_about()
        # The new window manager frames the window anew: another frame window, with extents of
        # the same theme (which are no sign of it: they may be the old ones, unchanged).
        frame_before = frame_window(about.window)
        root = x_display().screen().root.id
        # Left running: it is the display's window manager from now on, and ends with the server.
        subprocess.Popen(["openbox", "--replace", "--sm-disable"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        expect("the About window framed by the new window manager",
               lambda: (frame_window(about.window), frame_extents(about.window)),
               lambda seen: seen[0] not in (frame_before, root) and seen[1] is not None,
               wanted="a new frame, with its extents")
    with row.journey.step("the About window still shows and still shuts the calculator out"):
        expect("the About window visible", lambda: visible(AboutWindow.TITLE) is not None, True)
        check("the About window showing", gone(row.program, AboutWindow.TITLE), False)
        click(row.calculator.entry)
        type_text("5")
        holds("the entry's text", lambda: text_of(row.calculator.entry), TEXT)
        click(about.button)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def drop(row, about_shows):
    """A drag source drops text on the entry: taken when nothing else shows; refused while the
    About window does, and dropped even so, with the calculator looking the same all along."""
    row.start()
    title = "while the About window shows" if about_shows else "with no other window"
    with row.journey.step(f"'777' dragged onto the entry and dropped {title}"):
        if about_shows:
            row.open_about()
        before = screenshot(row.journey.artifacts / f"{row.name}.before.png",
                            client_area(row.calculator.window))
        x, y, width, height = extents(row.calculator.entry)
        dropper = row.peer("drop", row.calculator.window, str(x + width // 2),
                           str(y + height // 2), "777", "force,hold")
        if about_shows:
            dropper.expect("refused")
            during = screenshot(row.journey.artifacts / f"{row.name}.during.png",
                                client_area(row.calculator.window))
            check("pixels of the calculator changed by the drag", differing_pixels(before, during),
                  0)
        dropper.go_on()
        check("the drag source's end", dropper.finish(), 0)
        if about_shows:
            check("what the drag source heard", dropper.said, ["refused", "finished: failure"])
            click(AboutWindow(row.program).button)
        else:
            check("what the drag source heard", dropper.said[0], "accepted")
            check("the drop finished", dropper.said[-1], "finished: success")
            expect("the entry's text", lambda: text_of(row.calculator.entry), lambda seen: (
                "777" in seen), wanted="the dropped '777' in it")
            row.text = text_of(row.calculator.entry)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def drag_source_vanishes(row):
    """A drag source drops on the entry and vanishes at once, before the data is fetched."""
    row.start()
    with row.journey.step("'777' dropped on the entry by a source that vanishes at once"):
        x, y, width, height = extents(row.calculator.entry)
        dropper = row.peer("drop", row.calculator.window, str(x + width // 2),
                           str(y + height // 2), "777", "vanish")
        check("the drag source's end", dropper.finish(), 0)
        check("what the drag source did", dropper.said, ["accepted", "vanished"])
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def clipboard_manager_silent(row):
    """A clipboard manager that never answers SAVE_TARGETS, after the user copied."""
    row.start()
    with row.journey.step("a copy, then the close box, with a silent clipboard manager"):
        manager = row.peer("clipboard-manager-silent")
        manager.expect("ready")
        row.expect_alive_and_intact()  # copies the entry to the clipboard
        click_close_box(row.calculator.window)
    with row.journey.step("the window disappears at once; the program ends with status 0"):
        expect("the calculator window gone", lambda: visible(CalculatorWindow.TITLE), None,
               timeout=2.0)
        # GTK waits for the manager for ten seconds before it gives up.
        row.expect_exit(0, timeout=20.0)


def owner_silent(row):
    """A clipboard owner that never answers: a paste waits, the window does not."""
    row.start()
    with row.journey.step("ctrl+v with an owner of the clipboard that never answers"):
        row.paste_from("silent-owner", "CLIPBOARD", until="request left unanswered")
    with row.journey.step("typing goes on; the close box ends the program at once"):
        type_text("5", into=row.calculator.entry)
        expect("the entry's text", lambda: text_of(row.calculator.entry), TEXT + "5")
        expect_digit_of(row.calculator, TEXT + "5")
        click_close_box(row.calculator.window)
        row.expect_exit(0)


def owner_vanishes_mid_incr(row):
    """The owner of a big clipboard vanishes after the first INCR piece of a paste."""
    row.start()
    with row.journey.step("ctrl+v of 400,000 bytes whose owner vanishes after the first piece"):
        row.paste_from("incr-owner-vanishes", "400000", until="vanished")
    with row.journey.step("nothing half-pasted; the program runs on with its text"):
        holds("the entry's text", lambda: text_of(row.calculator.entry), TEXT)
        row.expect_alive_and_intact()


def delete_flood_while_modal(row):
    """WM_DELETE_WINDOW sent 200 times to the calculator, then to the About window, while the
    About window shows."""
    row.start()
    with row.journey.step("200 close requests to each window while the About window shows"):
        about = row.open_about()
        flood = row.peer("delete-flood", "200", row.calculator.window, about.window)
        check("the flood's end", flood.finish(), 0)
    with row.journey.step("the About window closes; the calculator stays, with its text"):
        row.expect_alive_and_intact()


# ---- The clipboard after the program, and many readers at once


def manager_saves(row, size):
    """A clipboard manager asked to save the copy when the program ends: it reads every text
    target at once, gets the bytes the toolkit would give, and the program then ends."""
    row.start()
    text = mixed_text(size)
    row.copy(text)
    with row.journey.step("the clipboard manager runs; the close box"):
        manager = row.peer("clipboard-manager")
        manager.expect("ready")
        started = time.monotonic()
        click_close_box(row.calculator.window)
        status = row.program.wait_exit(30)
        print(f"exit with a clipboard manager, {size} bytes copied: "
              f"{time.monotonic() - started:.2f} s", flush=True)
        check("the exit status", status, 0)
    with row.journey.step("the manager saved every text target, as the toolkit gives it"):
        manager.finish(timeout=1)
        print("the manager said: " + "; ".join(manager.said), flush=True)
        manager.expect("saved")
        check_read(manager, text)
        check_answered(manager)


def manager_dies(row):
    """A clipboard manager that dies after the first piece of what it reads: the program still
    ends, within the toolkit's wait for the manager."""
    row.start()
    row.copy(mixed_text(1 << 20))
    with row.journey.step("a clipboard manager that dies mid-way; the close box"):
        manager = row.peer("clipboard-manager", "dies")
        manager.expect("ready")
        started = time.monotonic()
        click_close_box(row.calculator.window)
        manager.expect("dies")
        status = row.program.wait_exit(30)
        print(f"exit with a clipboard manager dying mid-way: {time.monotonic() - started:.2f} s",
              flush=True)
        check("the exit status", status, 0)


def no_manager(row):
    """No clipboard manager: the program ends at once after a copy."""
    row.start()
    row.copy(mixed_text(1 << 20))
    with row.journey.step("the close box with no clipboard manager: the program ends at once"):
        started = time.monotonic()
        click_close_box(row.calculator.window)
        row.expect_exit(0)
        print(f"exit with no clipboard manager: {time.monotonic() - started:.2f} s", flush=True)


def parallel_readers(row):
    """One reader asks for every text target of a 1 MiB copy at once: all are served."""
    row.start()
    text = mixed_text(1 << 20)
    row.copy(text)
    with row.journey.step("six targets asked at once from one client, each read whole"):
        reader = row.peer("parallel-reader", "CLIPBOARD", *TEXT_TARGETS, *CONVERTED_TARGETS)
        status = reader.finish(timeout=120)
        print("the reader said: " + "; ".join(line[:60] for line in reader.said), flush=True)
        check("the reader's end", status, 0)
        check_read(reader, text)
        check_answered(reader)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def text_plain_read(row, size):
    """`size` bytes read as text/plain while keys are typed into the window: the bytes the toolkit
    would give, the keys taken meanwhile."""
    row.start()
    text = mixed_text(size)
    row.copy(text)
    with row.journey.step("xclip reads text/plain; '5' typed at the end meanwhile"):
        started = time.monotonic()
        reader = subprocess.Popen(["xclip", "-o", "-selection", "clipboard", "-t", "text/plain"],
                                  stdout=subprocess.PIPE)
        click(row.calculator.entry)
        key("End")
        type_text("5")
        expect("the entry's end", lambda: row.calculator.entry.queryText().getText(
            len(text) - 2, -1), text[-2:] + "5", timeout=120)
        shown = time.monotonic() - started
        read, _ = reader.communicate(timeout=120 * SCALE)
        took = time.monotonic() - started
        print(f"text/plain of {len(text.encode())} bytes ({len(read)} served): {took:.2f} s; "
              f"'5' typed meanwhile shown after {shown:.2f} s", flush=True)
        check("the bytes read", read == as_served(text, "text/plain"), True)
        row.text = text + "5"
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def text_plain_reader_stalls(row):
    """A reader asks for text/plain of 10 MiB, takes the first piece up and reads no more: it is
    dropped after the time the toolkit waits, and the memory is back."""
    row.start()
    row.copy(mixed_text(10 << 20))
    time.sleep(2)  # the copies made on the way are trimmed a second later
    before = row.program.memory_kib()
    with row.journey.step("the reader stops after the first piece; 35 s later it is dropped"):
        reader = row.peer("stalled-reader", "text/plain", "35")
        check("the reader's end", reader.finish(timeout=60), 0)
        check("what the reader saw", reader.said, ["first piece offered, left unread", "dropped"])
        after = row.growth_settled(before)
        print(f"stalled text/plain reader: resident memory {before} KiB before, {after} KiB "
              "after", flush=True)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


# ---- The X server gone under the program


class OwnDisplay:
    """An X server (Xvfb) and window manager (openbox) the row starts for itself, so that it can
    kill the server under the program while the journey's desktop lives on; killed by the pid the
    row started it with. Keys, clicks and peers reach it through `run` and `environment`."""

    def __init__(self, work):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read, "rb") as numbers:
            ready, _, _ = select.select([numbers], [], [], 10 * SCALE)
            number = numbers.readline().strip() if ready else b""
        if not number:
            self.server.kill()
            raise JourneyFailed("the row's own X server did not start")
        self.environment = {"DISPLAY": f":{number.decode()}"}
        self.clients = []  # what else the row started on it, ended with it
        rc = Path(work) / "own-display-openbox.xml"
        rc.write_text('<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n', encoding="utf-8")
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable", "--config-file", str(rc)],
            env={**os.environ, **self.environment}, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        expect("the window manager on the row's display",
               lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                               check=False), True)

    def run(self, *command, check=True):
        return subprocess.run(command, check=check, capture_output=True, text=True,
                              env={**os.environ, **self.environment}).stdout

    def stop(self):
        for process in (*self.clients, self.window_manager, self.server):
            if process.poll() is None:
                process.kill()
            process.wait()


# GDK's last words when the connection breaks: one line, or three for a broken pipe.
GDK_LOST_DISPLAY = re.compile(r"^\S+: Fatal IO error \d+ \(.*\) on X server :\d+\.$|"
                              r"^most likely the X server was shut down", re.MULTILINE)


def x_server_killed(row, before=None, how=signal.SIGKILL, text=TEXT):
    """The row's own X server killed (or told to end, SIGTERM) once `before` has set the scene:
    the program ends at once with status 1 and GDK's message, whatever it was doing."""
    display = OwnDisplay(row.journey.artifacts)
    try:
        with row.journey.step(f"the program starts on the row's own display; {text[:20]!r} typed"):
            row.launch(display.environment)
            row.program.wait_for_application()
            frame = row.program.window(pyatspi.ROLE_FRAME, CalculatorWindow.TITLE)
            entry = the_one(frame, pyatspi.ROLE_TEXT, "the entry", name="Текст")
            window = display.run("xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(row.program.process.pid), "--name", "Numora").split()[0]
            display.run("xdotool", "windowactivate", "--sync", window)
            display.run("xdotool", "type", "--delay", "12", text)
            expect("the entry's text", lambda: text_of(entry), text)
            row.text = text
        if before is not None:
            with row.journey.step(before.__doc__):
                before(row, display, frame, entry)
        with row.journey.step(f"the X server ends ({signal.Signals(how).name}): status 1 within "
                              "a second, and GDK's message"):
            display.server.send_signal(how)
            check("the exit status within a second", row.program.wait_exit(1.0), 1)
            said = row.program.log_tail(5)
            check("GDK's message at the end of the program's output",
                  bool(GDK_LOST_DISPLAY.search(said)), True)
    finally:
        display.stop()


def selected(row, display, frame, entry):
    """Ctrl+A: the program owns PRIMARY"""
    display.run("xdotool", "key", "ctrl+a")
    expect("PRIMARY", lambda: display.run("xclip", "-o", "-selection", "primary", check=False),
           row.text)


def deselected(row, display, frame, entry):
    """Ctrl+A, then End: something was selected, nothing is now"""
    display.run("xdotool", "key", "ctrl+a", "End")
    expect("nothing selected", lambda: entry.queryText().getNSelections(), 0)


def about_up(row, display, frame, entry):
    """Ctrl+A, then the About window opened by a click on Info"""
    selected(row, display, frame, entry)
    info = the_one(frame, pyatspi.ROLE_PUSH_BUTTON, "the Info button", name="Инфо...")
    x, y, width, height = extents(info)
    display.run("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                "click", "1")
    about = row.program.window(pyatspi.ROLE_DIALOG, AboutWindow.TITLE)
    expect("the About window active", lambda: "active" in states(about), True)


def reader_mid_transfer(row, display, frame, entry):
    """A megabyte copied; a reader takes up text/plain, one piece, and reads no more"""
    big = "7" * (1 << 20)
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env={**os.environ, **display.environment})
    owner.stdin.write(big.encode())
    owner.stdin.close()
    try:
        expect("the clipboard offered", lambda: len(display.run(
            "xclip", "-o", "-selection", "clipboard", check=False)), len(big))
        display.run("xdotool", "key", "ctrl+a", "ctrl+v")
        expect("the entry's length", lambda: entry.queryText().characterCount, len(big),
               timeout=30)
        display.run("xdotool", "key", "ctrl+a", "ctrl+c")
    finally:
        owner.wait(10 * SCALE)  # it leaves once the program owns the clipboard
    reader = row.peer("stalled-reader", "text/plain", "60", environment=display.environment)
    reader.expect("first piece offered, left unread")


def paste_under_way(row, display, frame, entry):
    """Ctrl+V from an owner that never answers: the paste waits"""
    owner = row.peer("silent-owner", environment=display.environment)
    owner.expect("ready")
    display.run("xdotool", "key", "End", "ctrl+v")
    time.sleep(0.3)  # the request is on its way; the owner will never answer it


def during_start_up(row):
    """The row's own X server killed 0 to 0.4 s after the program is started, in the middle of
    whatever the program is doing then (connecting, building the windows, the first draw)."""
    for delay in (0.0, 0.05, 0.1, 0.2, 0.4):
        display = OwnDisplay(row.journey.artifacts)
        try:
            with row.journey.step(f"the X server killed {delay} s after the start"):
                row.launch(display.environment)
                time.sleep(delay)
                display.server.kill()
                check("the exit status within a second", row.program.wait_exit(1.0), 1)
                said = row.program.log_tail(5)
                check("GDK's message or the toolkit's 'cannot open display'",
                      bool(GDK_LOST_DISPLAY.search(said) or "cannot open display" in said), True)
        finally:
            display.stop()
            row.stop()


def while_typing(row, display, frame, entry):
    """Keys typed as fast as xdotool sends them, the entry redrawn after each"""
    typing = subprocess.Popen(["xdotool", "type", "--delay", "1", "1234567890" * 50],
                              env={**os.environ, **display.environment},
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display.clients.append(typing)
    expect("the entry growing", lambda: entry.queryText().characterCount > len(TEXT) + 20, True)


ROWS = {
    "clipboard-reader-vanishes-mid-incr": lambda row: reader_vanishes_mid_incr(row, "CLIPBOARD"),
    "primary-reader-vanishes-mid-incr": lambda row: reader_vanishes_mid_incr(row, "PRIMARY"),
    "about-destroyed": lambda row: about_taken_away(row, "windowclose"),
    "calculator-destroyed": calculator_destroyed,
    "calculator-destroyed-under-about": calculator_destroyed_under_about,
    "about-withdrawn": lambda row: about_taken_away(row, "windowunmap"),
    "about-destroyed-while-hidden": lambda row: about_taken_away(row, "windowclose", hidden=True),
    "iconified-under-about": iconified_under_about,
    "window-manager-replaced-under-about": window_manager_replaced_under_about,
    "drop-accepted": lambda row: drop(row, about_shows=False),
    "drop-refused-while-about-shows": lambda row: drop(row, about_shows=True),
    "drag-source-vanishes": drag_source_vanishes,
    "clipboard-manager-silent": clipboard_manager_silent,
    "clipboard-manager-saves-20-bytes": lambda row: manager_saves(row, 20),
    "clipboard-manager-saves-1-mib": lambda row: manager_saves(row, 1 << 20),
    "clipboard-manager-saves-10-mib": lambda row: manager_saves(row, 10 << 20),
    "clipboard-manager-dies": manager_dies,
    "clipboard-no-manager": no_manager,
    "clipboard-parallel-readers": parallel_readers,
    "clipboard-text-plain-1-mib": lambda row: text_plain_read(row, 1 << 20),
    "clipboard-text-plain-10-mib": lambda row: text_plain_read(row, 10 << 20),
    "clipboard-text-plain-reader-stalls": text_plain_reader_stalls,
    "clipboard-owner-silent": owner_silent,
    "clipboard-owner-vanishes-mid-incr": owner_vanishes_mid_incr,
    "delete-flood-while-modal": delete_flood_while_modal,
    "accessible-text-hostile-calls": hostile_text_calls,
    "paste-under-memory-limit": paste_under_memory_limit,
    "incr-reader-hoards": lambda row: incr_hoarder(row, "UTF8_STRING"),
    "incr-reader-hoards-copies": lambda row: incr_hoarder(row, "COMPOUND_TEXT"),
    "drag-delete-after-change": drag_delete_after_change,
    "x-server-killed": x_server_killed,
    "x-server-killed-with-selection": lambda row: x_server_killed(row, selected),
    "x-server-killed-after-selection-undone": lambda row: x_server_killed(row, deselected),
    "x-server-ended-with-selection": lambda row: x_server_killed(row, selected, signal.SIGTERM),
    "x-server-killed-under-about": lambda row: x_server_killed(row, about_up),
    "x-server-killed-mid-transfer-to-reader": lambda row: x_server_killed(row, reader_mid_transfer),
    "x-server-killed-mid-paste": lambda row: x_server_killed(row, paste_under_way),
    "x-server-killed-while-typing": lambda row: x_server_killed(row, while_typing),
    "x-server-killed-during-start-up": during_start_up,
}

# The rows in which windows are destroyed from outside: run under memcheck and the sanitizers.
DESTRUCTION_ROWS = ("about-destroyed", "about-destroyed-while-hidden", "calculator-destroyed",
                    "calculator-destroyed-under-about", "about-withdrawn")


@journey("hostile-peers", timeout=360)
def hostile_peers(binary, journey, references, announcements):
    """Every row, each on a fresh program; a failing row does not stop the others."""
    wanted = os.environ.get("NUMORA_PEER_ROWS")
    if wanted == "destruction":
        names = list(DESTRUCTION_ROWS)
    else:
        names = wanted.split(",") if wanted else list(ROWS)
    unknown = [name for name in names if name not in ROWS]
    if unknown:
        raise SystemExit(f"unknown rows: {unknown}; known: {list(ROWS)}")
    failed = []
    for name in names:
        print(f"---- row {name}", flush=True)
        row = Row(name, journey, binary, references, announcements)
        try:
            ROWS[name](row)
        except JourneyFailed:
            failed.append(name)
        finally:
            row.stop()
    journey.failed = bool(failed)
    print(f"rows failed: {failed}" if failed else f"all {len(names)} rows passed", flush=True)
