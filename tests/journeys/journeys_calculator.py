"""The calculator and its About window as a person uses them: typing numbers, dates and words,
the check box by mouse and keyboard, the About window opened, copied from and closed.

    tests/tools/with-x.sh tests/journeys/run-journey.sh typing \
        build/NumoraXWindow tests/reference /tmp/journeys
"""

import pyatspi

from desktop import (ClipboardOwner, atom_names, atoms, check, click, click_close_box,
                     close_by_window_manager, descendants, expect, frame_origin, holds,
                     icon_sizes, journey, key, name_of, run, states, text_of, type_text,
                     window_property)
from windows import (ADDRESS, BLUE, LAYOUT, LIME, NO_COMMENT, RED, SILVER, YELLOW, AboutWindow,
                     close_program, expect_window_manager_view, gone, start)


@journey("typing", labels=("quick",))
def typing(binary, journey, references, announcements):
    """Numbers, a date, words in Latin and Cyrillic; select all and delete; paste."""
    program, calculator = start(binary, journey, references)

    with journey.step("the accessibility tree has every control with its role, text and place"):
        # The entry and the check box are read with the result: where ATK announces (2.50 on) they
        # hold it themselves, as the labels show it, if anything; before, the labels describe them.
        def description(accessible):
            read_with_result = accessible.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_CHECK_BOX)
            held = accessible.description
            return "" if read_with_result and held == f"= {NO_COMMENT}" else held

        controls = [(accessible.getRole(), name_of(accessible), description(accessible))
                    for role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_LABEL, pyatspi.ROLE_CHECK_BOX,
                                 pyatspi.ROLE_PUSH_BUTTON)
                    for accessible in descendants(calculator.frame, role)]
        check("roles, names and descriptions", sorted(controls), sorted([
            (pyatspi.ROLE_TEXT, "Текст", ""),
            (pyatspi.ROLE_LABEL, "=", ""),
            (pyatspi.ROLE_LABEL, "", "Цифра"),
            (pyatspi.ROLE_LABEL, NO_COMMENT, "Мнение"),
            (pyatspi.ROLE_CHECK_BOX, "игнорировать пробелы", ""),
            (pyatspi.ROLE_PUSH_BUTTON, "Инфо...", ""),
        ]))
        check("Edit1's place", calculator.place(calculator.entry), LAYOUT["Edit1"])
        check("Label1's place", calculator.place(calculator.equals), LAYOUT["Label1"])
        check("the check box's place", calculator.place(calculator.check_box),
              LAYOUT["IgnoreSpacesCheckBox"])
        check("the Info button's place", calculator.place(calculator.info), LAYOUT["AboutButton"])
        check("NumLabel's top left", calculator.place(calculator.digit)[:2],
              LAYOUT["NumLabel top left"])
        check("the entry is editable", "editable" in states(calculator.entry), True)

    with journey.step("the window manager's view: its place, a 16 x 16 icon, no resizing"):
        allowed = expect_window_manager_view(calculator.window, "calculator frame")
        check("can be minimised", "_NET_WM_ACTION_MINIMIZE" in allowed, True)
        check("the icons it carries", icon_sizes(calculator.window), [(16, 16)])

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
        with ClipboardOwner(pasted):
            key("ctrl+a", "ctrl+v")
            calculator.expect_shown(pasted, "4", "осторожно", YELLOW)

    close_program(journey, program, calculator)


@journey("check-box", labels=("quick",))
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


@journey("about", labels=("quick",))
def about(binary, journey, references, announcements):
    """The About window: opened by mouse and keyboard, its address copied but not changed, closed
    by its button and by its close box, while the calculator waits unchanged behind it."""
    program, calculator = start(binary, journey, references)

    with journey.step("1 2 in the calculator before the About window opens"):
        check("the About window hidden at start", gone(program, AboutWindow.TITLE), True)
        type_text("1 2", into=calculator.entry)
        calculator.expect_shown("1 2", "3", "великолепно", LIME)

    with journey.step("a click on 'Инфо...' shows the About window, a modal dialog"):
        click(calculator.info)
        about_window = AboutWindow(program)
        check("client area size", about_window.client[2:], LAYOUT["about client"])
        expect("the About window active", lambda: "active" in states(about_window.dialog), True)
        check("modal for a reader", "modal" in states(about_window.dialog), True)
        check("the calculator window active", "active" in states(calculator.frame), False)
        check("the window it stands over", window_property(about_window.window,
                                                           "WM_TRANSIENT_FOR"),
              (int(calculator.window),))
        check("modal for the window manager",
              "_NET_WM_STATE_MODAL" in atoms(about_window.window, "_NET_WM_STATE"), True)
        check("a dialog for the window manager (its first type)",
              atom_names(about_window.window, "_NET_WM_WINDOW_TYPE")[:1],
              ["_NET_WM_WINDOW_TYPE_DIALOG"])
        expect_window_manager_view(about_window.window, "about frame")
        first_contents = about_window.contents()
        check("roles, names, texts and places", first_contents, [
            (pyatspi.ROLE_ICON, "Смайлик с поднятым большим пальцем, надпись «Numora!» и "
             "карманный калькулятор", "", LAYOUT["Image1"]),
            (pyatspi.ROLE_LABEL, "Numora", "", LAYOUT["Label1 (About)"]),
            (pyatspi.ROLE_LABEL, "для Linux", "", LAYOUT["Label2 (About)"]),
            (pyatspi.ROLE_LABEL, "Эзотерический калькулятор", "", LAYOUT["Label3"]),
            (pyatspi.ROLE_LABEL, about_window.version_caption, "", LAYOUT["Label4"]),
            (pyatspi.ROLE_PUSH_BUTTON, "Замечательно!", "", LAYOUT["Button1 (About)"]),
            (pyatspi.ROLE_LABEL, "© 2026 Numora", "", LAYOUT["Label6"]),
            (pyatspi.ROLE_LABEL, AboutWindow.ADDRESS_LABEL, "", LAYOUT["Label7"]),
            (pyatspi.ROLE_TEXT, "", ADDRESS, LAYOUT["Edit1 (About)"]),
        ])
        x, _, width, _ = about_window.place(about_window.version)
        check("Label4's right edge", x + width, LAYOUT["Label4 right edge"])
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
        holds("the calculator's entry", lambda: text_of(calculator.entry), "1 2")
        calculator.expect_shown("1 2", "3", "великолепно", LIME)
        check("the address", text_of(about_window.address), ADDRESS)

    with journey.step("a close request to the calculator under it ends nothing"):
        # Were it obeyed, the program would end the About window's loop, not its own.
        close_by_window_manager(calculator.window)
        holds("the program running, the About window showing",
              lambda: (program.process.poll(), "showing" in states(about_window.dialog)),
              (None, True))
        calculator.expect_shown("1 2", "3", "великолепно", LIME)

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
            holds(f"the address after {'+'.join(keys)}", lambda: text_of(about_window.address),
                  ADDRESS, seconds=0.3)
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
        first_window = about_window.window
        about_window = AboutWindow(program)
        expect("the About window active", lambda: "active" in states(about_window.dialog), True)
        check("the same X window, hidden and shown again", about_window.window, first_window)
        check("the frame's top left corner", frame_origin(about_window.window),
              LAYOUT["about frame"])
        # Focus and selection are where the last visit left them, so only the contents compare.
        check("roles, names, texts and places", about_window.contents(), first_contents)

    with journey.step("its close box closes it too; the calculator is as it was"):
        click_close_box(about_window.window)
        expect("the About window gone", lambda: gone(program, AboutWindow.TITLE), True)
        expect("the calculator window active", lambda: "active" in states(calculator.frame), True)
        calculator.expect_shown("1 23", "6", "не утраивай", SILVER)

    close_program(journey, program, calculator)
