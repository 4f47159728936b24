# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""Drives file-assigner in a real X session: the window by its title, a click on
"Wybierz katalog", the path typed into the real chooser, then the lists read back
through the accessibility tree (AT-SPI); then a JPEG, a GIF and an ICO named *.png must
each show their thumbnail, and the first track gets the first picture, after which its entry
must say that it has it. With a screen reader (Orca) beside it, what Orca says is checked too:
the chosen directory, a failed preview, the warning box and a marked track must be heard.
Exits non-zero on the first thing a person would see or hear go wrong."""
import json
import os
import subprocess
import sys
import time

import pyatspi

from screen_reader import ScreenReader

TITLE = "Narzędzie do przypisywania plików"
CHOOSER_TITLE = "Wybierz katalog z plikami"
HAS_PICTURE = "Ma już obraz PNG"
NOTHING_SELECTED = "Musisz wybrać jeden plik MP3 i jeden plik PNG."
# Set for the run under a dark colour scheme: the status line's drawn text must read on it.
CHECK_CONTRAST = os.environ.get("FILE_ASSIGNER_CHECK_CONTRAST") == "1"
READABLE = 4.5
# Set for the run with a screen reader: a directory for Orca's preferences and its log.
SCREEN_READER_DIRECTORY = os.environ.get("FILE_ASSIGNER_SCREEN_READER_DIRECTORY")


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def wait_for(what, probe, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail(f"timed out waiting for {what() if callable(what) else what}")


def x_window(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            capture_output=True, text=True)
    return result.stdout.split()[0] if result.returncode == 0 and result.stdout.split() else None


def accessible_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is not None and application.name == "file-assigner":
            return application
    return None


def find(root, role, name):
    return pyatspi.findDescendant(
        root, lambda node: node is not None and node.getRoleName() == role and node.name == name)


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "1"], check=True)


def text_fields(node):
    """The text fields below `node`, passing over lists and tables, whose entries are many."""
    fields = []
    for child in node:
        if child is None:
            continue
        role = child.getRoleName()
        if role == "text":
            fields.append(child)
        elif role not in ("list", "table", "tree table", "tree"):
            fields.extend(text_fields(child))
    return fields


def set_focused_field(application, text):
    """Puts `text` into the chooser's field that has the keyboard, through AT-SPI; True if it took."""
    try:
        chooser = next(window for window in application if window is not None and window.name == CHOOSER_TITLE)
        for field in text_fields(chooser):
            if field.getState().contains(pyatspi.STATE_FOCUSED):
                return bool(field.queryEditableText().setTextContents(text))
    except (StopIteration, TypeError, NotImplementedError):
        pass
    return False


def wait_for_field(application, text, timeout=3.0):
    """True once the chooser's path field holds `text`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            chooser = next(window for window in application if window is not None and window.name == CHOOSER_TITLE)
            if any(field.queryText().getText(0, -1) == text for field in text_fields(chooser)):
                return True
        except (StopIteration, TypeError, NotImplementedError):
            pass  # the chooser's tree was changing as it was read
        time.sleep(0.2)
    return False


def choose_in_chooser(application, path, delay="20", before_return=None):
    """Clicks "Wybierz katalog" and types the path into the real chooser, as a person would, a key
    every `delay` milliseconds; `before_return` runs once the path is in."""
    click(wait_for("the button", lambda: find(application, "push button", "Wybierz katalog")))
    wait_for("the directory chooser", lambda: x_window(CHOOSER_TITLE))
    time.sleep(0.5)
    # xdotool types a letter that the keyboard lacks (U+FFFD) by remapping a key, which a busy
    # program can miss: the path field is read back and typed again until it holds the path.
    for _ in range(4):
        subprocess.run(["xdotool", "type", "--delay", delay, path], check=True)
        if wait_for_field(application, path):
            break
        subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    else:
        # A machine busy enough loses the remapped key every time: the field is then filled as an
        # assistive technology fills it, through the accessibility tree.
        if not (set_focused_field(application, path) and wait_for_field(application, path, timeout=10.0)):
            fail(f"the chooser's path field never held {path!r}")
    if before_return:
        before_return()
    # The path field completes names in a popup; Return closes that first, then accepts. On a
    # busy machine the chooser may take its time over each. A Return goes only to the chooser:
    # one more, sent as it closes, would answer the box that may follow it.
    for _ in range(6):
        if chooser_is_active():
            subprocess.run(["xdotool", "key", "Return"], check=True)
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            if not x_window(CHOOSER_TITLE):
                return
            time.sleep(0.1)
    fail(f"the chooser did not accept {path!r}")


def chooser_is_active():
    """True while the window that takes the keyboard is the directory chooser."""
    result = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() == CHOOSER_TITLE


def entries(list_node):
    return [list_node.getChildAtIndex(i).name for i in range(list_node.childCount)]


def descriptions(list_node):
    return [list_node.getChildAtIndex(i).description for i in range(list_node.childCount)]


def shown_size(application):
    """The size of the picture in the preview area, which takes the size of what it shows (its
    heading has the same name, but is text)."""
    preview = find(application, "image", "Podgląd PNG")
    if preview is None:
        return None
    box = preview.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.width, box.height


def status_text(application):
    status = pyatspi.findDescendant(
        application, lambda node: node is not None and node.getRoleName() == "label"
        and (node.name.startswith("Katalog: ") or node.name.startswith("Błąd podglądu")))
    return status.name if status else ""


def check_previews(application, png_list):
    """A JPEG, a GIF and an ICO named *.png each show their thumbnail, and no failure shows."""
    names = entries(png_list)
    for name, size in (("jpeg.png", (250, 125)), ("gif.png", (250, 83)), ("ico.png", (64, 64))):
        click(png_list.getChildAtIndex(names.index(name)))
        wait_for(lambda: f"the thumbnail of {name} at {size} (the preview shows {shown_size(application)}, "
                         f"the status line '{status_text(application)}')",
                 lambda: shown_size(application) == size, timeout=10)
    if status_text(application).startswith("Błąd podglądu"):
        fail(f"the status line reads '{status_text(application)}'")
    print(f"real window: JPEG, GIF and ICO named *.png previewed")
    # A damaged picture: whatever the window shows of it, nothing goes to the terminal.
    click(png_list.getChildAtIndex(names.index("zepsuty.png")))
    time.sleep(0.5)


def assign_with_no_track(application, screen_reader):
    """With no track selected, the button answers with a warning box, which a screen reader reads
    out; it is dismissed."""
    since = screen_reader.settle() if screen_reader else 0
    # With the keyboard, as a blind user does it: Tab from the list of pictures reaches the button.
    # (Orca may take a click's release for the news that a window is active, and then not read
    # the box that the click opened.)
    subprocess.run(["xdotool", "key", "Tab"], check=True)
    wait_for("the button to take the focus",
             lambda: focused(find(application, "push button", "PRZYPISZ I ZMIEŃ NAZWĘ")))
    subprocess.run(["xdotool", "key", "space"], check=True)
    wait_for("the warning box", lambda: x_window("Błąd"))
    if screen_reader:
        place = screen_reader.wait_until_said(NOTHING_SELECTED, since)
        print(f"real window, screen reader: {screen_reader.said()[since:place + 1]}")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait_for("the warning box to close", lambda: not x_window("Błąd"))


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def check_directory_heard(screen_reader, application, directory, since):
    """The chosen directory is heard once the focus is back in the window, after what the focus
    says and not cut off by it, and the focus stays on the button. Xvfb has no window manager, so
    xdotool gives the focus back, as a window manager does once the chooser has closed."""
    subprocess.run(["xdotool", "windowfocus", "--sync", x_window(TITLE)], check=True)
    heard = screen_reader.check_heard_once(f"Katalog: {directory}", since)
    button = find(application, "push button", "Wybierz katalog")
    if not focused(button):
        fail(f"after '{heard}' the focus left the button")
    print(f"real window, screen reader: '{heard}'")


def check_preview_failure_heard(screen_reader, application, png_list):
    """A picture that cannot be shown (an empty file): the reason is heard, and the focus stays on
    the picture's entry."""
    since = screen_reader.settle()
    entry = png_list.getChildAtIndex(entries(png_list).index("okładka.png"))
    click(entry)
    heard = screen_reader.check_heard_once("Błąd podglądu: ", since)
    if status_text(application) not in heard:
        fail(f"Orca said '{heard}', the status line reads '{status_text(application)}'")
    if not focused(entry):
        fail(f"after '{heard}' the focus left okładka.png")
    print(f"real window, screen reader: '{heard}'")


def check_mark_heard(screen_reader, mp3_list):
    """A track that has its picture says so when the keyboard reaches it."""
    since = screen_reader.settle()
    click(mp3_list.getChildAtIndex(1))
    subprocess.run(["xdotool", "key", "Up"], check=True)
    place = screen_reader.wait_until_said(HAS_PICTURE, since)
    said = screen_reader.said()[since:place + 1]
    if not any(entries(mp3_list)[0] in utterance for utterance in said):
        fail(f"Orca said {said}, not the track's name")
    print(f"real window, screen reader: {said[-2:]}")


def rename_first_to_first(application, mp3_list, png_list):
    """Gives the first track the first picture, as a person would, and dismisses the report."""
    click(mp3_list.getChildAtIndex(0))
    click(png_list.getChildAtIndex(0))
    click(find(application, "push button", "PRZYPISZ I ZMIEŃ NAZWĘ"))
    wait_for("the success report", lambda: x_window("Sukces"))
    click(wait_for("its OK button", lambda: find(application, "push button", "OK")))
    wait_for("the report to close", lambda: not x_window("Sukces"))


def the_lists(application):
    """Both lists, named for screen readers and empty, as they are at start."""
    mp3_list = find(application, "list", "Pliki MP3")
    png_list = find(application, "list", "Pliki PNG")
    if mp3_list is None or png_list is None:
        fail("the lists are not named for screen readers")
    if entries(mp3_list) or entries(png_list):
        fail("the lists are not empty at start")
    return mp3_list, png_list


def check_lists(mp3_list, png_list, expected_mp3, expected_png):
    wait_for("the MP3 list to fill", lambda: entries(mp3_list))
    if entries(mp3_list) != expected_mp3:
        fail(f"MP3 list shows {entries(mp3_list)}, not {expected_mp3}")
    if entries(png_list) != expected_png:
        fail(f"PNG list shows {entries(png_list)}, not {expected_png}")


def check_first_track_marked(mp3_list, png_list, expected_mp3, expected_png):
    """After the first track got the first picture, the lists refill and only that track says
    it has its picture."""
    wait_for("the lists to refill", lambda: entries(png_list) and entries(png_list) != expected_png)
    expected_marks = [HAS_PICTURE] + [""] * (len(expected_mp3) - 1)
    if descriptions(mp3_list) != expected_marks:
        fail(f"after the rename the tracks read {descriptions(mp3_list)}, not {expected_marks}")


def relative_luminance(rgb):
    """WCAG 2.1: each sRGB channel linearised, then weighted."""
    def linear(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(first, second):
    lighter, darker = sorted((relative_luminance(first), relative_luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def drawn_pixels(node):
    """The screen's pixels under an accessible node, as (r, g, b) tuples."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    dump = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                           f"{box.width}x{box.height}+{box.x}+{box.y}", "-depth", "8", "txt:-"],
                          capture_output=True, text=True, check=True).stdout
    pixels = []
    for line in dump.splitlines()[1:]:
        hex_colour = line.split("#", 1)[1][:6]
        pixels.append(tuple(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4)))
    return pixels


def check_status_contrast(application, text):
    """The status line as drawn: its background is the colour most of its pixels have, its text
    the pixel that stands out most; the two must reach 4.5:1."""
    label = wait_for(f"the status line '{text}'",
                     lambda: pyatspi.findDescendant(
                         application, lambda node: node is not None and node.getRoleName() == "label"
                         and node.name.startswith(text)))
    time.sleep(0.3)  # the label is named before it is painted
    pixels = drawn_pixels(label)
    background = max(set(pixels), key=pixels.count)
    text_colour = max(pixels, key=lambda pixel: contrast(pixel, background))
    ratio = contrast(text_colour, background)
    print(f"real window, dark scheme: '{label.name[:24]}' drawn #{bytes(text_colour).hex()} on "
          f"#{bytes(background).hex()}, {ratio:.2f}:1")
    if ratio < READABLE:
        fail(f"the status line '{label.name}' reaches only {ratio:.2f}:1")


def check_line_heights(mp3_list, png_list):
    """A track and its picture stand side by side: every line of both lists, marked or not, has
    one height."""
    heights = {name: {child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).height
                      for child in (node.getChildAtIndex(i) for i in range(node.childCount))}
               for name, node in (("MP3", mp3_list), ("PNG", png_list))}
    print(f"real window: line heights {heights}")
    if len(heights["MP3"] | heights["PNG"]) != 1:
        fail(f"the lists' lines differ in height: {heights}")


def check_dark_window(application, png_list):
    """Under the dark scheme: the directory's status reads, a picture that is a track's says so,
    and a failed preview's status reads."""
    check_status_contrast(application, "Katalog: ")
    expected = ["Obraz utworu " + name[:-len(".png")] + ".mp3" if name == "Utwór.png" else ""
                for name in entries(png_list)]
    if descriptions(png_list) != expected:
        fail(f"the pictures read {descriptions(png_list)}, not {expected}")
    click(png_list.getChildAtIndex(entries(png_list).index("pusty.png")))
    check_status_contrast(application, "Błąd podglądu: ")


def main():
    program, directory = sys.argv[1], sys.argv[2]
    expected_mp3, expected_png = json.loads(sys.argv[3]), json.loads(sys.argv[4])
    screenshot = sys.argv[5] if len(sys.argv) > 5 else None
    # The screen reader is running before the program starts, as on a blind user's desktop.
    screen_reader = ScreenReader(SCREEN_READER_DIRECTORY, fail) if SCREEN_READER_DIRECTORY else None
    # With Orca listening, the chooser opens beside the directory, whose name alone is typed then.
    # Every directory the chooser reads on the way (/tmp, say, on a busy machine) sends Orca
    # events for each of its entries, hundreds of them, more than Orca works through in time.
    app = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           cwd=os.path.dirname(directory) if screen_reader else None)
    try:
        wait_for("the main window", lambda: x_window(TITLE))
        application = wait_for("the program on the accessibility bus", accessible_application)
        wait_for("the button", lambda: find(application, "push button", "Wybierz katalog"))
        mp3_list, png_list = the_lists(application)
        if CHECK_CONTRAST:
            check_status_contrast(application, "Wybierz katalog...")

        # From here on, so that a status read out as the chooser closes, to be cut off by the
        # returning focus, counts too.
        typing = screen_reader.mark() if screen_reader else 0
        # At a person's pace when Orca listens: each key sends it a handful of events, and Orca
        # prunes the news it holds (a notification's among them) once more than fifty wait.
        delay, typed = ("100", os.path.basename(directory)) if screen_reader else ("20", directory)
        choose_in_chooser(application, typed + "/", delay=delay,
                          before_return=screen_reader.settle if screen_reader else None)
        if screen_reader:
            check_directory_heard(screen_reader, application, directory, typing)

        check_lists(mp3_list, png_list, expected_mp3, expected_png)
        status = wait_for("the status line",
                          lambda: find(application, "label", f"Katalog: {directory}")
                          or find(application, "label", f"Katalog: {directory}/"))
        print(f"real window: lists {entries(mp3_list)} {entries(png_list)}, status '{status.name}'")
        check_line_heights(mp3_list, png_list)
        if CHECK_CONTRAST:
            check_dark_window(application, png_list)
        elif not screenshot:
            if any(descriptions(mp3_list)):
                fail(f"tracks marked before any has its picture: {descriptions(mp3_list)}")
            check_previews(application, png_list)
            if screen_reader:
                check_preview_failure_heard(screen_reader, application, png_list)
            assign_with_no_track(application, screen_reader)
            rename_first_to_first(application, mp3_list, png_list)
            check_first_track_marked(mp3_list, png_list, expected_mp3, expected_png)
            print(f"real window: after the rename {entries(png_list)}, tracks read {descriptions(mp3_list)}")
            if screen_reader:
                check_mark_heard(screen_reader, mp3_list)
        if screenshot:
            click(mp3_list.getChildAtIndex(2))
            click(png_list.getChildAtIndex(3))
            time.sleep(1.0)
            subprocess.run(["import", "-window", x_window(TITLE), screenshot], check=True)
            print(f"screenshot: {screenshot}")
    finally:
        try:
            app.terminate()
            printed, _ = app.communicate(timeout=10)
        finally:
            if screen_reader:
                screen_reader.stop()
    # The program's only voice is its window.
    if printed:
        fail(f"the program printed: {printed.decode(errors='replace')!r}")


if __name__ == "__main__":
    main()
