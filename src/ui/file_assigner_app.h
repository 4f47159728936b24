// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pairing/file_system.h"
#include "ui/file_name_list_model.h"
#include "ui/status_colours.h"
#include "ui/user_dialogs.h"

#include <QPixmap>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;
class ScreenReaderNotification;
class SingleSelectionListView;

// The program's one window: it pairs a PNG image with an MP3 file of the chosen directory by
// renaming the PNG after the MP3. All state of a run lives here; each user action is one
// operation that runs to its end on the event thread.
class FileAssignerApp
{
public:
    // Builds the window in `master`. It asks and tells the user through `dialogs` and renames
    // through `file_system`, both of which must outlive it: the program hands it the real ones,
    // tests script the user's answers and make the file-system calls fail.
    FileAssignerApp(QWidget &master, UserDialogs &dialogs, FileSystem &file_system);

    FileAssignerApp(const FileAssignerApp &) = delete;
    FileAssignerApp &operator=(const FileAssignerApp &) = delete;

    // "Wybierz katalog": asks for a directory and, unless the user cancels, lists it.
    void select_directory();
    // Empties both lists and the preview, then fills the lists from selected_directory. A missing
    // directory is reported in a message box. Returns false when the directory exists but cannot
    // be listed (no permission, not a directory): the lists then stay empty, each saying why in its
    // viewport until they are next filled, with no box.
    // A failure beyond those (memory ran out) also leaves them empty, reported in an error box.
    bool populate_lists();
    // "PRZYPISZ I ZMIEŃ NAZWĘ": gives the selected PNG the selected MP3's base name plus ".png",
    // asking first when something exists at that name. Every outcome but a declined question is
    // reported in a message box. After a successful rename the lists are refilled once the user
    // has dismissed the report; should the directory then no longer be listable, the lists stay
    // empty with no further box, as when such a directory is chosen (the rename itself did
    // happen, so no error follows its success report). A missing directory is reported as always.
    void assign_and_rename_file();

    // Shows the thumbnail of the PNG selected in png_listbox, decoded afresh; a file that cannot
    // be shown empties the preview and turns the status line red with the reason.
    void show_image_preview();

    // Takes the image off the preview area and releases it.
    void clear_preview();
    // The only way the status line changes: its text and its state, whose colour suits the
    // window's colour scheme (status_colour), always together.
    void set_status(const QString &text, StatusState state);

    QWidget &master;
    QString selected_directory;
    std::optional<QPixmap> image_tk;

    SingleSelectionListView *mp3_listbox = nullptr;
    SingleSelectionListView *png_listbox = nullptr;
    QLabel *image_preview_label = nullptr;
    QLabel *status_label = nullptr;
    // Reads each new status out to a screen reader; it shows nothing.
    ScreenReaderNotification *status_notification = nullptr;

    QWidget *path_frame = nullptr;
    QWidget *main_frame = nullptr;
    QWidget *button_frame = nullptr;
    QPushButton *choose_directory_button = nullptr;
    QPushButton *assign_button = nullptr;

    // The names behind the two lists, as bytes.
    const FileNameListModel &mp3_names() const { return mp3_names_; }
    const FileNameListModel &png_names() const { return png_names_; }

private:
    void setup_gui();
    // Gives the status line its state's colour for the window's current palette; run again
    // whenever the palette changes, as when the desktop switches to a dark scheme.
    void colour_status();
    // The bodies of the three actions; each action reports what escapes its body as it reports
    // its own failures.
    bool refill_lists();
    void preview_selected_png();
    void rename_selected_png();
    void report_listing_failure(const QString &failure);
    void report_preview_failure(const QString &failure);
    void report_rename_failure(const QString &failure);
    // The bytes of the directory that selected_directory names, resolved once for each choice; none
    // when the text names no one directory.
    std::optional<QByteArray> directory_bytes();

    UserDialogs &dialogs_;
    FileSystem &file_system_;
    FileNameListModel mp3_names_{check_mark_icon()};
    FileNameListModel png_names_{track_picture_icon()};
    StatusState status_state_ = StatusState::prompt;
    std::optional<QString> resolved_text_;
    std::optional<QByteArray> resolved_bytes_;
};
