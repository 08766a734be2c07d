"""Hostile peers: other programs on the same display misbehave towards Numora, one thing to a
row; each row starts the program afresh, types a text, lets its peer (peers.py) do that one thing,
then checks that the program is alive or ended with the right status, that the entry still holds
exactly its text, copied out through the clipboard, and that the window shows that text's digit.

Rows can be picked by name with NUMORA_PEER_ROWS (comma-separated); NUMORA_PEER_ROWS=destruction
picks the rows that destroy or withdraw windows, which the sanitizer and memcheck sessions run.
"""

import os
import select
import shlex
import subprocess
import sys
import time
from pathlib import Path

import pyatspi

from desktop import (SCALE, ClipboardOwner, JourneyFailed, Program, check, click, click_close_box,
                     client_area, differing_pixels, expect, extents, holds, journey, key, run,
                     screenshot, states, text_of, type_text, window_property, x_window)
from windows import AboutWindow, CalculatorWindow, copied_entry, expect_digit_of, gone

PEERS = Path(__file__).with_name("peers.py")
TEXT = "42"
BIG = 300_000  # bytes: more than the 262,144 GTK sends in one piece, so it sends INCR pieces


def visible(title):
    """The X window with that title if one shows, else None."""
    return x_window(title)


class Peer:
    """A hostile client (peers.py), running beside the program."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([sys.executable, str(PEERS), *arguments],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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

    def __init__(self, name, journey, binary, references):
        self.name = name
        self.journey = journey
        self.binary = binary
        self.references = references
        self.peers = []
        self.text = TEXT

    def peer(self, *arguments):
        started = Peer(*arguments)
        self.peers.append(started)
        return started

    def start(self, text=TEXT, address_space=None):
        """`address_space`: a limit in bytes on the program's address space (prlimit --as)."""
        limit = f" under a {address_space // 10**6} MB address space" if address_space else ""
        wrapper = None
        if address_space:
            wrapper = ["prlimit", f"--as={address_space}", "--",
                       *shlex.split(os.environ.get("NUMORA_WRAPPER", ""))]
        with self.journey.step(f"the program starts{limit} and {text[:20]!r} is typed"):
            self.program = Program(self.binary, self.journey.artifacts / f"{self.name}.log",
                                   wrapper=wrapper)
            self.journey.program = self.program
            self.program.wait_for_application()
            self.calculator = CalculatorWindow(self.program)
            type_text(text, into=self.calculator.entry)
            expect("the entry's text", lambda: text_of(self.calculator.entry), text)
            self.text = text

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


    def paste(self, size):
        """`size` bytes of '7' pasted over the whole text from another program."""
        big = "7" * size
        with ClipboardOwner(big):
            click(self.calculator.entry)
            key("ctrl+a", "ctrl+v")
            expect("the entry's length", lambda: self.calculator.entry.queryText().characterCount,
                   size, timeout=60)
        self.text = big

    def resident_kib(self, kind="VmRSS"):
        """The program's resident memory now (or another of its figures: VmPeak), in KiB."""
        status = Path(f"/proc/{self.program.process.pid}/status").read_text()
        return int(next(line.split()[1] for line in status.splitlines()
                        if line.startswith(kind + ":")))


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
    """50 MiB pasted under a 300 MB address space, a reader listening for text changes: the event
    that copies the pasted text carries less when the copy finds no room."""
    row.start(address_space=int(os.environ.get("NUMORA_PEER_PASTE_AS", 300 * 10**6)))
    with row.journey.step("50 MiB pasted: taken, and the reader told"):
        row.paste(50 << 20)
        print(f"address space at its peak: {row.resident_kib('VmPeak')} KiB", flush=True)
    with row.journey.step("the program runs on with its text"):
        row.expect_alive_and_intact()


def incr_hoarder(row):
    """A reader asks for 300,000 selected bytes 1000 times, each to a window of its own, and takes
    none of the INCR transfers it is offered: only a few are served, and memory stays."""
    row.start()
    with row.journey.step(f"{BIG} bytes pasted and selected"):
        row.paste(BIG)
        key("ctrl+a")
        time.sleep(1)
        before = row.resident_kib()
    with row.journey.step("1000 requests for PRIMARY, none read; memory within 4 MB of before"):
        hoarder = row.peer("incr-hoarder", "1000", "PRIMARY")
        check("the hoarder's end", hoarder.finish(timeout=120), 0)
        time.sleep(2)  # ended transfers are trimmed a second later
        after = row.resident_kib()
        print(f"hoarder: {hoarder.said[0]}; resident memory {before} KiB before, {after} KiB "
              "after", flush=True)
        offered, refused = (int(word.rstrip(",")) for word in hoarder.said[0].split()[2:5:2])
        check("INCR transfers offered to one reader", offered, 2)
        check("requests refused", refused, 998)
        check("the growth in KiB under 4096", after - before < 4096, True)
    with row.journey.step("the program runs on with its text; another reader is served"):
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
        run("xdotool", "mousemove", "--sync", str(x + 8), str(middle), "mousedown", "1")
        for step in range(1, 11):
            run("xdotool", "mousemove", "--sync", str(x + 8 + (left + 50 - x - 8) * step // 10),
                str(middle + (top + 50 - middle) * step // 10))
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
        frame_before = window_property(about.window, "_NET_FRAME_EXTENTS")
        # Left running: it is the display's window manager from now on, and ends with the server.
        subprocess.Popen(["openbox", "--replace", "--sm-disable"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        expect("the About window framed by the new window manager",
               lambda: window_property(about.window, "_NET_FRAME_EXTENTS"), lambda seen: (
                   seen != frame_before), wanted="frame extents set anew")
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
    "clipboard-owner-silent": owner_silent,
    "clipboard-owner-vanishes-mid-incr": owner_vanishes_mid_incr,
    "delete-flood-while-modal": delete_flood_while_modal,
    "accessible-text-hostile-calls": hostile_text_calls,
    "paste-under-memory-limit": paste_under_memory_limit,
    "incr-reader-hoards": incr_hoarder,
    "drag-delete-after-change": drag_delete_after_change,
}

# The rows in which windows are destroyed from outside: run under memcheck and the sanitizers.
DESTRUCTION_ROWS = ("about-destroyed", "about-destroyed-while-hidden", "calculator-destroyed",
                    "calculator-destroyed-under-about", "about-withdrawn")


@journey("hostile-peers", timeout=360)
def hostile_peers(binary, journey, references, announcements):
    """Every row, each on a fresh program; a failing row does not stop the others."""
    del announcements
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
        row = Row(name, journey, binary, references)
        try:
            ROWS[name](row)
        except JourneyFailed:
            failed.append(name)
        finally:
            row.stop()
    journey.failed = bool(failed)
    print(f"rows failed: {failed}" if failed else f"all {len(names)} rows passed", flush=True)
