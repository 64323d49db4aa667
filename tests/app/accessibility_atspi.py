"""The tester as a screen reader meets it: through AT-SPI over D-Bus.

Run by accessibility_atspi.sh on a virtual X server with a private session bus:
    accessibility_atspi.py <modbus-rtu-tester> <modbus-slave-sim> <scratch folder>

Lists the controls of the tester's window and checks that every edit, list and button a user
can reach has a name of its own, that edits and lists are named after their labels, and that
the error dialog carries its message as it opens. Every wait is bounded.
"""

import os
import subprocess
import sys
import time

import pyatspi

PROGRAM = "Quillonex MODBUS RTU Communications Tester"
CAPTION = "Quillonex MODBUS RTU Communication Tester"

# Edits and lists, by the names their labels give them.
FIELD_NAMES = {
    "Communications Port", "Baud Rate Setting", "Stop Bit Selection", "Parity Selection",
    "Data Format", "MODBUS Addres", "Transmission Delay", "Response Delay",
    "Starting Register", "Data 1", "Data 2",
}
FIELD_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX}
BUTTON_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON}
WRITE_10H = {
    "Click here to test communication #10, Single Register",
    "Click here to test communication #10, Dual Register",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def wait_for(find, what, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes under us while the window opens
            found = None
        if found is not None:
            return found
        time.sleep(0.2)
    raise SystemExit(f"FAIL: no {what} within {seconds} s")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        child = desktop.getChildAtIndex(index)
        if child is not None and child.name == PROGRAM:
            return child
    return None


def window_named(app, name, role):
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is not None and child.name == name and child.getRole() == role:
            return child
    if os.environ.get("ATSPI_DEBUG"):
        print([(c.name, c.getRoleName()) for c in (app.getChildAtIndex(i) for i in range(app.childCount)) if c])
    return None


def controls(node):
    """Every control under node that is on the screen, depth first."""
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None or not child.getState().contains(pyatspi.STATE_SHOWING):
            continue
        yield child
        yield from controls(child)


def labelled_by(node):
    """The names of the labels (not group boxes) that label node."""
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
            return [t.name for t in targets if t.getRole() == pyatspi.ROLE_LABEL]
    return []


def spoken_name(node):
    """What a screen reader calls the field: an edit by its name; a list by its label, as Qt on
    Linux keeps the current value as a list's name and points to the label by a relation."""
    if node.getRole() != pyatspi.ROLE_COMBO_BOX:
        return node.name
    labels = labelled_by(node)
    return labels[0].rstrip(": ") if labels else ""


def check_main_window(window):
    fields, buttons = {}, []
    for node in controls(window):
        role = node.getRole()
        if role in FIELD_ROLES:
            name = spoken_name(node)
            labels = labelled_by(node)
            print(f"{node.getRoleName():12} {name!r} (name {node.name!r}, labelled by {labels})")
            check(node.name, f"a {node.getRoleName()} without a name")
            check(name not in fields, f"two fields named {name!r}")
            fields[name] = node
            check(any(label.startswith(name) for label in labels),
                  f"{name!r} is not linked to its label (labelled by {labels})")
        elif role in BUTTON_ROLES:
            print(f"{node.getRoleName():12} {node.name!r}  {node.description!r}")
            buttons.append((node.name, node.description))
    check(set(fields) == FIELD_NAMES,
          f"fields named {sorted(fields)}, expected {sorted(FIELD_NAMES)}")
    for name, description in buttons:
        check(name, "a button without a name")
    # The two "Write Register (10h)" buttons share their caption; their descriptions tell them
    # apart, so what a screen reader announces is still one of a kind for every button.
    check(len(set(buttons)) == len(buttons), f"buttons announced alike: {buttons}")
    check({d for n, d in buttons if n == "Write Register (10h)"} == WRITE_10H,
          "the 10h buttons lack their descriptions")
    return buttons


def press(window, name):
    for node in controls(window):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
            node.queryAction().doAction(0)
            return
    raise SystemExit(f"FAIL: no button {name!r}")


def check_error_dialog(app, window):
    """A silent slave: after the retries the error dialog opens with its message."""
    press(window, "Read Register (03)")
    dialog = wait_for(lambda: window_named(app, "Error Detected", pyatspi.ROLE_DIALOG),
                      "error dialog", 60)
    print(f"dialog       {dialog.name!r}  {dialog.description!r}")
    # The message first; the recorder's named cause of the last attempt follows on its own line.
    check(dialog.description.split("\n")[0] == "No message received!",
          f"the error dialog announces {dialog.description!r}")
    press(dialog, "Abort")


def main():
    tester, slave, scratch = sys.argv[1:4]
    line = os.path.join(scratch, "com1")
    settings = os.path.join(scratch, "config", "QUILLONEX", "TARNOVY")
    os.makedirs(settings)
    with open(os.path.join(settings, "SETTINGS.ini"), "w") as file:
        file.write(f"[PORTS]\nCOM1={line}\n")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    peer = subprocess.Popen([slave, "--link", line, "--silent"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    program = None
    try:
        wait_for(lambda: True if os.path.exists(line) else None, "simulated slave", 10)
        program = subprocess.Popen([tester], env=env)
        app = wait_for(application, "tester on the accessibility bus", 45)
        # A plain widget as a top-level window: a filler to AT-SPI, known by its caption.
        window = wait_for(lambda: window_named(app, CAPTION, pyatspi.ROLE_FILLER),
                          "main window", 20)
        wait_for(lambda: next(controls(window), None), "controls of the main window", 20)
        check_main_window(window)
        check_error_dialog(app, window)
    finally:
        for process in (program, peer):
            if process is not None:
                process.kill()
                process.wait(10)
    if failures:
        raise SystemExit(f"{len(failures)} failure(s)")
    print("every control has a name of its own")


main()
