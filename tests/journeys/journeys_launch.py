"""Started from a launcher, as a menu or a dock starts it: the desktop entry asks for launch
feedback (StartupNotify=true), so the launcher shows a busy pointer or a spinning icon until the
program says it is up. Here the launcher is the journey: it reads the entry, starts the program
with a startup id of its own, and listens on the root window for the program's "remove" message
(the freedesktop.org startup notification protocol). A program that never sends it leaves the
launcher spinning until its own timeout, on every start.

    tests/tools/with-x.sh tests/journeys/run-journey.sh launched \
        build/NumoraXWindow tests/reference /tmp/launched
"""

import re
import time
from pathlib import Path

import Xlib.display
import Xlib.X
from gi.repository import GLib

from desktop import SCALE, TIMEOUT, Program, StepFailure, check, journey, window_property
from windows import CalculatorWindow, close_program

DESKTOP_ENTRY = Path(__file__).resolve().parents[2] / "data" / "numora.desktop"
STARTUP_ID = "journey-launcher-4242_TIME0"


class StartupMessages:
    """The startup notification messages sent to the root window: each is a client message of
    20-byte pieces, the first _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, ended by a NUL."""

    def __init__(self):
        self.display = Xlib.display.Display()
        self.begin = self.display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self.more = self.display.intern_atom("_NET_STARTUP_INFO")
        # Sent with PropertyChangeMask, to whoever selects it on the root.
        self.display.screen().root.change_attributes(event_mask=Xlib.X.PropertyChangeMask)
        self.display.sync()
        self.partial = {}  # sender window -> bytes so far
        self.messages = []

    def read(self):
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type != Xlib.X.ClientMessage or event.client_type not in (self.begin,
                                                                               self.more):
                continue
            if event.client_type == self.begin:
                self.partial[event.window.id] = b""
            elif event.window.id not in self.partial:
                continue  # the rest of a message whose beginning came before we listened
            piece = bytes(event.data[1])
            sofar = self.partial[event.window.id] + piece.split(b"\0", 1)[0]
            if b"\0" in piece:
                del self.partial[event.window.id]
                self.messages.append(parse(sofar.decode("utf-8", "replace")))
            else:
                self.partial[event.window.id] = sofar
        return self.messages


def parse(message):
    """'remove: ID=x NAME="a b"' -> ("remove", {"ID": "x", "NAME": "a b"})."""
    kind, _, rest = message.partition(":")
    pairs = re.findall(r'([A-Z_]+)=("(?:[^"\\]|\\.)*"|\S+)', rest)
    return kind, {key: value.strip('"') for key, value in pairs}


@journey("launched", timeout=120, labels=("quick",))
def launched(binary, journey, references, announcements):
    with journey.step("the desktop entry asks for launch feedback"):
        entry = GLib.KeyFile()
        entry.load_from_file(str(DESKTOP_ENTRY), GLib.KeyFileFlags.NONE)
        check("StartupNotify", entry.get_boolean("Desktop Entry", "StartupNotify"), True)

    with journey.step("started with the launcher's startup id, the program ends the feedback "
                      "once its window shows, once, for that id"):
        listener = StartupMessages()
        program = Program(binary, journey.artifacts / "program.log",
                          environment={"DESKTOP_STARTUP_ID": STARTUP_ID})
        journey.program = program
        program.wait_for_application()
        calculator = CalculatorWindow(program)
        end = time.monotonic() + TIMEOUT * SCALE
        while not listener.read() and time.monotonic() < end:
            time.sleep(0.05)
        time.sleep(0.5)  # a second message, should one follow, has come by now
        check("the startup messages sent", listener.read(), [("remove", {"ID": STARTUP_ID})])

    with journey.step("the window manager is told the startup id (it decides focus by it)"):
        leader = window_property(calculator.window, "WM_CLIENT_LEADER")
        if not leader:
            raise StepFailure("the calculator window names no client leader")
        check("_NET_STARTUP_ID of the client leader",
              window_property(leader[0], "_NET_STARTUP_ID"), (STARTUP_ID.encode(),))

    close_program(journey, program, calculator)
