#!/usr/bin/env python3
"""Checks that every include in src/ points down the layers, never up, and prints, per folder,
the folders its includes reach.

The layers, lowest first: platform, settings, link, modbus, app. Within a layer a folder may lean
on the folders listed before it in ORDER (time and store below the ports, the frame below the
engine, the commands below the windows). Widget-free folders include no Qt Widgets header, so the engine and the command-line
program build without a window system.

Usage: check_layers.py [SRC_DIR]   exit status 1 when an include points upward.
"""
import pathlib
import re
import sys

# Lowest first. A folder may include from itself and from any folder before it.
ORDER = [
    "platform",
    "platform/time",
    "platform/store",
    "platform/ports",
    "platform/widgets",
    "settings",
    "link",
    "modbus/frame",
    "modbus/traffic",
    "modbus/monitor",
    "modbus",
    "app/commands",
    "app/plots",
    "app/cli",
    "app/dialog",
    "app/traffic",
    "app/monitor",
    "app",
    "app/resources",
]
# Folders with widgets, or painting into images (app/plots, which the command line reaches only
# through headers free of Gui); everything else must build against Qt Core (and SerialPort) only.
WIDGET_FOLDERS = {"platform/widgets", "app/dialog", "app/plots", "app", "app/traffic", "app/monitor",
                  "app/resources"}
# What a widget-free folder may not include: the Qt Widgets and Gui modules.
WIDGET_HEADER = re.compile(r"^Q(Widget|Application|Dialog|MessageBox|PushButton|Label|LineEdit|"
                           r"ComboBox|CheckBox|RadioButton|GroupBox|Frame|Painter|Pixmap|Icon|"
                           r"Palette|Color|Font|Screen|GuiApplication|Accessible\w*)$|^Qt(Widgets|Gui)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(path, src):
    return path.parent.relative_to(src).as_posix()


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    files = [p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".ui")]
    owner = {}
    for p in files:
        name = p.name if p.suffix != ".ui" else "ui_" + p.stem + ".h"
        owner[name] = folder_of(p, src)
    rank = {folder: i for i, folder in enumerate(ORDER)}
    reached, faults = {}, []
    for p in files:
        if p.suffix == ".ui":
            continue
        here = folder_of(p, src)
        if here not in rank:
            faults.append(f"{p.relative_to(src)}: folder {here} has no place in the layers")
            continue
        for kind, name in INCLUDE.findall(p.read_text(encoding="utf-8")):
            if kind == "<":
                if here not in WIDGET_FOLDERS and WIDGET_HEADER.match(name):
                    faults.append(f"{p.relative_to(src)}: widget-free, includes <{name}>")
                continue
            there = owner.get(pathlib.PurePosixPath(name).name)
            if there is None:
                continue
            reached.setdefault(here, set()).add(there)
            if rank.get(there, len(ORDER)) > rank[here]:
                faults.append(f"{p.relative_to(src)}: includes {name} from {there}, a higher layer")
    for folder in ORDER:
        if folder in reached:
            others = sorted(reached[folder] - {folder}, key=lambda f: rank.get(f, 99))
            print(f"{folder:18} -> {', '.join(others) if others else '(itself only)'}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
