#!/usr/bin/python3
# Opens the context menu of one item in a running file manager and prints the
# names of every entry in it, one a line, an entry of a submenu after the
# submenu's name and " > ". Reads the menu through AT-SPI, as a screen reader
# does, and right-clicks with XTEST, so what it prints is what the user sees.
# Usage: file_manager_menu.py APPLICATION ITEM [SECONDS [X]]
#   APPLICATION: the application's name on the accessibility bus (caja, Thunar);
#   ITEM: the name of the item in the folder view. Exit code 0 with the menu,
#   1 when the item or the menu did not show within SECONDS (default 10), 3 when
#   the accessibility bus can not be reached; the reason on standard error. X: where
#   to click, in pixels from the item's left edge (default: its middle), for list
#   views that take a click beside the name for one on the empty background.
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:
    print(f"file_manager_menu: no AT-SPI for Python ({error})", file=sys.stderr)
    sys.exit(3)

MENU_ROLES = {"menu", "popup menu"}
ENTRY_ROLES = {"menu item", "check menu item", "radio menu item"}
# Where the folder views put their items; the side panes' rows are table cells too,
# so of several the one farthest right is taken. Some views never mark their items
# as showing: an item with a place on the screen is taken.
ITEM_ROLES = {"icon", "list item", "table cell", "tree item", "canvas"}


def children(accessible):
    try:
        count = accessible.get_child_count()
    except Exception:
        return []
    found = []
    for index in range(min(count, 2000)):
        try:
            child = accessible.get_child_at_index(index)
        except Exception:
            continue
        if child is not None:
            found.append(child)
    return found


def descendants(accessible, depth=0):
    yield accessible
    if depth < 40:
        for child in children(accessible):
            yield from descendants(child, depth + 1)


def role(accessible):
    try:
        return accessible.get_role_name()
    except Exception:
        return ""


def name(accessible):
    try:
        return accessible.get_name() or ""
    except Exception:
        return ""


def showing(accessible):
    try:
        return accessible.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def applications(wanted):
    desktop = Atspi.get_desktop(0)
    return [a for a in children(desktop) if name(a).lower() == wanted.lower()]


def find_item(application, item):
    best = None
    for app in applications(application):
        for accessible in descendants(app):
            if name(accessible) != item or role(accessible) not in ITEM_ROLES:
                continue
            try:
                box = accessible.get_extents(Atspi.CoordType.SCREEN)
            except Exception:
                continue
            if box.width > 0 and box.height > 0 and (best is None or box.x > best.x):
                best = box
    return best


def entries(menu, path=""):
    lines = []
    for child in children(menu):
        label = name(child)
        if role(child) in MENU_ROLES:
            lines += entries(child, path + label + " > ")
        elif role(child) in ENTRY_ROLES and label:
            lines.append(path + label)
    return lines


def open_menu(application):
    # The popup is a top-level window of its own, or a menu that shows in the
    # main window's tree; a menu bar's menus are not it.
    for app in applications(application):
        for top in children(app):
            if role(top) == "frame":
                continue
            for accessible in descendants(top):
                if role(accessible) in MENU_ROLES and showing(accessible) and entries(accessible):
                    return accessible
        for accessible in descendants(app):
            if role(accessible) in MENU_ROLES and showing(accessible):
                parent = accessible.get_parent()
                if parent is not None and role(parent) not in ("menu bar",) and entries(accessible):
                    if role(parent) not in MENU_ROLES:
                        return accessible
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    application, item = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 10)
    try:
        Atspi.get_desktop(0).get_child_count()
    except Exception as error:
        print(f"file_manager_menu: no accessibility bus ({error})", file=sys.stderr)
        return 3
    box = None
    while box is None and time.monotonic() < deadline:
        box = find_item(application, item)
        if box is None:
            time.sleep(0.1)
    if box is None:
        seen = ", ".join(name(a) for a in children(Atspi.get_desktop(0))) or "none"
        print(f"file_manager_menu: no item {item!r} shows in {application} (applications: {seen})", file=sys.stderr)
        return 1
    x = box.x + (int(sys.argv[4]) if len(sys.argv) > 4 else box.width // 2)
    y = box.y + box.height // 2
    Atspi.generate_mouse_event(x, y, "abs")
    time.sleep(0.2)
    Atspi.generate_mouse_event(x, y, "b3c")
    menu = None
    while menu is None and time.monotonic() < deadline:
        time.sleep(0.2)
        menu = open_menu(application)
    if menu is None:
        print(f"file_manager_menu: no context menu opened on {item!r} in {application}", file=sys.stderr)
        return 1
    time.sleep(0.3)  # entries that an extension adds come a moment later
    for line in entries(open_menu(application) or menu):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
