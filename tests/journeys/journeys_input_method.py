"""The entry with an input method of the desktop's, fcitx5 with pinyin through its GTK 2 module:
composing, and the input method's daemon killed in the middle of it. The module then answers from
a context of its own and says nothing of the preedit it dropped; the entry must not go on drawing
it (the toolkit's entry asks its context at every layout).
"""

import os
import signal
import subprocess

import pyatspi

from desktop import (JourneySkipped, Picture, Program, check, click, expect, extents, journey,
                     settled_screenshot, text_of, type_text)
from windows import RED, CalculatorWindow

PROFILE = """[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
"""


def start_fcitx5(work):
    """fcitx5 on the journey's session bus, pinyin on for every new input context, with its
    configuration in the journey's own home."""
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "fcitx5")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "profile"), "w", encoding="utf-8") as profile:
        profile.write(PROFILE)
    with open(os.path.join(config, "config"), "w", encoding="utf-8") as behaviour:
        behaviour.write("[Behavior]\nActiveByDefault=True\n")
    log_path = work / "fcitx5.log"
    log = open(log_path, "w", encoding="utf-8")
    daemon = subprocess.Popen(
        ["fcitx5", "--disable=all", "--enable=pinyin,dbus,dbusfrontend,xcb,keyboard,punctuation"],
        stdout=log, stderr=subprocess.STDOUT)
    expect("fcitx5 ready with pinyin",
           lambda: "Loaded addon pinyin" in log_path.read_text(encoding="utf-8", errors="replace")
           or daemon.poll() is not None, True, timeout=30)
    if daemon.poll() is not None:
        raise JourneySkipped(f"fcitx5 does not run here: {log_path.read_text()[-300:]}")
    return daemon


def blank_after_text(journey, entry, name):
    """Whether the entry shows nothing past its last character (the caret's few pixels aside), as
    the pixels at its inner right end, in a settled screenshot."""
    x, y, width, height = extents(entry)
    text = entry.queryText()
    cx, _, cw, _ = text.getCharacterExtents(text.characterCount - 1, pyatspi.DESKTOP_COORDS)
    shot = Picture(settled_screenshot(journey.artifacts / f"{name}.png", (x, y, width, height)))
    background = next(shot.pixels((width - 6, height // 2, 1, 1)))
    after = (cx + cw - x + 4, 4, width - (cx + cw - x + 4) - 6, height - 8)
    inked = [pixel for pixel in shot.pixels(after)
             if any(abs(a - b) > 24 for a, b in zip(pixel, background))]
    return not inked


@journey("input-method", tools=("fcitx5",))
def input_method(binary, journey, references, announcements):
    daemon = None
    try:
        with journey.step("fcitx5 starts; the program starts with its GTK 2 module"):
            daemon = start_fcitx5(journey.artifacts)
            journey.program = Program(binary, journey.artifacts / "program.log",
                                      environment={"GTK_IM_MODULE": "fcitx"})
            journey.program.wait_for_application()
            calculator = CalculatorWindow(journey.program)
            entry = calculator.entry

        with journey.step("'42' typed, then 'nihao': pinyin's preedit drawn after the text"):
            click(entry)
            type_text("42")
            expect("the entry's text", lambda: text_of(entry), "42")
            type_text("nihao")
            expect("the preedit drawn past '42'",
                   lambda: blank_after_text(journey, entry, "preedit"), False)
            check("the entry's text while composing", text_of(entry), "42")

        with journey.step("fcitx5 killed while composing; '12' typed: no preedit drawn any more"):
            daemon.send_signal(signal.SIGKILL)
            daemon.wait()
            type_text("12")
            expect("the entry's text", lambda: text_of(entry), "4212")
            expect("nothing drawn past '4212'",
                   lambda: blank_after_text(journey, entry, "after-kill"), True)
            calculator.expect_shown("4212", "9", "опасно", RED)
    finally:
        if daemon is not None and daemon.poll() is None:
            daemon.kill()
            daemon.wait()
