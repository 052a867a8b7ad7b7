#!/usr/bin/env python3
# A GTK 3 window that accepts file drops and records what it receives, one
# event per line in the report file: "ready", "motion", "uri <uri>", "done".
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

report_path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
report = open(report_path, "a", buffering=1)
seen_motion = False

win = Gtk.Window(title="xdnd drop target")
win.set_decorated(False)
win.move(x, y)
win.set_default_size(w, h)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drop here"))
win.add(area)
area.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)


def on_motion(*_):
    global seen_motion
    if not seen_motion:
        seen_motion = True
        report.write("motion\n")
    return False


def on_data(_widget, _context, _x, _y, data, _info, _time):
    for uri in data.get_uris():
        report.write("uri " + uri + "\n")
    report.write("done\n")
    GLib.timeout_add(300, Gtk.main_quit)


def on_mapped(*_):
    report.write("ready\n")
    return False


area.connect("drag-motion", on_motion)
area.connect("drag-data-received", on_data)
win.connect("map-event", on_mapped)
win.connect("destroy", Gtk.main_quit)
GLib.timeout_add_seconds(120, Gtk.main_quit)
win.show_all()
Gtk.main()
