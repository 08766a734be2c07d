"""A blind user with a real screen reader: Orca on the journey's own D-Bus session and
accessibility bus, with a home of its own and its settings at their defaults. What it would say
is read from its debug log ("SPEECH OUTPUT" lines); no sound device is needed.

    tests/tools/with-x.sh tests/journeys/run-journey.sh screen-reader \
        build/NumoraXWindow tests/reference /tmp/reader
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from desktop import (JourneySkipped, Program, StepFailure, check, expect, hermetic, journey, key,
                     type_text)
from windows import CalculatorWindow

# What Orca says, then its voice's settings: "SPEECH OUTPUT: '3, великолепно'{...}".
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:voice=\S+)?(?:\{.*)?$")
READER_TIMEOUT = 15.0  # Orca starts in a few seconds, slower under load


class ScreenReader:
    """Orca, started as a user's session would start it, heard through its debug log.

    Orca looks for other Orcas of the same user by name as it starts: it refuses to run beside
    one, and with --replace kills it, the user's own screen reader included. So it runs in a PID
    namespace of its own, where it sees its own processes alone, and everything it starts ends
    with it. Where no namespace can be made, the journey is skipped: never beside the user's."""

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


@journey("screen-reader")
def screen_reader(binary, journey, references, announcements):
    """The digit and the verdict spoken once the user pauses: after typing, after the check box,
    after clearing; and never while the user is still typing."""
    del references, announcements
    work = tempfile.mkdtemp()
    reader = None
    try:
        hermetic(work)
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(dir=work)
        with journey.step("Orca runs and the calculator starts, the entry focused"):
            program = Program(binary, journey.artifacts / "program.log")
            journey.program = program
            program.wait_for_application()
            calculator = CalculatorWindow(program)
            reader = ScreenReader(work, journey.artifacts / "orca.log")
            calculator.expect_focus(calculator.entry, "the entry")
            reader.expect_said("the entry announced", lambda said: any("Текст" in s for s in said))

        with journey.step("typing 12: the echo of each key, then '3, великолепно'"):
            reader.mark()
            type_text("12", into=calculator.entry)
            expect("the entry's text", lambda: calculator.entry.queryText().getText(0, -1), "12")
            said = reader.expect_said("the result spoken",
                                      lambda said: spoken_after(said, "3, великолепно", ("2",)),
                                      wanted="'3, великолепно' after the echo of '2'")
            check("nothing said of a result before the last key's echo",
                  [s for s in said[:said.index("2")] if "," in s], [])

        with journey.step("the check box toggled: its state, then the result again"):
            key("Tab")
            reader.expect_said("the check box announced",
                               lambda said: any("игнорировать пробелы" in s for s in said))
            reader.mark()
            key("space")
            calculator.expect_checked(False)
            reader.expect_said("the result spoken after the toggle",
                               lambda said: "3, великолепно" in said,
                               wanted="'3, великолепно'")

        with journey.step("the entry cleared: 'нет комментария'"):
            key("shift+Tab")
            reader.expect_said("the entry announced again",
                               lambda said: any("Текст" in s for s in said))
            reader.mark()
            key("ctrl+a", "Delete")
            expect("the entry's text", lambda: calculator.entry.queryText().getText(0, -1), "")
            reader.expect_said("the empty entry's verdict spoken",
                               lambda said: "нет комментария" in said, wanted="'нет комментария'")
    finally:
        if reader is not None:
            reader.stop()
            (journey.artifacts / "spoken.txt").write_text("\n".join(reader.said()) + "\n",
                                                           encoding="utf-8")
        shutil.rmtree(work, ignore_errors=True)
    return journey
