#!/usr/bin/python3
"""A GTK 3 window whose text fields other processes reach through the
accessibility bus: a one-line entry, a text view, a text view holding two
paragraphs and a link, a search entry and a password entry. It is driven line
by line on standard input and answers on standard output, as the Qt helper:

  focus <field>                  -> ok
  set <field> <base64 text>      -> ok
  select <field> <start> <len>   -> ok      (UTF-16 units, as the tests count)
  get <field>                    -> text <base64>
  reset                          -> ok      (every field as at start)

Fields: line, area, rich, search, secret. At start it prints "ready <pid>".
"""
import base64
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def utf16_to_chars(text, offset):
    """A UTF-16 offset in text as a count of characters (code points)."""
    units = 0
    for index, ch in enumerate(text):
        if units >= offset:
            return index
        units += 2 if ord(ch) > 0xFFFF else 1
    return len(text)


class Helper:
    def __init__(self):
        self.window = Gtk.Window(title="GTK helper window")
        self.window.set_default_size(480, 360)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        self.window.add(box)
        box.pack_start(Gtk.Label(label="Static label of the helper"), False, False, 0)
        self.line = Gtk.Entry()
        self.line.get_accessible().set_name("line")
        self.area = Gtk.TextView()
        self.area.get_accessible().set_name("area")
        self.rich = Gtk.TextView()
        self.rich.get_accessible().set_name("rich")
        self.rich.get_buffer().create_tag("link", underline=1, foreground="blue")
        self.fill_rich()
        self.search = Gtk.SearchEntry()
        self.secret = Gtk.Entry()
        self.secret.set_visibility(False)
        self.secret.get_accessible().set_name("secret")
        for widget in (self.line, self.area, self.rich, self.search, self.secret):
            box.pack_start(widget, widget in (self.area, self.rich), True, 0)
        self.fields = {"line": self.line, "area": self.area, "rich": self.rich,
                       "search": self.search, "secret": self.secret}
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        self.pending = b""
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def fill_rich(self):
        buffer = self.rich.get_buffer()
        buffer.set_text("First paragraph\nSecond with a ")
        buffer.insert_with_tags_by_name(buffer.get_end_iter(), "link", "link")
        buffer.insert(buffer.get_end_iter(), " here")

    def reset(self):
        for widget in (self.line, self.search, self.secret):
            widget.set_text("")
        self.area.get_buffer().set_text("")
        self.fill_rich()
        return "ok"

    def text_of(self, widget):
        if isinstance(widget, Gtk.TextView):
            b = widget.get_buffer()
            return b.get_text(b.get_start_iter(), b.get_end_iter(), True)
        return widget.get_text()

    def run(self, words):
        if words[0] == "reset":
            return self.reset()
        widget = self.fields.get(words[1] if len(words) > 1 else "")
        if widget is None:
            return "error"
        command = words[0]
        if command == "focus":
            # Presented with the server's time now: the last user time GTK
            # knows predates a focus another client took since (a palette
            # shown by a hot key), and the X server would ignore it.
            self.window.present_with_time(GdkX11.x11_get_server_time(self.window.get_window()))
            widget.grab_focus()
        elif command == "set":
            text = base64.b64decode(words[2]).decode() if len(words) > 2 else ""
            if isinstance(widget, Gtk.TextView):
                widget.get_buffer().set_text(text)
            else:
                widget.set_text(text)
        elif command == "select":
            text = self.text_of(widget)
            start = utf16_to_chars(text, int(words[2]))
            end = utf16_to_chars(text, int(words[2]) + int(words[3]))
            widget.grab_focus()
            if isinstance(widget, Gtk.TextView):
                b = widget.get_buffer()
                b.select_range(b.get_iter_at_offset(end), b.get_iter_at_offset(start))
            else:
                widget.select_region(start, end)
        elif command == "get":
            return "text " + base64.b64encode(self.text_of(widget).encode()).decode()
        else:
            return "error"
        return "ok"

    def on_input(self, fd, condition):
        data = os.read(fd, 4096)
        if not data:
            Gtk.main_quit()
            return False
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            answer = self.run(line.decode().split(" "))
            sys.stdout.write(answer + "\n")
            sys.stdout.flush()
        return True


def main():
    Helper()
    sys.stdout.write("ready %d\n" % os.getpid())
    sys.stdout.flush()
    Gtk.main()


if __name__ == "__main__":
    main()
