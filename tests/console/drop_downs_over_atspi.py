"""What a screen reader reads of the dialog's drop-down lists over AT-SPI, from outside the process.

Run on a session bus of its own (dbus-run-session) and an X display: starts the AT-SPI bus and the real
dialog with the simulated module and its packet log window, then checks that every drop-down list is
named by the item it shows and labelled by its caption, before and after its item is changed through
its own list. Exits 0 when all holds, 77 with the reason when no AT-SPI bus can be had, 1 on a fault.
"""

import os
import subprocess
import sys
import time
import warnings

SKIP = 77
# A dialog on a machine busy with other tests can take seconds to answer.
WAIT_SECONDS = 15.0
KEY_UP, KEY_DOWN, KEY_RETURN, KEY_ESCAPE = 0xFF52, 0xFF54, 0xFF0D, 0xFF1B
SHOW_TRIES = 3

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib

    # get_action_name is deprecated for a successor that this version of the library does not have yet.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
except (ImportError, ValueError) as missing:
    print(f"no AT-SPI client ({missing}): scripts/install-deps.sh installs gir1.2-atspi-2.0")
    sys.exit(SKIP)


class Fault(Exception):
    pass


def eventually(what, probe, seconds=WAIT_SECONDS):
    """probe's first true answer within the deadline; Fault naming what was awaited and the last answer."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except GLib.Error:  # an object that went while it was read, a bus not there yet
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Fault(f"{what}: not within {seconds:.0f} s")
        time.sleep(0.05)


# What holds no drop-down list: the packet log's rows, a list's items, a text's lines. A walk into them
# would ask the dialog for every row the log has gathered.
LEAVES = {Atspi.Role.TABLE, Atspi.Role.TREE_TABLE, Atspi.Role.LIST, Atspi.Role.TEXT}


def descendants(node, depth=0):
    yield node
    if node.get_role() in LEAVES:
        return
    for index in range(node.get_child_count() if depth < 12 else 0):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from descendants(child, depth + 1)


def fresh_name(node):
    """The name as the dialog says it now: a name read once is kept by the client, and the changes the dialog
    announces reach only a client that runs a main loop, which this one does not."""
    node.clear_cache()
    return node.get_name()


def labels_of(node):
    names = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            names += [fresh_name(relation.get_target(i)) for i in range(relation.get_n_targets())]
    return names


class DropDowns:
    """The dialog's drop-down lists, found by the caption that labels them; their names read afresh."""

    def __init__(self, app):
        app.set_cache_mask(Atspi.Cache.NONE)  # every read asks the dialog, as a reader does after a change
        self.app = app
        self.found = {}

    def box(self, caption):
        if caption not in self.found:  # a list that shows only with its command is looked for again
            for node in descendants(self.app):
                if node.get_role() == Atspi.Role.COMBO_BOX:
                    self.found.update((label, node) for label in labels_of(node))
        return self.found.get(caption)

    def expect(self, caption, value):
        def named():
            box = self.box(caption)
            return box if box is not None and fresh_name(box) == value else None

        try:
            return eventually(f'the drop-down labelled "{caption}" named "{value}"', named)
        except Fault as fault:
            seen = {label: fresh_name(node) for label, node in self.found.items()}
            raise Fault(f"{fault}; seen: {seen}") from None


def do_action(node, action):
    for index in range(node.get_n_actions()):
        if node.get_action_name(index) == action:
            node.do_action(index)
            return
    raise Fault(f'"{node.get_name()}" has no action {action}')


def choose(drop_downs, caption, value, keys):
    """Opens the list labelled by caption, types keys into it (keysyms, or a text to search) and Return."""
    box = eventually(f'the drop-down labelled "{caption}"', lambda: drop_downs.box(caption))
    # A list asked to show while the window still settles (a Connect's answer coming in) may close at
    # once: asked again, as a reader's user would.
    for tries in range(SHOW_TRIES, 0, -1):
        do_action(box, "ShowMenu")
        try:
            eventually(f'the list of "{caption}" shown', lambda: box.get_child_at_index(0).get_state_set().contains(
                Atspi.StateType.SHOWING), WAIT_SECONDS / SHOW_TRIES)
            break
        except Fault:
            if tries == 1:
                raise
            Atspi.generate_keyboard_event(KEY_ESCAPE, None, Atspi.KeySynthType.PRESSRELEASE | Atspi.KeySynthType.SYM)
    for key in keys + [KEY_RETURN]:
        if isinstance(key, str):
            Atspi.generate_keyboard_event(0, key, Atspi.KeySynthType.STRING)
        else:
            Atspi.generate_keyboard_event(key, None, Atspi.KeySynthType.PRESSRELEASE | Atspi.KeySynthType.SYM)
    drop_downs.expect(caption, value)


def press(app, button):
    node = next((n for n in descendants(app) if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == button),
                None)
    if node is None:
        raise Fault(f'no button "{button}"')
    do_action(node, "Press")


def check(app):
    drop_downs = DropDowns(app)
    drop_downs.expect("Com Port :", "COM1")
    drop_downs.expect("Baud Rate :", "115200")
    drop_downs.expect("Direction:", "Both directions")
    drop_downs.expect("Command:", "Every command")
    # With no item chosen, the caption is all there is to say.
    drop_downs.expect("Command :", "Command :")
    choose(drop_downs, "Baud Rate :", "57600", [KEY_UP])
    choose(drop_downs, "Baud Rate :", "115200", [KEY_DOWN])
    press(app, "Connect")
    choose(drop_downs, "Command :", "Set BaudRate", ["Set B"])
    drop_downs.expect("BaudRate :", "19200")
    choose(drop_downs, "BaudRate :", "38400", [KEY_DOWN])
    choose(drop_downs, "Direction:", "Sent", [KEY_DOWN])
    drop_downs.expect("Com Port :", "COM1")


def the_accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)

    def address():
        # Never started by activation: the bus is the one this script launched.
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START, 1000)
        return reply.unpack()[0]

    return eventually("the AT-SPI bus's address", address)


def the_dialog(pid):
    def started():
        desktop = Atspi.get_desktop(0)
        apps = (desktop.get_child_at_index(i) for i in range(desktop.get_child_count()))
        return next((app for app in apps if app is not None and app.get_process_id() == pid), None)

    return eventually("the dialog on the AT-SPI bus", started)


def main():
    quillon = sys.argv[1]
    try:
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    except OSError as error:
        print(f"no AT-SPI bus ({error}): scripts/install-deps.sh installs at-spi2-core")
        return SKIP
    try:
        the_accessibility_bus()
    except Fault as fault:
        bus.terminate()
        bus.wait(timeout=WAIT_SECONDS)
        print(f"no AT-SPI bus: {fault}")
        return SKIP
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    dialog = subprocess.Popen([quillon, "--simulate", "--log-window"], env=environment)
    try:
        check(the_dialog(dialog.pid))
        print("every drop-down list named by its item and labelled by its caption")
        return 0
    except Fault as fault:
        print(fault)
        return 1
    finally:
        for process in (dialog, bus):
            process.terminate()
            process.wait(timeout=WAIT_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
