"""A blind user with a real screen reader: Orca on the journey's own D-Bus session and
accessibility bus, with a home of its own and its settings at their defaults. What it would say
is read from its debug log ("SPEECH OUTPUT" lines); no sound device is needed. And a low-vision
user's magnifier following the caret, with the tools written for GTK 2 programs that look the
entry up.

    tests/tools/with-x.sh tests/journeys/run-journey.sh screen-reader \
        build/NumoraXWindow tests/reference /tmp/reader
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pyatspi

from desktop import (JourneySkipped, Picture, Program, StepFailure, check, descendants, expect,
                     extents, hermetic, journey, key, name_of, near, pump, screenshot, states,
                     text_of, type_text)
from windows import NAVY_PIXEL, CalculatorWindow, start

# What Orca says, then its voice's settings: "SPEECH OUTPUT: '3, великолепно'{...}".
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:voice=\S+)?(?:\{.*)?$")
READER_TIMEOUT = 15.0  # Orca starts in a few seconds, slower under load


class ScreenReader:
    """Orca, started as a user's session would start it, heard through its debug log.

    Orca looks for other Orcas of the same user by name as it starts: it refuses to run beside
    one, and when told to take over stops it, the user's own screen reader included. So it runs
    in a PID namespace of its own, where it sees its own processes alone, and everything it
    starts ends with it. Where no namespace can be made, the journey is skipped: never beside the user's."""

    ORCA = Path("/usr/bin/orca")

    def __init__(self, work, log):
        namespace = self.namespace()
        self.log = Path(log)
        # A log left by an earlier run would be read as this one's until Orca replaces it.
        self.log.unlink(missing_ok=True)
        self.process = subprocess.Popen(
            [*namespace, "/usr/bin/python3", str(Path(__file__).with_name("orca_logging.py")),
             str(self.log)],
            stdout=open(Path(work) / "orca.out", "w", encoding="utf-8"),
            stderr=subprocess.STDOUT)
        self.heard_until = 0
        # Orca says so once it is ready to listen.
        self.expect_said("Orca ready", lambda said: any("Screen reader on" in s for s in said))

    @classmethod
    def namespace(cls):
        """The command that starts Orca in a PID namespace of its own (with /proc showing it
        alone), its first process the namespace's; or JourneySkipped, saying why there is none."""
        if not cls.ORCA.exists():
            raise JourneySkipped(f"no screen reader: {cls.ORCA} is missing (tools/setup.sh test "
                                 "installs it)")
        if shutil.which("unshare") is None:
            raise JourneySkipped("no unshare (util-linux) to give Orca a PID namespace of its own")
        # --kill-child: Orca and all it started end if the journey does.
        command = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
        if os.geteuid() != 0:
            command[1:1] = ["--map-current-user"]  # a user namespace lets others make one
        probe = subprocess.run([*command, "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            reason = (probe.stderr.strip().splitlines() or [f"status {probe.returncode}"])[-1]
            raise JourneySkipped(f"no PID namespace of its own for Orca ({reason}); beside the "
                                 "user's own Orca it would kill or be refused by it")
        return command

    def said(self):
        """Everything Orca has said, in order."""
        if not self.log.exists():
            return []
        lines = self.log.read_text(encoding="utf-8", errors="replace").splitlines()
        return [m.group(1).strip() for m in map(SPOKEN.search, lines) if m]

    def mark(self):
        """From now on, `since` returns only what is said after this moment."""
        self.heard_until = len(self.said())

    def since(self):
        return self.said()[self.heard_until:]

    def expect_said(self, what, satisfied, wanted=None):
        if self.process.poll() is not None:
            raise StepFailure(f"{what}: Orca ended with status {self.process.returncode}")
        return expect(what, self.since, satisfied,
                      timeout=READER_TIMEOUT, wanted=wanted)

    def stop(self):
        """Orca asked to end, as a session ends it; then its namespace taken down whole."""
        if self.process.poll() is None:
            # unshare itself ignores SIGTERM and waits: the request goes to its one child, the
            # namespace's first process, which is Orca.
            children = Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children")
            try:
                for child in children.read_text().split():
                    os.kill(int(child), signal.SIGTERM)
            except (OSError, ValueError):
                pass  # gone meanwhile
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()  # and with it, through --kill-child, the namespace
                self.process.wait()


def spoken_after(said, text, after):
    """True once `text` is said after the last of `after` (the echo of the last key)."""
    if text not in said:
        return False
    last = max((i for i, s in enumerate(said) if s in after), default=-1)
    return text in said[last + 1:]


# A result is told as the labels show it, with its "=": "= 3, великолепно" when announced,
# "= 3 великолепно" when read from the labels with a control; a bare digit is a key's echo.
RESULT = re.compile(r"= (\d)")


def told(said):
    """The digits told as results, in order."""
    return [found.group(1) for s in said for found in RESULT.finditer(s)]


def shown_result(calculator):
    """The digit and the verdict the labels show now, as a reader is told them."""
    digit = text_of(calculator.digit).strip()
    verdict = text_of(calculator.verdict)
    return digit, (f"= {digit}, {verdict}" if verdict else f"= {digit}")


def read_with(said, name, digit):
    """True if a reading of the control `name` told the result `digit`: Orca says a control's
    description as an utterance of its own, right after the control and, for a text such as the
    entry, after its contents ("Текст text.", "1 selected.", "= 1")."""
    return any(name in s and any(f"= {digit}" in t for t in said[i:i + 3])
               for i, s in enumerate(said))


# The controls read with the result, and the result as read with them: from their own description
# ("= 3, великолепно", "нет комментария") or from the labels ("= 3 великолепно",
# "= нет комментария").
CONTROLS = ("Текст", "игнорировать пробелы")
READ_RESULT = re.compile(r"(?:^|\. )(=.*|нет комментария.*)$")


def results_read(said):
    """The result read with each reading of the entry or the check box that has one, as its words
    in any order: a reading says the control, its text or state, then its description, in the
    same utterance or one of the next two."""
    for i, s in enumerate(said):
        if not any(name in s for name in CONTROLS):
            continue
        for t in [s.split(next(n for n in CONTROLS if n in s), 1)[1], *said[i + 1:i + 3]]:
            found = READ_RESULT.search(t)
            if found:
                yield words(found.group(1))
                break
            if t is not s and any(name in t for name in CONTROLS):
                break  # the next reading's


def words(result):
    return frozenset(w.strip(",.") for w in result.split()) - {"", "="}


def check_current(calculator, said, what):
    """Every result read with the entry or the check box in `said` is the one the labels show: a
    reader's reading of a control never says an old result."""
    digit, verdict = text_of(calculator.digit).strip(), text_of(calculator.verdict)
    current = words(f"{digit} {verdict}")
    check(f"{what}: results read with the entry or the check box that are not the current "
          f"{' '.join(sorted(current))!r}",
          [" ".join(sorted(r)) for r in results_read(said) if r != current], [])
    return said


def settled(reader, quiet=2.0):
    """What Orca has said since the mark, once it has said nothing new for `quiet` seconds: the
    pause before a result is 0.6 s."""
    end = time.monotonic() + READER_TIMEOUT
    heard = len(reader.said())
    while True:
        time.sleep(quiet)
        now = len(reader.said())
        if now == heard or time.monotonic() > end:
            return reader.since()
        heard = now


def back_to_entry(reader, calculator, *keys):
    reader.mark()
    key(*keys)
    calculator.expect_focus(calculator.entry, "the entry")
    reader.expect_said("the entry read", lambda said: any("Текст" in s for s in said))
    check_current(calculator, settled(reader), "back in the entry")


@journey("screen-reader", timeout=300)
def screen_reader(binary, journey, references, announcements):
    """The result, "= digit, verdict" as the labels show it, spoken once the user pauses: after
    typing, after the check box, after clearing; never while the user is still typing, never an
    old one, once for each change wherever the focus went meanwhile (another control, the About
    window), and with the control on arrival and on where-am-I."""
    del references, announcements
    work = tempfile.mkdtemp()
    reader = None
    steps = []  # each step's title and how much Orca had said as it began: spoken.txt's sections

    def heard(where):
        """What Orca said since the mark, once it is quiet, every result read with a control the
        current one."""
        return check_current(calculator, settled(reader), where)

    @contextlib.contextmanager
    def step(title):
        steps.append((title, len(reader.said()) if reader is not None else 0))
        with journey.step(title):
            yield

    try:
        hermetic(work)
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(dir=work)
        with step("Orca runs and the calculator starts, the entry focused"):
            program = Program(binary, journey.artifacts / "program.log")
            journey.program = program
            program.wait_for_application()
            calculator = CalculatorWindow(program)
            reader = ScreenReader(work, journey.artifacts / "orca.log")
            calculator.expect_focus(calculator.entry, "the entry")
            reader.expect_said("the entry announced", lambda said: any("Текст" in s for s in said))

        with step("typing 12: the echo of each key, then '= 3, великолепно'"):
            reader.mark()
            type_text("12", into=calculator.entry)
            expect("the entry's text", lambda: calculator.entry.queryText().getText(0, -1), "12")
            said = reader.expect_said("the result spoken",
                                      lambda said: spoken_after(said, "= 3, великолепно", ("2",)),
                                      wanted="'= 3, великолепно' after the echo of '2'")
            check("nothing said of a result before the last key's echo",
                  told(said[:said.index("2")]), [])

        with step("the check box toggled: its state, then the result again"):
            key("Tab")
            reader.expect_said("the check box announced",
                               lambda said: any("игнорировать пробелы" in s for s in said))
            heard("the check box")
            reader.mark()
            key("space")
            calculator.expect_checked(False)
            reader.expect_said("the result spoken after the toggle",
                               lambda said: "= 3, великолепно" in said,
                               wanted="'= 3, великолепно'")

        with step("the entry cleared: 'нет комментария'"):
            back_to_entry(reader, calculator, "shift+Tab")
            reader.mark()
            key("ctrl+a", "Delete")
            expect("the entry's text", lambda: calculator.entry.queryText().getText(0, -1), "")
            reader.expect_said("the empty entry's verdict spoken",
                               lambda said: "нет комментария" in said, wanted="'нет комментария'")

        with step("the check box told a result; back in the entry a key, and Tab 300 ms "
                  "later: the check box read with the new result, once, never the old"):
            type_text("3", into=calculator.entry)
            reader.expect_said("'= 3, великолепно' in the entry",
                               lambda said: "= 3, великолепно" in said)
            key("Tab", "space")
            calculator.expect_checked(True)
            reader.expect_said("'= 3, великолепно' on the check box",
                               lambda said: said.count("= 3, великолепно") == 2)
            back_to_entry(reader, calculator, "shift+Tab")
            reader.mark()
            type_text("4")
            time.sleep(0.3)
            key("Tab")
            # Coming back by the keyboard selected the text: the key replaced it.
            expect("the entry's text", lambda: text_of(calculator.entry), "4")
            said = heard("the check box after the key")
            digit, _ = shown_result(calculator)
            check("the check box read", any("игнорировать пробелы" in s for s in said), True)
            check("results told since the key", told(said), [digit])

        with step("a key, then Info and Return within 300 ms: nothing in the About window; "
                  "after Escape the new result once; then with the entry, and where-am-I "
                  "on the entry and on the check box tells it"):
            back_to_entry(reader, calculator, "shift+Tab")
            reader.mark()
            type_text("1")
            key("Tab", "Tab", "Return")
            reader.expect_said("the About window read",
                               lambda said: any("О программе" in s for s in said))
            expect("the entry's text", lambda: text_of(calculator.entry), "1")
            digit, result = shown_result(calculator)
            check("results told before the About window, if any, are the new one",
                  set(told(heard("on the way to the About window"))) - {digit}, set())
            reader.mark()
            check("results told in the About window", told(heard("in the About window")), [])
            key("Escape")
            calculator.expect_focus(calculator.info, "the Info button")
            said = heard("back from the About window")
            check("results told back in the calculator", told(said), [digit])
            check("how it is told", result in said, True)
            key("shift+Tab", "shift+Tab")
            calculator.expect_focus(calculator.entry, "the entry")
            said = heard("back in the entry")
            check("the entry read with the result", read_with(said, "Текст", digit), True)
            for control, name, back in ((calculator.entry, "Текст", None),
                                        (calculator.check_box, "игнорировать пробелы", "Tab")):
                if back:
                    key(back)
                    calculator.expect_focus(control, name)
                    heard("on the check box")
                reader.mark()
                key("KP_Enter")
                reader.expect_said(f"where-am-I on {name}",
                                   lambda said, name=name: read_with(said, name, digit),
                                   wanted=f"{name!r} with '= {digit}'")
                check(f"results told by where-am-I on {name}", set(told(heard("where-am-I"))),
                      {digit})

        with step("a result of 1, 5 or 8 after a typed digit: told with its '=', never "
                  "as a bare digit like the key's echo"):
            back_to_entry(reader, calculator, "shift+Tab")
            for typed in "158":
                key("ctrl+a", "Delete")
                reader.expect_said("the empty entry's verdict", lambda said: "нет комментария"
                                   in said)
                settled(reader)
                reader.mark()
                type_text(typed, into=calculator.entry)
                said = reader.expect_said(f"the result of {typed!r}",
                                          lambda said, d=typed: spoken_after(said, f"= {d}", (d,)),
                                          wanted=f"'= {typed}' after the echo of {typed!r}")
                digit, result = shown_result(calculator)
                check("the labels' result", (digit, result), (typed, f"= {typed}"))
                check(f"bare digits said after typing {typed!r}",
                      [s for s in said if s.isdigit()], [typed])

        with step("focus moving while a result is due: a Tab storm, the About window "
                  "opened and closed within the pause; only the current result is told"):
            reader.mark()
            type_text("2", into=calculator.entry)
            key(*["Tab"] * 7)
            calculator.expect_focus(calculator.check_box, "the check box")
            said = heard("through the storm")
            digit, _ = shown_result(calculator)
            check("results told through the storm", set(told(said)), {digit})
            check("the last thing told of a result is the current", told(said)[-1:], [digit])
            back_to_entry(reader, calculator, "shift+Tab")
            reader.mark()
            type_text("4", into=calculator.entry)
            key("Tab", "Tab", "Return")
            expect("the About window shown", lambda: any(
                "О программе" in s for s in reader.since()), True, timeout=3)
            key("Escape")
            calculator.expect_focus(calculator.info, "the Info button")
            said = heard("after the About window")
            digit, _ = shown_result(calculator)
            check("results told", set(told(said)), {digit})
            check("the last thing told of a result is the current", told(said)[-1:], [digit])
    finally:
        if reader is not None:
            reader.stop()
            said = reader.said()
            ends = [began for _, began in steps[1:]] + [len(said)]
            sections = [[f"## {title}", *said[began:end]]
                        for (title, began), end in zip(steps, ends)]
            (journey.artifacts / "spoken.txt").write_text(
                "\n".join(line for section in sections for line in section) + "\n",
                encoding="utf-8")
        shutil.rmtree(work, ignore_errors=True)
    return journey


class CaretFollower:
    """What a magnifier in follow-focus mode reads: at every caret move, the box of the character
    at the caret (the end's box, once the caret is after the last character), read as the event
    comes in, in both coordinate types."""

    def __init__(self, entry):
        self.entry = entry
        self.boxes = []  # (offset, screen box, window box)
        pyatspi.Registry.registerEventListener(self._on_event, "object:text-caret-moved")

    def _on_event(self, event):
        if event.source != self.entry:
            return
        text = self.entry.queryText()
        self.boxes.append((event.detail1,
                           tuple(text.getCharacterExtents(event.detail1, pyatspi.DESKTOP_COORDS)),
                           tuple(text.getCharacterExtents(event.detail1, pyatspi.WINDOW_COORDS))))

    def stop(self):
        pyatspi.Registry.deregisterEventListener(self._on_event, "object:text-caret-moved")

    def settled(self, caret):
        """The boxes read since the last call, once the caret has come to `caret` and every event
        of the keys is in."""
        def last_heard():
            pump(0.2)
            return [offset for offset, _, _ in self.boxes[-1:]]

        expect("the caret", lambda: self.entry.queryText().caretOffset, caret)
        expect("the caret's move heard", last_heard, [caret])
        boxes, self.boxes = self.boxes, []
        return boxes


def drawn_caret_x(journey, entry, box, name):
    """The column of the caret drawn in the entry, from a screenshot: after the text's last glyph
    nothing but the caret stands out of the navy, so it is the rightmost column, in the caret's
    rows, that does (inside the frame)."""
    ex, ey, ew, eh = extents(entry)
    picture = Picture(screenshot(journey.artifacts / f"{name}.png", (ex, ey, ew, eh)))
    _, y, _, height = box
    marked = [x for x in range(2, ew - 2)
              if any(not near(p, NAVY_PIXEL, 24) for p in picture.pixels((x, y - ey, 1, height)))]
    return ex + marked[-1] if marked else None


@journey("magnifier", timeout=180)
def magnifier(binary, journey, references, announcements):
    """The entry as tools written for GTK 2 programs meet it: looked up as a test tool looks for a
    GtkEntry (a single-line text with the name, dogtail's `textentry`), and followed by a
    magnifier reading the caret's box at every move while typing scrolls the text: every box has
    the line's height, and the one at the end, no width, stands on the caret drawn, in both
    coordinate types."""
    del announcements
    program, calculator = start(binary, journey, references)
    entry = calculator.entry
    follower = None
    try:
        with journey.step("the entry found as a GtkEntry is: one single-line, editable text "
                          "named 'Текст'"):
            texts = [a for a in descendants(calculator.frame, pyatspi.ROLE_TEXT)
                     if name_of(a) == "Текст"]
            check("single-line texts named 'Текст'", texts, [entry])
            wanted = {"single line", "editable", "focusable", "focused"}
            check("its states", wanted - states(entry), set())

        with journey.step("typing 60 characters in bursts, the entry scrolling; then Home and "
                          "End: at every move a box at the caret, at the end on the caret drawn"):
            follower = CaretFollower(entry)
            ex, ey, ew, eh = extents(entry)
            frame_x, frame_y, _, _ = entry.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            typed = ""
            moves = [(f"burst {n}", None, "Numora 123") for n in range(1, 7)]
            moves += [("Home", "Home", None), ("End", "End", None)]
            for name, keys, burst in moves:
                if burst:
                    type_text(burst)
                    typed += burst
                else:
                    key(keys)
                caret = 0 if keys == "Home" else len(typed)
                boxes = follower.settled(caret)
                for offset, screen, window in boxes:
                    if screen[3] <= 0 or screen[1] < ey or screen[1] + screen[3] > ey + eh:
                        raise StepFailure(f"{name}: the box at {offset} is {screen}, not in the "
                                          f"entry's line {(ex, ey, ew, eh)}")
                    check(f"{name}: the box at {offset} in window coordinates",
                          (screen[0] - window[0], screen[1] - window[1]),
                          (ex - frame_x, ey - frame_y))
                offset, box, _ = boxes[-1]
                if offset < len(typed):
                    continue  # on a character: its box has the glyph's width, the caret at its edge
                check(f"{name}: the end's box has no width", box[2], 0)
                check(f"{name}: the end's box is inside the entry", ex < box[0] < ex + ew, True)
                check(f"{name}: the end's box on the caret drawn",
                      drawn_caret_x(journey, entry, box, f"caret-{name.replace(' ', '-')}"),
                      box[0])
            check("the text typed", text_of(entry), typed)
    finally:
        if follower is not None:
            follower.stop()
    return journey
