// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/file_assigner_app.h"

#include "base/failure_text.h"
#include "pairing/chosen_directory.h"
#include "pairing/directory_listing.h"
#include "pairing/png_rename.h"
#include "preview/image_thumbnail.h"
#include "ui/marked_name_delegate.h"
#include "ui/screen_reader_notification.h"
#include "ui/single_selection_list_view.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <functional>

namespace {

const QString window_title = QStringLiteral("Narzędzie do przypisywania plików");
const QString error_title = QStringLiteral("Błąd");
// Before the failure text, wherever a directory could not be listed.
const QString listing_failure_lead = QStringLiteral("Nie udało się odczytać katalogu: ");
constexpr int window_width = 1000;
constexpr int window_height = 650;

// Runs one user action. Whatever escapes it ends only that action and goes to `report`, the way
// the action reports its own failures; should the report itself fail, the window still lives on.
template<typename Action, typename Report>
void run_action(Action &&action, Report &&report) noexcept
{
    try {
        action();
        return;
    } catch (...) {
        try {
            report(failure_text_of(std::current_exception()));
        } catch (...) {
        }
    }
}

// One of the three equal columns of the middle area, headed by `heading`. Its width hint is
// ignored, so that the three always share the width equally, whatever their content asks for.
QWidget *add_column(QHBoxLayout *main_layout, const QString &heading)
{
    auto *column = new QWidget(main_layout->parentWidget());
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *heading_label = new QLabel(heading, column);
    heading_label->setFont(QFont(QStringLiteral("Helvetica"), 12));
    heading_label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading_label);
    main_layout->addWidget(column, 1);
    return column;
}

// The list that fills the rest of a column. Qt gives a list no accessible name, even under a
// heading; it takes the heading's, so that a screen reader says which list it is.
SingleSelectionListView *add_list(QWidget *column, FileNameListModel *names, const QString &name)
{
    auto *list = new SingleSelectionListView(column);
    list->setModel(names);
    list->setAccessibleName(name);
    // Both lists mark some names; lines as high as bare text keep a track and its picture side
    // by side.
    list->setItemDelegate(new MarkedNameDelegate(list));
    static_cast<QBoxLayout *>(column->layout())->addWidget(list, 1);
    return list;
}

// Where the keyboard stands in a list that a rename is about to refill: the entry to go on with,
// by name, and, should that name be gone after the refill, the row to fall back on.
struct KeyboardPlace
{
    FileName name;
    int row = -1;
    QPoint scroll_position;
};

// The place after the entry at `row`: the entry that follows it, passing over `passed_over` (the
// name the renamed picture takes, which may stand right after it), or else the entry itself, the
// list's last. A renamed picture's own name is gone after the refill: its row is then the place.
KeyboardPlace place_after(const SingleSelectionListView &list, const FileNameListModel &names, int row,
                          const FileName &passed_over)
{
    KeyboardPlace place{names.name_at(row), row, list.scroll_position()};
    for (int next = row + 1; next < names.rowCount(); ++next) {
        if (names.name_at(next) != passed_over) {
            place.name = names.name_at(next);
            break;
        }
    }
    return place;
}

// Back at `place` in the refilled list: at its entry, if that is still listed, else at its row
// within the list.
void return_to(SingleSelectionListView &list, const FileNameListModel &names, const KeyboardPlace &place)
{
    const int count = names.rowCount();
    int row = std::min(place.row, count - 1);
    for (int candidate = 0; candidate < count; ++candidate) {
        if (names.name_at(candidate) == place.name) {
            row = candidate;
            break;
        }
    }
    list.set_keyboard_place(row, place.scroll_position);
}

// What a track that already has its picture says, on its tooltip and to a screen reader.
std::vector<QString> track_marks(const std::vector<bool> &has_picture)
{
    std::vector<QString> marks;
    marks.reserve(has_picture.size());
    for (const bool marked : has_picture)
        marks.push_back(marked ? QStringLiteral("Ma już obraz PNG") : QString());
    return marks;
}

// What a picture that is already a track's says: the track's name.
std::vector<QString> picture_marks(const std::vector<FileName> &tracks)
{
    std::vector<QString> marks;
    marks.reserve(tracks.size());
    for (const FileName &track : tracks)
        marks.push_back(track.isEmpty() ? QString() : QStringLiteral("Obraz utworu ") + display_text(track));
    return marks;
}

// Runs `changed` each time the watched widget's palette has changed: Qt sends the widget a
// PaletteChange after the new palette is in place, also when the application's palette changes.
class PaletteWatcher final : public QObject
{
public:
    PaletteWatcher(QWidget *watched, std::function<void()> changed)
        : QObject(watched)
        , changed_(std::move(changed))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Nothing may leave an event filter; a recolouring that failed keeps the old colour.
        if (event->type() == QEvent::PaletteChange) {
            try {
                changed_();
            } catch (...) {
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

} // namespace

FileAssignerApp::FileAssignerApp(QWidget &master, UserDialogs &dialogs, FileSystem &file_system)
    : master(master)
    , dialogs_(dialogs)
    , file_system_(file_system)
{
    master.setWindowTitle(window_title);
    master.resize(window_width, window_height);
    setup_gui();
}

void FileAssignerApp::setup_gui()
{
    auto *window_layout = new QVBoxLayout(&master);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // The default constraint would force the window up to its content's minimum size, so a long
    // path on the status line would widen it. The window keeps the size it was given and cuts off
    // what does not fit.
    window_layout->setSizeConstraint(QLayout::SetNoConstraint);

    // 1. The directory row.
    path_frame = new QWidget(&master);
    path_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *path_layout = new QHBoxLayout(path_frame);
    path_layout->setContentsMargins(10, 10, 10, 10);
    path_layout->setSpacing(0);
    path_layout->addWidget(new QLabel(QStringLiteral("Wybierz katalog z plikami:"), path_frame));
    path_layout->addSpacing(10);
    choose_directory_button = new QPushButton(QStringLiteral("Wybierz katalog"), path_frame);
    // Outside a dialog a button answers only Space; here Return presses the focused one too.
    choose_directory_button->setAutoDefault(true);
    path_layout->addWidget(choose_directory_button);
    path_layout->addSpacing(10);
    path_layout->addStretch(1);
    window_layout->addWidget(path_frame);

    // 2. The middle area: 10 pixels around it, 5 on each side of every column.
    main_frame = new QWidget(&master);
    auto *main_layout = new QHBoxLayout(main_frame);
    main_layout->setContentsMargins(10 + 5, 10, 10 + 5, 10);
    main_layout->setSpacing(5 + 5);
    window_layout->addWidget(main_frame, 1);

    const QString mp3_heading = QStringLiteral("Pliki MP3");
    QWidget *mp3_column = add_column(main_layout, mp3_heading);
    mp3_listbox = add_list(mp3_column, &mp3_names_, mp3_heading);

    const QString png_heading = QStringLiteral("Pliki PNG");
    QWidget *png_column = add_column(main_layout, png_heading);
    png_listbox = add_list(png_column, &png_names_, png_heading);

    const QString preview_heading = QStringLiteral("Podgląd PNG");
    QWidget *preview_column = add_column(main_layout, preview_heading);
    image_preview_label = new QLabel(preview_column);
    image_preview_label->setAccessibleName(preview_heading);
    auto *preview_layout = static_cast<QBoxLayout *>(preview_column->layout());
    preview_layout->addWidget(image_preview_label, 0, Qt::AlignHCenter);
    preview_layout->addStretch(1);

    // 3. The button row.
    button_frame = new QWidget(&master);
    button_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *button_layout = new QHBoxLayout(button_frame);
    button_layout->setContentsMargins(0, 20, 0, 20);
    assign_button = new QPushButton(QStringLiteral("PRZYPISZ I ZMIEŃ NAZWĘ"), button_frame);
    assign_button->setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    assign_button->setAutoDefault(true);
    button_layout->addWidget(assign_button, 0, Qt::AlignHCenter);
    window_layout->addWidget(button_frame);

    // 4. The status line, straight in the window.
    status_label = new QLabel(&master);
    // The status line shows paths, and a directory named "<h1>Muzyka" is no heading.
    status_label->setTextFormat(Qt::PlainText);
    status_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    window_layout->addSpacing(10);
    window_layout->addWidget(status_label, 0, Qt::AlignHCenter);
    window_layout->addSpacing(10);
    // Outside the layout: it takes no room.
    status_notification = new ScreenReaderNotification(&master);
    set_status(QStringLiteral("Wybierz katalog..."), StatusState::prompt);
    // The label draws on the window's background, so the window's palette decides its colour.
    new PaletteWatcher(&master, [this] { colour_status(); });

    QObject::connect(choose_directory_button, &QPushButton::clicked, &master, [this] { select_directory(); });
    QObject::connect(png_listbox, &SingleSelectionListView::selected_by_user, &master,
                     [this] { show_image_preview(); });
    QObject::connect(assign_button, &QPushButton::clicked, &master, [this] { assign_and_rename_file(); });
}

void FileAssignerApp::select_directory()
{
    run_action(
        [this] {
            const QString directory_path =
                dialogs_.choose_directory(&master, QStringLiteral("Wybierz katalog z plikami"));
            if (directory_path.isEmpty())
                return;
            selected_directory = directory_path;
            resolved_text_.reset(); // the same text chosen again is looked up again
            if (!populate_lists())
                return;
            set_status(QStringLiteral("Katalog: ") + directory_path, StatusState::directory);
        },
        [this](const QString &failure) { report_listing_failure(failure); });
}

bool FileAssignerApp::populate_lists()
{
    bool listed = false;
    run_action([&] { listed = refill_lists(); },
               [this](const QString &failure) {
                   mp3_names_.clear();
                   png_names_.clear();
                   report_listing_failure(failure);
               });
    return listed;
}

bool FileAssignerApp::refill_lists()
{
    mp3_names_.clear();
    png_names_.clear();
    // Refilled lists start at the top; after a rename the caller brings the place back.
    mp3_listbox->scrollToTop();
    png_listbox->scrollToTop();
    mp3_listbox->set_empty_text({});
    png_listbox->set_empty_text({});
    clear_preview();
    if (selected_directory.isEmpty())
        return true;

    const std::optional<QByteArray> directory = directory_bytes();
    DirectoryListing listing;
    listing.status = DirectoryListing::Status::not_found;
    if (directory)
        listing = list_directory(*directory);
    switch (listing.status) {
    case DirectoryListing::Status::listed:
        mp3_names_.set_names(std::move(listing.mp3_names), track_marks(listing.mp3_has_picture));
        png_names_.set_names(std::move(listing.png_names), picture_marks(listing.png_tracks));
        return true;
    case DirectoryListing::Status::not_found:
        dialogs_.show_message(&master, UserDialogs::MessageKind::error, error_title,
                              QStringLiteral("Nie znaleziono wybranego katalogu."));
        return true;
    case DirectoryListing::Status::unreadable:
        // No box and no new status: the empty lists themselves say why they are empty.
        mp3_listbox->set_empty_text(listing_failure_lead + listing.failure);
        png_listbox->set_empty_text(listing_failure_lead + listing.failure);
        break;
    }
    return false;
}

void FileAssignerApp::report_listing_failure(const QString &failure)
{
    dialogs_.show_message(&master, UserDialogs::MessageKind::error, error_title,
                          listing_failure_lead + failure);
}

void FileAssignerApp::show_image_preview()
{
    run_action([this] { preview_selected_png(); }, [this](const QString &failure) { report_preview_failure(failure); });
}

void FileAssignerApp::preview_selected_png()
{
    const int row = png_listbox->selected_row();
    if (row < 0)
        return;
    const std::optional<QByteArray> directory = directory_bytes();
    if (!directory)
        return;
    const QByteArray full_path = join_path(*directory, png_names_.name_at(row));
    // Rendered at the screen's own resolution, so that a scaled screen shows it sharp.
    Thumbnail thumbnail = image_thumbnail(full_path, image_preview_label->devicePixelRatioF());
    if (thumbnail.image.isNull()) {
        report_preview_failure(thumbnail.failure);
        return;
    }
    image_tk = QPixmap::fromImage(std::move(thumbnail.image));
    image_preview_label->setPixmap(*image_tk);
}

void FileAssignerApp::report_preview_failure(const QString &failure)
{
    clear_preview();
    set_status(QStringLiteral("Błąd podglądu: ") + failure, StatusState::failure);
}

void FileAssignerApp::assign_and_rename_file()
{
    run_action([this] { rename_selected_png(); }, [this](const QString &failure) { report_rename_failure(failure); });
}

void FileAssignerApp::report_rename_failure(const QString &failure)
{
    dialogs_.show_message(&master, UserDialogs::MessageKind::error, error_title,
                          QStringLiteral("Nie udało się zmienić nazwy pliku: ") + failure);
}

void FileAssignerApp::rename_selected_png()
{
    const int mp3_row = mp3_listbox->selected_row();
    const int png_row = png_listbox->selected_row();
    if (mp3_row < 0 || png_row < 0) {
        dialogs_.show_message(&master, UserDialogs::MessageKind::warning, error_title,
                              QStringLiteral("Musisz wybrać jeden plik MP3 i jeden plik PNG."));
        return;
    }
    // Copies: the refill below replaces the names the lists hold.
    const FileName selected_mp3_name = mp3_names_.name_at(mp3_row);
    const FileName selected_png_name = png_names_.name_at(png_row);
    const FileName new_png_name = paired_png_name(selected_mp3_name);
    const std::optional<QByteArray> chosen = directory_bytes();
    if (!chosen)
        return; // the lists are empty: nothing can be selected
    const QByteArray &directory = *chosen;
    const QByteArray old_png_path = join_path(directory, selected_png_name);
    const QByteArray new_png_path = join_path(directory, new_png_name);

    if (old_png_path == new_png_path) {
        dialogs_.show_message(&master, UserDialogs::MessageKind::information, QStringLiteral("Informacja"),
                              QStringLiteral("Nazwy plików są już zgodne."));
        return;
    }
    // Opened once, so that the question and the rename concern the same directory. The consent
    // is given to files: the PNG selected now, and the entry the question is about.
    OpenDirectory opened(file_system_, directory);
    RenameConsent consent{HeldEntry(opened, selected_png_name)};
    if (target_exists(opened, new_png_name)) {
        consent.replaced.emplace(opened, new_png_name);
        if (!dialogs_.ask_yes_no(&master, QStringLiteral("Uwaga"),
                                 QStringLiteral("Plik ") + display_text(new_png_name)
                                     + QStringLiteral(" już istnieje. Czy go nadpisać?")))
            return;
    }

    const PngRenameResult result = rename_png(opened, selected_png_name, new_png_name, consent);
    switch (result.outcome) {
    case PngRenameResult::Outcome::renamed: {
        dialogs_.show_message(&master, UserDialogs::MessageKind::information, QStringLiteral("Sukces"),
                              QStringLiteral("Zmieniono nazwę: ") + display_text(selected_png_name)
                                  + QStringLiteral(" -> ") + display_text(new_png_name));
        // The refill leaves nothing selected, but the keyboard goes on where the user was: at the
        // track after the one that got its picture, and at the picture after the renamed one.
        const KeyboardPlace mp3_place = place_after(*mp3_listbox, mp3_names_, mp3_row, FileName());
        const KeyboardPlace png_place = place_after(*png_listbox, png_names_, png_row, new_png_name);
        populate_lists();
        return_to(*mp3_listbox, mp3_names_, mp3_place);
        return_to(*png_listbox, png_names_, png_place);
        break;
    }
    case PngRenameResult::Outcome::target_not_replaced:
        dialogs_.show_message(&master, UserDialogs::MessageKind::error, error_title,
                              QStringLiteral("Nie można usunąć istniejącego pliku: ") + result.failure);
        break;
    case PngRenameResult::Outcome::rename_failed: {
        QString failure = result.failure;
        for (const QByteArray &interim_path : result.interim_paths)
            failure += QStringLiteral("\n\nPlik ") + display_text(selected_png_name)
                       + QStringLiteral(" jest teraz w katalogu pod tymczasową nazwą „")
                       + display_text(interim_path) + QStringLiteral("”");
        report_rename_failure(failure);
        break;
    }
    case PngRenameResult::Outcome::same_file_behind_links:
        dialogs_.show_message(&master, UserDialogs::MessageKind::information, QStringLiteral("Informacja"),
                              QStringLiteral("Pliki ") + display_text(selected_png_name) + QStringLiteral(" i ")
                                  + display_text(new_png_name)
                                  + QStringLiteral(" wskazują na ten sam obraz. Niczego nie zmieniono."));
        break;
    }
}

std::optional<QByteArray> FileAssignerApp::directory_bytes()
{
    if (resolved_text_ != selected_directory) {
        resolved_bytes_ = chosen_directory_bytes(selected_directory);
        resolved_text_ = selected_directory;
    }
    return resolved_bytes_;
}

void FileAssignerApp::clear_preview()
{
    image_preview_label->clear();
    image_tk.reset();
}

void FileAssignerApp::set_status(const QString &text, StatusState state)
{
    status_state_ = state;
    colour_status();
    status_label->setText(text);
    status_notification->announce(text);
}

void FileAssignerApp::colour_status()
{
    QPalette palette = status_label->palette();
    palette.setColor(QPalette::WindowText, status_colour(status_state_, master.palette()));
    status_label->setPalette(palette);
}
