"""The soak: many rounds of typing, clearing, check box toggles and About window cycles, with the
program's resident memory read at start, after warm-up and at the end. Not a test run by CTest: it
prints figures (benchmarks/README.md). Each round types 100 keys in five bursts, clears the entry
after each burst, toggles the check box twice and opens and closes the About window twice.

    tests/tools/with-x.sh tests/journeys/run-journey.sh soak build/NumoraXWindow tests/reference \\
        /tmp/soak                        # NUMORA_SOAK_ROUNDS=100 by default
"""

import os
import time

from desktop import check, click, close_by_window_manager, expect, journey, key, run, text_of
from windows import AboutWindow, close_program, gone, start

BURST = "0123456789 Numora 3.14"  # 22 keys


@journey("soak", test=False)
def soak(binary, journey, references, announcements):
    rounds = int(os.environ.get("NUMORA_SOAK_ROUNDS", "100"))
    warm_up = max(rounds // 6, 1)
    program, calculator = start(binary, journey, references)
    counts = {"keys": 0, "clears": 0, "toggles": 0, "about": 0}

    def one_round():
        click(calculator.entry)
        for _ in range(5):
            run("xdotool", "type", "--delay", "0", BURST)
            expect("the burst typed", lambda: text_of(calculator.entry), BURST)
            key("ctrl+a", "BackSpace")
            expect("the entry cleared", lambda: text_of(calculator.entry), "")
            counts["keys"] += len(BURST)
            counts["clears"] += 1
        for checked in (False, True):
            click(calculator.check_box)
            calculator.expect_checked(checked)
            counts["toggles"] += 1
        for _ in range(2):
            click(calculator.info)
            close_by_window_manager(AboutWindow(program).window)
            expect("the About window closed", lambda: gone(program, AboutWindow.TITLE), True)
            counts["about"] += 1

    with journey.step(f"{rounds} rounds, {warm_up} of them warm-up"):
        start_kib = program.memory_kib()
        for _ in range(warm_up):
            one_round()
        warm_kib = program.memory_kib()
        started = time.monotonic()
        for _ in range(rounds - warm_up):
            one_round()
        end_kib = program.memory_kib()
        elapsed = time.monotonic() - started
        print(f"  keys: {counts['keys']}, clears: {counts['clears']}, check box toggles: "
              f"{counts['toggles']}, About open/close cycles: {counts['about']}")
        print(f"  RSS start: {start_kib} KiB, after warm-up: {warm_kib} KiB, end: {end_kib} KiB")
        print(f"  end / after warm-up: {end_kib / warm_kib:.3f} ({end_kib - warm_kib:+d} KiB over "
              f"{elapsed:.0f} s); after warm-up / start: {warm_kib / start_kib:.3f}")
        check("the program still running", program.process.poll(), None)

    close_program(journey, program, calculator)
