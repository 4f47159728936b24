# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""Renames a picture in the real program, in a real window, while the file system or another
program misbehaves, and then looks at the directory as the user would find it. Each scenario
names its files, what goes wrong, the box the user must see, and what must be in the directory
afterwards. Usage: drive_rename.py PROGRAM SCENARIO DIRECTORY [CONTROL] [-- WRAPPER...]
The program is started under WRAPPER when one is given (strace, to kill it at a call)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_window"))
from drive import (TITLE, accessible_application, choose_in_chooser, click, entries, fail, find,  # noqa: E402
                   wait_for, x_window)
import pyatspi  # noqa: E402


def replace_with_file(path, content):
    """Another program puts a new file under the name: a new inode, as a save by rename makes."""
    with open(path + ".new", "w") as new:
        new.write(content)
    os.replace(path + ".new", path)


def replace_with_fifo(path):
    os.unlink(path)
    os.mkfifo(path)


# name: (entries, MP3, PNG, lie armed before the press, asked, done while asked, box, text in box, after)
# An entry "name=content" is a file, "name -> target" a link; "after" lists what must be there.
SCENARIOS = {
    # The unlink after the link is done and reported failed; the cache still shows the old name.
    "lying-unlink": (["Song.mp3=MP3", "cover.png=COVER"], "Song.mp3", "cover.png", "unlink-lies cover.png",
                     False, None, "Błąd", "[Errno 5]", ["Song.mp3=MP3", "Song.png=COVER"]),
    # The PNG is a link to the target, and where it leads cannot be read for a moment.
    "link-status-misses": (["Song.mp3=MP3", "Song.png=PIC", "cover.png -> Song.png"], "Song.mp3", "cover.png",
                           "readlink-misses cover.png", True, None, "Błąd", "[Errno 2]",
                           ["Song.mp3=MP3", "Song.png=PIC", "cover.png -> Song.png"]),
    # Another program replaces the target, then the PNG, while the question is open.
    "target-swapped": (["a.mp3=MP3", "a.png=A", "b.png=B"], "a.mp3", "b.png", None, True,
                       lambda d: replace_with_file(os.path.join(d, "a.png"), "OTHER"), "Błąd", "[Errno 17]",
                       ["a.mp3=MP3", "a.png=OTHER", "b.png=B"]),
    "png-swapped-for-fifo": (["a.mp3=MP3", "a.png=A", "b.png=B"], "a.mp3", "b.png", None, True,
                             lambda d: replace_with_fifo(os.path.join(d, "b.png")), "Błąd", "[Errno 2]",
                             ["a.mp3=MP3", "a.png=A", "b.png|"]),
    # Letter case only, where letter case is ignored: killed between the two moves.
    "killed-between-moves": (["Song.mp3=MP3", "Song.PNG=COVER"], "Song.mp3", "Song.PNG", None, True, None,
                             None, None, ["Song (w trakcie zmiany nazwy).png=COVER", "Song.mp3=MP3"]),
}


def make(directory, entries_made):
    for entry in entries_made:
        if " -> " in entry:
            name, target = entry.split(" -> ")
            os.symlink(target, os.path.join(directory, name))
        else:
            name, content = entry.split("=", 1)
            with open(os.path.join(directory, name), "w") as made:
                made.write(content)


def described(directory):
    found = []
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            found.append(f"{name} -> {os.readlink(path)}")
        elif os.path.isdir(path):
            found.append(f"{name}/")
        elif not os.path.isfile(path):
            found.append(f"{name}|")
        else:
            with open(path) as held:
                found.append(f"{name}={held.read()}")
    return found


def box_text(application, title):
    box = wait_for(f"the box '{title}'", lambda: pyatspi.findDescendant(
        application, lambda node: node is not None and node.getRoleName() in ("dialog", "alert")
        and node.name == title))
    labels = [node.name for node in pyatspi.findAllDescendants(
        box, lambda node: node is not None and node.getRoleName() == "label")]
    return " ".join(labels)


def main():
    program, scenario, directory = sys.argv[1:4]
    rest = sys.argv[4:]
    wrapper = rest[rest.index("--") + 1:] if "--" in rest else []
    control = rest[0] if rest and rest[0] != "--" else None
    made, mp3, png, lie, asked, while_asked, box, text, after = SCENARIOS[scenario]
    make(directory, made)

    app = subprocess.Popen(wrapper + [program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        wait_for("the main window", lambda: x_window(TITLE))
        application = wait_for("the program on the accessibility bus", accessible_application)
        choose_in_chooser(application, directory + "/")
        mp3_list = find(application, "list", "Pliki MP3")
        png_list = find(application, "list", "Pliki PNG")
        wait_for("the lists to fill", lambda: mp3 in entries(mp3_list) and png in entries(png_list))
        click(mp3_list.getChildAtIndex(entries(mp3_list).index(mp3)))
        click(png_list.getChildAtIndex(entries(png_list).index(png)))
        time.sleep(0.5)
        if lie:
            with open(control, "w") as faults:
                faults.write(lie + "\n")
        click(find(application, "push button", "PRZYPISZ I ZMIEŃ NAZWĘ"))
        if asked:
            wait_for("the question", lambda: x_window("Uwaga"))
            if while_asked:
                while_asked(directory)
            click(wait_for("its Tak button", lambda: find(application, "push button", "Tak")))
        if box:
            told = box_text(application, box)
            if text not in told:
                fail(f"{scenario}: the box '{box}' says {told!r}, not {text!r}")
            click(wait_for("its OK button", lambda: find(application, "push button", "OK")))
        else:
            app.wait(timeout=20)  # killed at the call the wrapper picked
            told = "(killed)"
    finally:
        if app.poll() is None:
            app.terminate()
        printed, _ = app.communicate(timeout=10)
    found = described(directory)
    if found != after:
        fail(f"{scenario}: the directory holds {found}, not {after} (told: {told!r})")
    if box and printed:
        fail(f"{scenario}: the program printed {printed.decode(errors='replace')!r}")
    print(f"black box: {scenario}: told {told!r}; the directory holds {found}")


if __name__ == "__main__":
    main()
