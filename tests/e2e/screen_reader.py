"""Reads the running game's accessible tree through AT-SPI, as a screen reader
does, and prints what it finds, one fact a line, for screen_reader.sh to
check. Each run reads once, its cache cleared first, and does one thing:

  screen_reader.py windows   each window of the game: ROLE<TAB>NAME<TAB>DESCRIPTION
  screen_reader.py controls  the play window's power bar: ROLE<TAB>NAME, then
                             VALUE<TAB>MINIMUM<TAB>MAXIMUM; its throw button:
                             ROLE<TAB>NAME, then its actions' names
  screen_reader.py press     does the throw button's Press action
  screen_reader.py listen    prints "listening" once it listens, then, until
                             it is stopped, each change of the play window's
                             description as it comes: description<TAB>TEXT,
                             read from the game when the event comes; and
                             each announcement (Qt 6.8 and later):
                             announcement<TAB>TEXT

It needs Debian's python3-pyatspi, which only Debian's own /usr/bin/python3
can import, and the session bus that the game's accessibility bus answers
on (DBUS_SESSION_BUS_ADDRESS). It exits with 3 when the game is not (yet) in
the tree, with 1 on anything else it did not find.
"""

import sys

import pyatspi
from gi.repository import Atspi, GLib

APPLICATION = "quillaby"
PLAY_WINDOW = "Orsolen\u3000Quillaby"


class NotThere(Exception):
    pass


def fresh(accessible):
    """The accessible with libatspi's cache of it and its descendants
    dropped: names, descriptions and states are read from the game again."""
    Atspi.Accessible.clear_cache(accessible)
    return accessible


def application():
    desktop = fresh(pyatspi.Registry.getDesktop(0))
    for app in desktop:
        if app is not None and app.name == APPLICATION:
            return fresh(app)
    sys.exit(3)


def windows():
    return [window for window in application() if window is not None]


def play_window():
    for window in windows():
        if window.name == PLAY_WINDOW:
            return window
    raise NotThere(f"no window named {PLAY_WINDOW}")


def control(role):
    found = pyatspi.findDescendant(play_window(), lambda accessible: accessible.getRole() == role)
    if found is None:
        raise NotThere(f"no {Atspi.role_get_name(role)} in the play window")
    return found


def role_of(accessible):
    """The accessible's role by its AT-SPI constant, in words ("push button"),
    not by at-spi2-core's display name for it, which 2.56 shortened for the
    push button's ("button"; 2.46: "push button")."""
    return str(pyatspi.Role(accessible.getRole())).removeprefix("ROLE_").lower().replace("_", " ")


def line(*fields):
    print("\t".join(str(field) for field in fields))


def listen():
    """What a screen reader is told of the play window while the game runs.
    Qt's bridge sends a description change without the text (its data is the
    window), so the description is read from the game, as a reader does."""

    def heard(event):
        try:
            source = fresh(event.source)
            if source.name != PLAY_WINDOW:
                return
            if event.type.startswith("object:announcement"):
                line("announcement", event.any_data)
            else:
                line("description", source.description)
            sys.stdout.flush()
        except GLib.Error as error:
            print(f"{event.type}: {error}", file=sys.stderr, flush=True)

    pyatspi.Registry.registerEventListener(
        heard, "object:property-change:accessible-description", "object:announcement")
    print("listening", flush=True)
    pyatspi.Registry.start()


def main(what):
    if what == "windows":
        for window in windows():
            line(role_of(window), window.name, window.description)
    elif what == "controls":
        bar = control(pyatspi.ROLE_SCROLL_BAR)
        value = bar.queryValue()
        line(role_of(bar), bar.name)
        line(round(value.currentValue), round(value.minimumValue), round(value.maximumValue))
        button = control(pyatspi.ROLE_PUSH_BUTTON)
        action = button.queryAction()
        line(role_of(button), button.name)
        line(*(action.getName(i) for i in range(action.nActions)))
    elif what == "press":
        action = control(pyatspi.ROLE_PUSH_BUTTON).queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise NotThere(f"no Press action, only {names}")
        if not action.doAction(names.index("Press")):
            raise NotThere("the Press action was refused")
    elif what == "listen":
        listen()
    else:
        sys.exit(f"usage: {sys.argv[0]} windows|controls|press|listen")


if __name__ == "__main__":
    try:
        main(sys.argv[1] if len(sys.argv) > 1 else "")
    except (NotThere, GLib.Error) as error:
        print(error, file=sys.stderr)
        sys.exit(1)
