# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""Drives file-assigner under a Wayland compositor, where no program outside the compositor can
move the pointer or type: the window is found by its title and everything else is done through
the accessibility tree (AT-SPI), as a screen reader does it. "Wybierz katalog" is pressed by its
action, the chooser's path field is filled in through its editable text and its accept button
pressed, and the lists are read back; then the first track gets the first picture, after which
its entry must say that it has it. Exits non-zero on the first thing a person would see go
wrong, and when the program printed anything."""
import json
import subprocess
import sys

import pyatspi

from drive import (CHOOSER_TITLE, TITLE, accessible_application, check_first_track_marked, check_line_heights,
                   check_lists, descriptions, entries, fail, find, the_lists, wait_for)


def press(node):
    """Runs a button's own action, as a click would."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"'{node.name}' has no press action, only {names}")
    action.doAction(names.index("Press"))


def top_level(application, title):
    """A window of the program by its title, found among the application's own children, as a
    window list shows them."""
    for i in range(application.childCount):
        window = application.getChildAtIndex(i)
        if window is not None and window.name == title:
            return window
    return None


def choose_directory(application, directory):
    """Fills the chooser's path field with the directory and presses its accept button."""
    chooser = wait_for("the directory chooser", lambda: top_level(application, CHOOSER_TITLE))
    # The one editable text field: the directory list above it is a combo box that cannot be typed
    # in. (The field has no keyboard focus: a compositor without a seat activates no window.)
    path_field = wait_for("the chooser's path field", lambda: pyatspi.findDescendant(
        chooser, lambda node: node is not None and node.getRoleName() == "text"
        and node.getState().contains(pyatspi.STATE_EDITABLE)))
    path_field.queryEditableText().setTextContents(directory)
    # Qt's chooser names its accept button "Wybierz" in Polish; it is the default button.
    accept = wait_for("the chooser's accept button", lambda: pyatspi.findDescendant(
        chooser, lambda node: node is not None and node.getRoleName() == "push button"
        and node.getState().contains(pyatspi.STATE_IS_DEFAULT) and node.getState().contains(pyatspi.STATE_ENABLED)))
    press(accept)
    wait_for("the chooser to close", lambda: top_level(application, CHOOSER_TITLE) is None)


def rename_first_to_first(application, mp3_list, png_list):
    """Gives the first track the first picture and dismisses the report. The entries are selected
    through the lists' accessible tables, as a screen reader can; a selection made that way is not
    one made with the mouse or the keyboard, so it shows no thumbnail."""
    mp3_list.queryTable().addRowSelection(0)
    png_list.queryTable().addRowSelection(0)
    press(find(application, "push button", "PRZYPISZ I ZMIEŃ NAZWĘ"))
    report = wait_for("the success report", lambda: top_level(application, "Sukces"))
    told = pyatspi.findDescendant(report, lambda node: node is not None and node.getRoleName() == "label")
    if told is None or not told.name.startswith("Zmieniono nazwę: "):
        fail(f"the report reads '{told.name if told else ''}'")
    press(find(report, "push button", "OK"))
    wait_for("the report to close", lambda: top_level(application, "Sukces") is None)


def main():
    program, directory = sys.argv[1], sys.argv[2]
    expected_mp3, expected_png = json.loads(sys.argv[3]), json.loads(sys.argv[4])
    app = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        application = wait_for("the program on the accessibility bus", accessible_application)
        wait_for(f"the window titled '{TITLE}'", lambda: top_level(application, TITLE))
        button = wait_for("the button", lambda: find(application, "push button", "Wybierz katalog"))
        mp3_list, png_list = the_lists(application)

        press(button)
        choose_directory(application, directory)

        check_lists(mp3_list, png_list, expected_mp3, expected_png)
        status = wait_for("the status line", lambda: find(application, "label", f"Katalog: {directory}"))
        print(f"wayland window: lists {entries(mp3_list)} {entries(png_list)}, status '{status.name}'")
        check_line_heights(mp3_list, png_list)

        if any(descriptions(mp3_list)):
            fail(f"tracks marked before any has its picture: {descriptions(mp3_list)}")
        rename_first_to_first(application, mp3_list, png_list)
        check_first_track_marked(mp3_list, png_list, expected_mp3, expected_png)
        # And its picture names it, from the other side.
        track = expected_mp3[0]
        expected_pictures = [f"Obraz utworu {track}" if name == track[:-len(".mp3")] + ".png" else ""
                             for name in entries(png_list)]
        if descriptions(png_list) != expected_pictures:
            fail(f"after the rename the pictures read {descriptions(png_list)}, not {expected_pictures}")
        print(f"wayland window: after the rename {entries(png_list)}, tracks read {descriptions(mp3_list)}")
    finally:
        ended_by_itself = app.poll()
        app.terminate()
        printed, _ = app.communicate(timeout=10)
        # Said in place of whatever the accessibility bus answered about a program that is gone.
        if ended_by_itself is not None:
            fail(f"the program ended by itself, with status {ended_by_itself}")
    # The program's only voice is its window.
    if printed:
        fail(f"the program printed: {printed.decode(errors='replace')!r}")


if __name__ == "__main__":
    main()
