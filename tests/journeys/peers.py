#!/usr/bin/python3
"""Hostile X clients: other programs on the same display that misbehave towards Numora. Each is
a small python3-xlib client run as a process of its own (its own connection, as a real program
has), driven from journeys_hostile_peers.py. A long-running peer prints "ready" once it is in place; each
prints what it saw on the way, one line at a time, and exits 0 when it did what it is for.

Usage: peers.py PEER [ARGS...]; see PEERS at the end.
"""

import hashlib
import os
import select
import sys
import time

from Xlib import X, Xatom, Xutil, display
from Xlib.protocol import event

# Seconds a peer waits for the program's answer, stretched as the journeys' own waits are for a
# program that runs that many times slower (NUMORA_TIMEOUT_SCALE).
TIMEOUT = 10.0 * float(os.environ.get("NUMORA_TIMEOUT_SCALE") or 1)
CHUNK = 64 * 1024


class PeerError(Exception):
    pass


def say(line):
    print(line, flush=True)


def next_event(connection, accept, timeout=TIMEOUT):
    """The next event `accept` takes, skipping the others; PeerError when none comes in time."""
    end = time.monotonic() + timeout
    while True:
        while connection.pending_events():
            received = connection.next_event()
            if accept(received):
                return received
        left = end - time.monotonic()
        if left <= 0:
            raise PeerError("no awaited event came")
        select.select([connection.fileno()], [], [], min(left, 0.1))
        connection.display.pending_events()  # reads what arrived on the socket


def new_window(connection, events=X.PropertyChangeMask):
    return connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                  event_mask=events)


def own(connection, window, selection):
    window.set_selection_owner(selection, X.CurrentTime)
    connection.sync()
    if connection.get_selection_owner(selection) != window:
        raise PeerError("could not take the selection")


def send_selection_notify(request, property_atom):
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection,
        target=request.target, property=property_atom), event_mask=0)


def client_message(connection, window, kind, data):
    window.send_event(event.ClientMessage(window=window, client_type=kind,
                                          data=(32, (data + [0] * 5)[:5])), event_mask=0)
    connection.flush()


# ---- Readers of our selections


def incr_reader_vanishes(selection="CLIPBOARD"):
    """Asks for the selection as text; when the owner starts an INCR transfer, takes the transfer
    up (deletes the INCR property, so the owner writes the first piece) and destroys its window at
    once, as a reader killed mid-transfer does."""
    connection = display.Display()
    window = new_window(connection)
    target = connection.intern_atom("UTF8_STRING")
    into = connection.intern_atom("NUMORA_PEER")
    window.convert_selection(connection.intern_atom(selection), target, into, X.CurrentTime)
    connection.flush()
    notify = next_event(connection, lambda e: e.type == X.SelectionNotify)
    if notify.property == X.NONE:
        raise PeerError("the owner refused the selection")
    reply = window.get_property(into, X.AnyPropertyType, 0, 1)
    if reply is None or reply.property_type != connection.intern_atom("INCR"):
        raise PeerError("the owner answered without INCR")
    say(f"INCR offered for {reply.value[0]} bytes")
    window.delete_property(into)
    window.destroy()
    connection.close()
    say("vanished")


def incr_hoarder(count="1000", selection="PRIMARY", target="UTF8_STRING"):
    """Asks for the selection as `target` `count` times, each into a window of its own, and takes
    none of what it is offered: every INCR property stays, as if each transfer were about to be
    read. Prints how many answers offered INCR, how many were refused, how many came whole, and
    how many had not come once none had come for three seconds (those wait their turn); then
    waits for one of those to be served."""
    connection = display.Display()
    target = connection.intern_atom(target)
    into = connection.intern_atom("NUMORA_PEER")
    incr = connection.intern_atom("INCR")
    windows = {}
    for _ in range(int(count)):
        window = new_window(connection, events=0)
        window.convert_selection(connection.intern_atom(selection), target, into, X.CurrentTime)
        windows[window.id] = window
    connection.flush()
    offered = refused = whole = 0
    for _ in range(int(count)):
        try:
            notify = next_event(connection, lambda e: e.type == X.SelectionNotify, timeout=3)
        except PeerError:
            break
        if notify.property == X.NONE:
            refused += 1
            continue
        reply = windows[notify.requestor.id].get_property(into, X.AnyPropertyType, 0, 1)
        if reply is not None and reply.property_type == incr:
            offered += 1
        else:
            whole += 1
    waiting = int(count) - offered - refused - whole
    say(f"INCR offered {offered}, refused {refused}, whole {whole}, waiting {waiting}")
    # The owner gives up on the transfers left unread, and the waiting requests get their turn.
    for _ in range(waiting):
        try:
            notify = next_event(connection, lambda e: e.type == X.SelectionNotify, timeout=45)
        except PeerError:
            break
        if notify.property != X.NONE:
            say("a waiting request served")
            break
    connection.close()


def read_targets(connection, window, selection, targets, on_piece=lambda: None):
    """Asks for every target of `selection` at once, each into a property of its own, and reads
    the answers as they come, INCR transfers piece by piece. Returns {target: bytes or None for a
    refusal}. `on_piece` runs after each INCR piece is taken."""
    atom = connection.intern_atom
    incr = atom("INCR")
    properties = {atom(f"NUMORA_PEER_{i}"): name for i, name in enumerate(targets)}
    by_target = {atom(name): name for name in targets}
    for property_atom, name in properties.items():
        window.convert_selection(atom(selection), atom(name), property_atom, X.CurrentTime)
    connection.flush()
    results, pieces = {}, {}
    while len(results) < len(targets):
        try:
            received = next_event(connection, lambda e: e.type == X.SelectionNotify or (
                e.type == X.PropertyNotify and e.state == X.PropertyNewValue and
                e.atom in pieces), timeout=6 * TIMEOUT)
        except PeerError:
            say("unanswered: " + " ".join(name for name in targets if name not in results))
            raise
        if received.type == X.SelectionNotify:
            if received.property == X.NONE:
                results[by_target[received.target]] = None
                continue
            reply = window.get_property(received.property, X.AnyPropertyType, 0, 1 << 24)
            window.delete_property(received.property)
            connection.flush()
            if reply is not None and reply.property_type == incr:
                pieces[received.property] = []
            else:
                results[properties[received.property]] = bytes(reply.value) if reply else b""
            continue
        reply = window.get_property(received.atom, X.AnyPropertyType, 0, 1 << 24)
        window.delete_property(received.atom)
        connection.flush()
        data = bytes(reply.value) if reply is not None else b""
        if data:
            pieces[received.atom].append(data)
            on_piece()
        else:
            results[properties[received.atom]] = b"".join(pieces.pop(received.atom))
    return results


def say_read(results):
    for name, data in results.items():
        if data is None:
            say(f"{name} refused")
        else:
            say(f"{name} {len(data)} {hashlib.sha256(data).hexdigest()}")


def parallel_reader(selection, *targets):
    """Asks for all `targets` of `selection` at once, from one window, and reads them all: prints
    the size and SHA-256 of each answer, or that it was refused."""
    connection = display.Display()
    say_read(read_targets(connection, new_window(connection), selection, targets))


def stalled_reader(target="text/plain", seconds="35"):
    """Asks for CLIPBOARD as `target`, takes the INCR transfer up and then reads nothing for
    `seconds`; then deletes what it was given and prints whether another piece still comes (the
    owner has given up on it if none does)."""
    connection = display.Display()
    window = new_window(connection)
    atom = connection.intern_atom
    into = atom("NUMORA_PEER")
    window.convert_selection(atom("CLIPBOARD"), atom(target), into, X.CurrentTime)
    connection.flush()
    notify = next_event(connection, lambda e: e.type == X.SelectionNotify)
    reply = window.get_property(into, X.AnyPropertyType, 0, 1)
    if notify.property == X.NONE or reply is None or reply.property_type != atom("INCR"):
        raise PeerError("the owner answered without INCR")
    window.delete_property(into)
    connection.flush()
    next_event(connection, lambda e: e.type == X.PropertyNotify and e.atom == into and
               e.state == X.PropertyNewValue)
    say("first piece offered, left unread")
    time.sleep(float(seconds))
    while connection.pending_events():
        connection.next_event()
    window.delete_property(into)
    connection.flush()
    try:
        next_event(connection, lambda e: e.type == X.PropertyNotify and e.atom == into and
                   e.state == X.PropertyNewValue, timeout=3)
        say("another piece came")
    except PeerError:
        say("dropped")


# ---- Owners of selections


def serve(connection, window, answer, ready="ready"):
    """Answers selection requests with `answer(request)` until the selection is taken away."""
    say(ready)
    while True:
        received = next_event(connection, lambda e: e.type in (
            X.SelectionRequest, X.SelectionClear), timeout=3600)
        if received.type == X.SelectionClear:
            say("selection lost")
            return
        answer(received)


def silent_owner(selection="CLIPBOARD"):
    """Owns the selection and answers no request, ever (a hung program)."""
    connection = display.Display()
    window = new_window(connection)
    own(connection, window, connection.intern_atom(selection))
    serve(connection, window, lambda request: say("request left unanswered"))


def clipboard_manager_silent():
    """Stands as the clipboard manager (owns CLIPBOARD_MANAGER) and never answers SAVE_TARGETS."""
    silent_owner("CLIPBOARD_MANAGER")


def clipboard_manager(how="saves"):
    """Stands as the desktop's clipboard manager (the freedesktop protocol: CLIPBOARD_MANAGER,
    SAVE_TARGETS). Asked to save the clipboard, it reads every text target offered at once, as
    managers do, prints the size and SHA-256 of each, answers that it saved them and prints
    "saved". With `how` "dies", it exits after the first INCR piece instead, answering nothing."""
    connection = display.Display()
    window = new_window(connection)
    atom = connection.intern_atom
    own(connection, window, atom("CLIPBOARD_MANAGER"))
    skipped = {atom(name) for name in ("TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS")}

    def die():
        say("dies")
        os._exit(0)

    def answer(request):
        if request.target != atom("SAVE_TARGETS"):
            send_selection_notify(request, X.NONE)
            connection.flush()
            return
        offered = request.requestor.get_property(request.property, Xatom.ATOM, 0, 1024)
        targets = [connection.get_atom_name(a) for a in offered.value if a not in skipped]
        say("asked to save " + " ".join(targets))
        results = read_targets(connection, new_window(connection), "CLIPBOARD", targets,
                               on_piece=die if how == "dies" else lambda: None)
        say_read(results)
        send_selection_notify(request, request.property)
        connection.flush()
        say("saved")

    serve(connection, window, answer)


def incr_owner_vanishes(size="400000", byte="7"):
    """Owns CLIPBOARD with `size` bytes of text, sends them in INCR pieces, and vanishes after the
    first piece, as an owner killed mid-transfer does."""
    connection = display.Display()
    window = new_window(connection)
    clipboard = connection.intern_atom("CLIPBOARD")
    utf8 = connection.intern_atom("UTF8_STRING")
    targets = connection.intern_atom("TARGETS")
    incr = connection.intern_atom("INCR")
    own(connection, window, clipboard)

    def answer(request):
        if request.target == targets:
            request.requestor.change_property(request.property, Xatom.ATOM, 32, [targets, utf8])
            send_selection_notify(request, request.property)
            connection.flush()
            return
        if request.target != utf8:
            send_selection_notify(request, X.NONE)
            connection.flush()
            return
        requestor = request.requestor
        requestor.change_attributes(event_mask=X.PropertyChangeMask)
        requestor.change_property(request.property, incr, 32, [int(size)])
        send_selection_notify(request, request.property)
        connection.flush()
        say("INCR started")
        for piece in range(2):
            next_event(connection, lambda e, p=request.property: (
                e.type == X.PropertyNotify and e.atom == p and e.state == X.PropertyDelete))
            if piece == 1:
                window.destroy()
                connection.close()
                say("vanished")
                sys.exit(0)
            requestor.change_property(request.property, utf8, 8, byte.encode() * CHUNK)
            connection.flush()
            say("first piece sent")

    serve(connection, window, answer)


# ---- Window management from outside


def delete_flood(count, *windows):
    """Sends WM_DELETE_WINDOW `count` times to each window, in the order given, as fast as the
    connection takes them."""
    connection = display.Display()
    protocols = connection.intern_atom("WM_PROTOCOLS")
    delete = connection.intern_atom("WM_DELETE_WINDOW")
    for window_id in windows:
        window = connection.create_resource_object("window", int(window_id, 0))
        for _ in range(int(count)):
            window.send_event(event.ClientMessage(
                window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])),
                event_mask=0)
    connection.sync()
    say("sent")


# ---- A drag source


def drop(target_id, x, y, text, how="polite"):
    """Drags `text` over window `target_id` (XDND) to the root position (x, y), prints whether the
    target accepted the drag, then, as `how` says (comma-separated):
      polite  drops only if the target accepted, else leaves
      force   drops even when refused
      hold    waits for a line on standard input before going on (the drag stays over the target)
      vanish  drops and destroys its window at once, answering nothing
    After a drop it prints whether the target fetched the data and how it finished."""
    how = set(how.split(","))
    connection = display.Display()
    window = new_window(connection)
    target = connection.create_resource_object("window", int(target_id, 0))
    atom = connection.intern_atom
    utf8, plain = atom("UTF8_STRING"), atom("text/plain;charset=utf-8")
    own(connection, window, atom("XdndSelection"))
    client_message(connection, target, atom("XdndEnter"), [window.id, 5 << 24, utf8, plain, 0])
    client_message(connection, target, atom("XdndPosition"),
                   [window.id, 0, (int(x) << 16) | int(y), X.CurrentTime, atom("XdndActionCopy")])
    status = next_event(connection, lambda e: e.type == X.ClientMessage and
                        e.client_type == atom("XdndStatus"))
    accepted = bool(status.data[1][1] & 1)
    say("accepted" if accepted else "refused")
    if "hold" in how:
        sys.stdin.readline()
    if not accepted and "force" not in how and "vanish" not in how:
        client_message(connection, target, atom("XdndLeave"), [window.id, 0])
        return
    client_message(connection, target, atom("XdndDrop"), [window.id, 0, X.CurrentTime])
    if "vanish" in how:
        window.destroy()
        connection.close()
        say("vanished")
        return
    while True:
        received = next_event(connection, lambda e: e.type == X.SelectionRequest or (
            e.type == X.ClientMessage and e.client_type == atom("XdndFinished")))
        if received.type == X.ClientMessage:
            say("finished: " + ("success" if received.data[1][1] & 1 else "failure"))
            return
        if received.target in (utf8, plain):
            received.requestor.change_property(received.property, received.target, 8,
                                               text.encode())
            send_selection_notify(received, received.property)
        else:
            send_selection_notify(received, X.NONE)
        connection.flush()
        say("data fetched")


def drop_target_holds(x, y):
    """A window at (x, y) that takes drops (XDND): it accepts a drag over it, fetches the text
    dropped, and never says it has finished. On a line on standard input it asks the source to
    DELETE what was dragged, as a move does, prints the answer and waits for another line."""
    connection = display.Display()
    atom = connection.intern_atom
    window = connection.screen().root.create_window(
        int(x), int(y), 200, 100, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask,
        background_pixel=connection.screen().white_pixel)
    window.change_property(atom("XdndAware"), Xatom.ATOM, 32, [5])
    window.set_wm_name("Numora peer drop target")
    window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.PPosition, x=int(x), y=int(y))
    window.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
    window.map()
    connection.flush()
    next_event(connection, lambda e: e.type == X.MapNotify)
    where = window.translate_coords(connection.screen().root, 0, 0)
    say("ready")
    say(f"at {-where.x} {-where.y}")
    into = atom("NUMORA_PEER")
    utf8 = atom("UTF8_STRING")
    source = None

    def fetch(target):
        window.convert_selection(atom("XdndSelection"), target, into, X.CurrentTime)
        connection.flush()
        notify = next_event(connection, lambda e: e.type == X.SelectionNotify)
        if notify.property == X.NONE:
            return None
        reply = window.get_property(into, X.AnyPropertyType, 0, 1 << 20)
        window.delete_property(into)
        return bytes(reply.value) if reply is not None and reply.format == 8 else b""

    while True:
        received = next_event(connection, lambda e: e.type == X.ClientMessage, timeout=60)
        kind = received.client_type
        if kind == atom("XdndPosition"):
            source = connection.create_resource_object("window", received.data[1][0])
            client_message(connection, source, atom("XdndStatus"),
                           [window.id, 1, 0, 0, atom("XdndActionMove")])
        elif kind == atom("XdndDrop"):
            say("dropped: " + fetch(utf8).decode(errors="replace"))
            break
    sys.stdin.readline()
    answer = fetch(atom("DELETE"))
    say("DELETE " + ("refused" if answer is None else "answered"))
    sys.stdin.readline()


PEERS = {
    "incr-reader-vanishes": incr_reader_vanishes,
    "incr-hoarder": incr_hoarder,
    "drop-target-holds": drop_target_holds,
    "silent-owner": silent_owner,
    "clipboard-manager-silent": clipboard_manager_silent,
    "clipboard-manager": clipboard_manager,
    "parallel-reader": parallel_reader,
    "stalled-reader": stalled_reader,
    "incr-owner-vanishes": incr_owner_vanishes,
    "delete-flood": delete_flood,
    "drop": drop,
}


def main(arguments):
    if not arguments or arguments[0] not in PEERS:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        PEERS[arguments[0]](*arguments[1:])
    except PeerError as error:
        say(f"peer failed: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
