# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""Chooses, through the real chooser, a directory whose name is not UTF-8 ("caf\\xe9"), which
the chooser shows and hands over as "caf\\uFFFD". Alone, its files must be listed; beside a
sibling spelt with a real U+FFFD, which reads alike, the program must say that the directory was
not found and list neither. Usage: drive_undecodable.py PROGRAM HOLDER (alone|look-alike)"""
import subprocess
import sys

from drive import TITLE, accessible_application, choose_in_chooser, click, entries, fail, find, wait_for, x_window


def main():
    program, holder, case = sys.argv[1], sys.argv[2], sys.argv[3]
    chosen = holder + "/caf\ufffd"
    app = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        wait_for("the main window", lambda: x_window(TITLE))
        application = wait_for("the program on the accessibility bus", accessible_application)
        mp3_list = wait_for("the MP3 list", lambda: find(application, "list", "Pliki MP3"))
        png_list = find(application, "list", "Pliki PNG")
        choose_in_chooser(application, chosen)
        if case == "alone":
            wait_for("the MP3 list to fill", lambda: entries(mp3_list))
            if (entries(mp3_list), entries(png_list)) != (["Utwór.mp3"], ["okładka.png"]):
                fail(f"caf\\xe9 is listed as {entries(mp3_list)} {entries(png_list)}")
        else:
            wait_for("the error box", lambda: x_window("Błąd"))
            if not find(application, "label", "Nie znaleziono wybranego katalogu."):
                fail("the error box does not say that the directory was not found")
            if entries(mp3_list) or entries(png_list):
                fail(f"a directory was listed: {entries(mp3_list)} {entries(png_list)}")
            click(wait_for("its OK button", lambda: find(application, "push button", "OK")))
            wait_for("the box to close", lambda: not x_window("Błąd"))
        wait_for("the status line", lambda: find(application, "label", f"Katalog: {chosen}"))
        if entries(mp3_list) != ([] if case == "look-alike" else ["Utwór.mp3"]):
            fail(f"the MP3 list shows {entries(mp3_list)}")
        print(f"real window: caf\\xe9 chosen {case}: lists {entries(mp3_list)} {entries(png_list)}")
    finally:
        app.terminate()
        printed, _ = app.communicate(timeout=10)
    if printed:
        fail(f"the program printed: {printed.decode(errors='replace')!r}")


if __name__ == "__main__":
    main()
