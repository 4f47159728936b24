// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fat_mount.h"
#include "file_assigner_app.h"
#include "file_system.h"
#include "fixture_directory.h"
#include "single_selection_list_view.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = UserDialogs::MessageKind;
using Message = ScriptedDialogs::Message;
using Question = ScriptedDialogs::Question;

// One entry of a fixture directory.
struct Entry
{
    enum class Type { file, directory, link, hard_link };
    Type type;
    QByteArray name;
    QByteArray data; // a file's content, a link's target, or the entry a hard link shares
};

Entry file(const QByteArray &name, const QByteArray &content)
{
    return {Entry::Type::file, name, content};
}
Entry directory(const QByteArray &name)
{
    return {Entry::Type::directory, name, {}};
}
Entry symbolic_link(const QByteArray &name, const QByteArray &target)
{
    return {Entry::Type::link, name, target};
}
Entry hard_link(const QByteArray &name, const QByteArray &existing)
{
    return {Entry::Type::hard_link, name, existing};
}

enum class Call { status, link_status, rename, rename_without_replacing, hard_link, remove };

// One meddling with one file-system call, the first that matches. A pattern matches a name
// exactly; "" matches any, "." any hidden name (the rename's own temporary names).
struct Fault
{
    enum class Act {
        fail,            // the call fails with `error` and does nothing
        done_but_fails,  // the call is done, then reports `error`, as a retried NFS request can
        make_file_first, // someone makes a file at the name just before the call
        link_png_first,  // someone makes the name a hard link of `from` just before the call
    };
    Call call;
    QByteArray from; // the source of a rename or link
    QByteArray path; // the destination of a rename or link, or the one name of other calls
    Act act = Act::fail;
    int error = 0;
};

// What the file system can do, besides what it is asked.
enum class Abilities {
    native,              // renameat2 with RENAME_NOREPLACE and hard links
    no_rename_flags,     // EINVAL for RENAME_NOREPLACE, as several FUSE file systems answer
    no_flags_nor_links,  // and EPERM for link(2), as FAT answers
};

// The real calls, made to lack an ability or to fail, as a table row asks.
class MeddlingFileSystem final : public FileSystem
{
public:
    Abilities abilities = Abilities::native;
    QList<Fault> faults;
    // Like a file system that ignores letter case in the kernel (vfat, ext4 casefold): a name
    // that differs from an entry's only in ASCII letter case reaches that entry.
    bool ignores_case = false;
    // Calls counted from the press on; from the call of that number on, each fails with EIO
    // and does nothing, as though the program had been killed just before it.
    int calls_made = 0;
    int failing_from_call = -1;
    bool failing_once = false;       // only the call of that number fails
    bool failing_after_done = false; // and it is done before it reports EIO

    int status(int directory, const FileName &name, struct stat &result) override
    {
        return answer(directory, Call::status, {}, name,
                      [&] { return FileSystem::status(directory, spelled(directory, name), result); });
    }
    int link_status(int directory, const FileName &name, struct stat &result) override
    {
        return answer(directory, Call::link_status, {}, name,
                      [&] { return FileSystem::link_status(directory, spelled(directory, name), result); });
    }
    int rename(int directory, const FileName &from, const FileName &to) override
    {
        return answer(directory, Call::rename, from, to, [&] {
            return FileSystem::rename(directory, spelled(directory, from), spelled(directory, to));
        });
    }
    int rename_without_replacing(int directory, const FileName &from, const FileName &to) override
    {
        if (abilities != Abilities::native)
            return EINVAL;
        return answer(directory, Call::rename_without_replacing, from, to, [&] {
            return FileSystem::rename_without_replacing(directory, spelled(directory, from), spelled(directory, to));
        });
    }
    int hard_link(int directory, const FileName &from, const FileName &to) override
    {
        if (abilities == Abilities::no_flags_nor_links)
            return EPERM;
        return answer(directory, Call::hard_link, from, to, [&] {
            return FileSystem::hard_link(directory, spelled(directory, from), spelled(directory, to));
        });
    }
    int remove(int directory, const FileName &name) override
    {
        return answer(directory, Call::remove, {}, name,
                      [&] { return FileSystem::remove(directory, spelled(directory, name)); });
    }

private:
    static bool matches(const QByteArray &pattern, const QByteArray &name)
    {
        return pattern.isEmpty() || name == pattern || (pattern == "." && name.startsWith('.'));
    }

    // The entry's own spelling of the name, where letter case is ignored.
    QByteArray spelled(int directory, const QByteArray &name) const
    {
        if (!ignores_case)
            return name;
        const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR *listing = ::fdopendir(listed);
        if (!listing)
            return name;
        QByteArray found = name;
        while (const dirent *entry = ::readdir(listing)) {
            if (qstricmp(entry->d_name, name.constData()) == 0) {
                found = entry->d_name;
                break;
            }
        }
        ::closedir(listing);
        return found;
    }

    // The call as meddled with: a failure that does nothing, or the real call and its own result,
    // or the real call done and a failure reported all the same.
    template<typename Real>
    int answer(int directory, Call call, const QByteArray &from, const QByteArray &name, Real real)
    {
        bool done_first = false;
        const int error = meddle(directory, call, from, name, done_first);
        if (error != 0 && !done_first)
            return error;
        const int result = real();
        return result == 0 ? error : result;
    }

    int meddle(int directory, Call call, const QByteArray &from, const QByteArray &name, bool &done_first)
    {
        const int number = calls_made++;
        if (failing_from_call >= 0 && (failing_once ? number == failing_from_call : number >= failing_from_call)) {
            done_first = failing_after_done;
            return EIO;
        }
        const auto fault = std::find_if(faults.begin(), faults.end(), [&](const Fault &f) {
            return f.call == call && matches(f.from, from) && matches(f.path, name);
        });
        if (fault == faults.end())
            return 0;
        const Fault now = *fault;
        faults.erase(fault);
        switch (now.act) {
        case Fault::Act::fail:
            return now.error;
        case Fault::Act::done_but_fails:
            done_first = true;
            return now.error;
        case Fault::Act::make_file_first: {
            const int fd = ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, "LATE", 4);
                ::close(fd);
            }
            break;
        }
        case Fault::Act::link_png_first:
            ::linkat(directory, from.constData(), directory, name.constData(), 0);
            break;
        }
        return 0;
    }
};

// How a sequence of calls is stopped at one of them.
enum class Stop {
    killed,                  // that call and every later one fail and do nothing, undo included
    one_call_fails,          // only that call fails, and does nothing
    one_call_done_but_fails, // only that call fails, after it was done
};

// One press of the button, and what the user and the directory show afterwards.
struct Case
{
    QList<Entry> entries = {};
    QByteArray mp3 = {};                  // "" selects nothing in the MP3 list
    QByteArray png = {};                  // "" selects nothing in the PNG list
    QByteArray removed_before_press = {}; // someone else deletes this file after the lists were filled
    QList<bool> answers = {};             // Tak / Nie, in the order asked
    Abilities abilities = Abilities::native;
    QList<Fault> faults = {};
    bool ignores_case = false;

    QList<Question> questions = {};
    QList<Message> messages = {};                      // "<dir>" stands for the directory's path
    QByteArrayList after = {};                         // every entry: "name=content", "name/", "name -> target"
    std::optional<QByteArrayList> png_list_after = {}; // the PNG list once refilled; none: not refilled
};

Question overwrite_question(const QString &name)
{
    return {QStringLiteral("Uwaga"),
            QStringLiteral("Plik ") + name + QStringLiteral(" już istnieje. Czy go nadpisać?")};
}
Message no_selection()
{
    return {Kind::warning, QStringLiteral("Błąd"), QStringLiteral("Musisz wybrać jeden plik MP3 i jeden plik PNG.")};
}
Message names_match()
{
    return {Kind::information, QStringLiteral("Informacja"), QStringLiteral("Nazwy plików są już zgodne.")};
}
Message renamed(const QString &old_and_new)
{
    return {Kind::information, QStringLiteral("Sukces"), QStringLiteral("Zmieniono nazwę: ") + old_and_new};
}
Message cannot_remove(const QString &failure)
{
    return {Kind::error, QStringLiteral("Błąd"),
            QStringLiteral("Nie można usunąć istniejącego pliku: ") + failure};
}
Message rename_failed(const QString &failure)
{
    return {Kind::error, QStringLiteral("Błąd"), QStringLiteral("Nie udało się zmienić nazwy pliku: ") + failure};
}

void make_entries(const QByteArray &root, const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        const QByteArray path = root + '/' + entry.name;
        switch (entry.type) {
        case Entry::Type::file:
            make_file(path, entry.data);
            break;
        case Entry::Type::directory:
            make_directory(path);
            break;
        case Entry::Type::link:
            QVERIFY2(::symlink(QByteArray(entry.data).replace("<dir>", root).constData(), path.constData()) == 0,
                     path.constData());
            break;
        case Entry::Type::hard_link:
            QVERIFY2(::link((root + '/' + entry.data).constData(), path.constData()) == 0, path.constData());
            break;
        }
    }
}

QByteArray content_of(const QByteArray &path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<unreadable>";
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

// Every entry of the directory by its exact bytes, sorted, with what it is and holds. A file
// that shares its content with another name says how many names it has.
QByteArrayList entries_of(const QByteArray &root)
{
    QByteArrayList entries;
    DIR *listing = ::opendir(root.constData());
    if (!listing)
        return {"<unlistable>"};
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = root + '/' + name;
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0) {
            entries.append(name + " <no status>");
        } else if (S_ISDIR(status.st_mode)) {
            entries.append(name + '/');
        } else if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            entries.append(name + " -> " + QByteArray(target, std::max<ssize_t>(length, 0)));
        } else {
            QByteArray described = name + '=' + content_of(path);
            if (status.st_nlink > 1)
                described += " (" + QByteArray::number(qulonglong(status.st_nlink)) + " names)";
            entries.append(described);
        }
    }
    ::closedir(listing);
    std::sort(entries.begin(), entries.end());
    return entries;
}

QByteArrayList names_in(const FileNameListModel &model)
{
    QByteArrayList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.name_at(row));
    return names;
}

// Selects the entry of that name the way a user does, with a click.
void click_name(SingleSelectionListView *list, const FileNameListModel &model, const QByteArray &name)
{
    const int row = int(names_in(model).indexOf(name));
    QVERIFY2(row >= 0, name.constData());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(row, 0)).center());
    QCOMPARE(list->selected_row(), row);
}

QList<Message> in_directory(QList<Message> messages, const QByteArray &root)
{
    for (Message &message : messages)
        message.text.replace(QStringLiteral("<dir>"), QFile::decodeName(root));
    return messages;
}

// Fills the directory, chooses it, selects, presses the button, and checks what the user saw
// and what the directory holds afterwards.
void press_and_check(const Case &c, const QByteArray &root)
{
    make_entries(root, c.entries);
    if (QTest::currentTestFailed())
        return;
    MeddlingFileSystem file_system;
    WindowFixture window(file_system);
    FileAssignerApp &app = window.app;
    window.choose(QFile::decodeName(root));
    if (!c.mp3.isEmpty())
        click_name(app.mp3_listbox, app.mp3_names(), c.mp3);
    if (!c.png.isEmpty())
        click_name(app.png_listbox, app.png_names(), c.png);
    if (QTest::currentTestFailed())
        return;
    if (!c.removed_before_press.isEmpty())
        QCOMPARE(::unlink((root + '/' + c.removed_before_press).constData()), 0);
    file_system.abilities = c.abilities;
    file_system.faults = c.faults;
    file_system.ignores_case = c.ignores_case;
    window.dialogs.question_answers = c.answers;

    const int mp3_row = app.mp3_listbox->selected_row();
    const int png_row = app.png_listbox->selected_row();
    const QByteArrayList png_names = names_in(app.png_names());
    const QString status = app.status_label->text();
    // The lists are refilled only once the user has dismissed the report.
    QList<int> png_rows_while_open;
    window.dialogs.while_open = [&] { png_rows_while_open.append(app.png_listbox->selected_row()); };

    QTest::mouseClick(app.assign_button, Qt::LeftButton);

    QCOMPARE(window.dialogs.questions, c.questions);
    QCOMPARE(window.dialogs.messages, in_directory(c.messages, root));
    QCOMPARE(entries_of(root), c.after);
    QCOMPARE(png_rows_while_open, QList<int>(c.questions.size() + c.messages.size(), png_row));
    QCOMPARE(app.status_label->text(), status);
    if (c.png_list_after) {
        QCOMPARE(app.mp3_listbox->selected_row(), -1);
        QCOMPARE(app.png_listbox->selected_row(), -1);
        QCOMPARE(names_in(app.png_names()), *c.png_list_after);
    } else {
        QCOMPARE(app.mp3_listbox->selected_row(), mp3_row);
        QCOMPARE(app.png_listbox->selected_row(), png_row);
        QCOMPARE(names_in(app.png_names()), png_names);
    }
}

} // namespace

Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(Stop)

class TestAssignAndRename : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void assign_and_rename_data();
    void assign_and_rename();
    void on_a_file_system_that_ignores_letter_case_data();
    void on_a_file_system_that_ignores_letter_case();
    void when_both_names_lead_to_one_picture_data();
    void when_both_names_lead_to_one_picture();
    void a_stop_after_any_call_leaves_every_file_visible_data();
    void a_stop_after_any_call_leaves_every_file_visible();
    void in_a_directory_with_a_path_near_path_max();
    void the_directory_moves_while_the_question_is_open();
    void the_refill_after_a_rename_data();
    void the_refill_after_a_rename();
};

void TestAssignAndRename::init()
{
    // The program's only voice is its window: any warning Qt prints fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestAssignAndRename::assign_and_rename_data()
{
    QTest::addColumn<Case>("c");
    const auto add = [](const QByteArray &name, const Case &c, bool on_every_file_system = true) {
        QTest::newRow(name.constData()) << c;
        if (!on_every_file_system)
            return;
        // The outcome is the same where the file system offers less.
        Case fewer = c;
        fewer.abilities = Abilities::no_rename_flags;
        QTest::addRow("%s, without RENAME_NOREPLACE", name.constData()) << fewer;
        fewer.abilities = Abilities::no_flags_nor_links;
        QTest::addRow("%s, without RENAME_NOREPLACE or hard links", name.constData()) << fewer;
    };
    const QList<Entry> song_and_cover = {file("Song.mp3", "MP3"), file("cover.png", "COVER")};
    const QByteArrayList song_and_cover_after = {"Song.mp3=MP3", "cover.png=COVER"};
    const QList<Entry> a_b_and_a_png = {file("a.mp3", "MP3"), file("b.png", "B"), file("a.png", "A")};
    const QByteArrayList a_b_and_a_png_after = {"a.mp3=MP3", "a.png=A", "b.png=B"};

    add("only an MP3 selected", {.entries = song_and_cover, .mp3 = "Song.mp3", .messages = {no_selection()},
                                 .after = song_and_cover_after}, false);
    add("only a PNG selected", {.entries = song_and_cover, .png = "cover.png", .messages = {no_selection()},
                                .after = song_and_cover_after}, false);
    add("nothing selected", {.entries = song_and_cover, .messages = {no_selection()}, .after = song_and_cover_after},
        false);
    add("names already match",
        {.entries = {file("Song.mp3", "MP3"), file("Song.png", "OLD")}, .mp3 = "Song.mp3", .png = "Song.png",
         .messages = {names_match()}, .after = {"Song.mp3=MP3", "Song.png=OLD"}}, false);

    add("plain rename",
        {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png",
         .messages = {renamed(QStringLiteral("cover.png -> Song.png"))}, .after = {"Song.mp3=MP3", "Song.png=COVER"},
         .png_list_after = QByteArrayList{"Song.png"}});
    add("extensions in capitals",
        {.entries = {file("Live.2020.MP3", "MP3"), file("back.PNG", "BACK")}, .mp3 = "Live.2020.MP3",
         .png = "back.PNG", .messages = {renamed(QStringLiteral("back.PNG -> Live.2020.png"))},
         .after = {"Live.2020.MP3=MP3", "Live.2020.png=BACK"}, .png_list_after = QByteArrayList{"Live.2020.png"}});
    add("letter case only, where letter case counts",
        {.entries = {file("Song.mp3", "MP3"), file("Song.PNG", "COVER")}, .mp3 = "Song.mp3", .png = "Song.PNG",
         .messages = {renamed(QStringLiteral("Song.PNG -> Song.png"))}, .after = {"Song.mp3=MP3", "Song.png=COVER"},
         .png_list_after = QByteArrayList{"Song.png"}});
    add("a PNG that is a directory",
        {.entries = {file("Song.mp3", "MP3"), directory("album.png")}, .mp3 = "Song.mp3", .png = "album.png",
         .messages = {renamed(QStringLiteral("album.png -> Song.png"))}, .after = {"Song.mp3=MP3", "Song.png/"},
         .png_list_after = QByteArrayList{"Song.png"}});

    add("an existing target, Tak",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
         .questions = {overwrite_question(QStringLiteral("a.png"))},
         .messages = {renamed(QStringLiteral("b.png -> a.png"))}, .after = {"a.mp3=MP3", "a.png=B"},
         .png_list_after = QByteArrayList{"a.png"}});
    add("an existing target, Nie",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {false},
         .questions = {overwrite_question(QStringLiteral("a.png"))}, .after = a_b_and_a_png_after});
    add("a directory at the target, Tak",
        {.entries = {file("a.mp3", "MP3"), file("b.png", "B"), directory("a.png")}, .mp3 = "a.mp3", .png = "b.png",
         .answers = {true}, .questions = {overwrite_question(QStringLiteral("a.png"))},
         .messages = {cannot_remove(QStringLiteral("[Errno 21] Is a directory: '<dir>/a.png'"))},
         .after = {"a.mp3=MP3", "a.png/", "b.png=B"}});
    add("the PNG deleted before the press",
        {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png", .removed_before_press = "cover.png",
         .messages = {rename_failed(
             QStringLiteral("[Errno 2] No such file or directory: '<dir>/cover.png' -> '<dir>/Song.png'"))},
         .after = {"Song.mp3=MP3"}});
    add("the PNG deleted before the press, an existing target, Tak",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .removed_before_press = "b.png", .answers = {true},
         .questions = {overwrite_question(QStringLiteral("a.png"))},
         .messages = {rename_failed(
             QStringLiteral("[Errno 2] No such file or directory: '<dir>/b.png' -> '<dir>/a.png'"))},
         .after = {"a.mp3=MP3", "a.png=A"}});

    add("a link that leads nowhere at the target",
        {.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), symbolic_link("Song.png", "gone.png")},
         .mp3 = "Song.mp3", .png = "cover.png", .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
         .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}});
    add("a link to itself at the target",
        {.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), symbolic_link("Song.png", "Song.png")},
         .mp3 = "Song.mp3", .png = "cover.png", .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
         .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}});
    const QList<Entry> live_link = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), file("other.png", "OTHER"),
                                    symbolic_link("Song.png", "other.png")};
    add("a live link at the target, Tak",
        {.entries = live_link, .mp3 = "Song.mp3", .png = "cover.png", .answers = {true},
         .questions = {overwrite_question(QStringLiteral("Song.png"))},
         .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
         .after = {"Song.mp3=MP3", "Song.png=COVER", "other.png=OTHER"},
         .png_list_after = QByteArrayList{"Song.png", "other.png"}});
    add("a live link at the target, Nie",
        {.entries = live_link, .mp3 = "Song.mp3", .png = "cover.png", .answers = {false},
         .questions = {overwrite_question(QStringLiteral("Song.png"))},
         .after = {"Song.mp3=MP3", "Song.png -> other.png", "cover.png=COVER", "other.png=OTHER"}});
    // rename(2) between two names of one file does nothing and still reports success.
    for (const auto &[row, second_name] :
         {std::pair{"the target is a link to the PNG, Tak", symbolic_link("Song.png", "cover.png")},
          std::pair{"the target is a second name of the PNG, Tak", hard_link("Song.png", "cover.png")}})
        add(row, {.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), second_name},
                  .mp3 = "Song.mp3", .png = "cover.png", .answers = {true},
                  .questions = {overwrite_question(QStringLiteral("Song.png"))},
                  .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
                  .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}});
    add("the PNG has a second name elsewhere",
        {.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), hard_link("keep.png", "cover.png")},
         .mp3 = "Song.mp3", .png = "cover.png", .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
         .after = {"Song.mp3=MP3", "Song.png=COVER (2 names)", "keep.png=COVER (2 names)"},
         .png_list_after = QByteArrayList{"Song.png", "keep.png"}});

    add("a PNG name that is not UTF-8",
        {.entries = {file("Song.mp3", "MP3"), file("\xfe.png", "COVER")}, .mp3 = "Song.mp3", .png = "\xfe.png",
         .messages = {renamed(QStringLiteral("\\xfe.png -> Song.png"))}, .after = {"Song.mp3=MP3", "Song.png=COVER"},
         .png_list_after = QByteArrayList{"Song.png"}});
    add("an MP3 name that is not UTF-8",
        {.entries = {file("\xff.mp3", "MP3"), file("cover.png", "COVER")}, .mp3 = "\xff.mp3", .png = "cover.png",
         .messages = {renamed(QStringLiteral("cover.png -> \\xff.png"))}, .after = {"\xff.mp3=MP3", "\xff.png=COVER"},
         .png_list_after = QByteArrayList{"\xff.png"}});
    add("names that show alike but differ in their bytes",
        {.entries = {file("\xff.mp3", "MP3"), file("\xfe.png", "COVER")}, .mp3 = "\xff.mp3", .png = "\xfe.png",
         .messages = {renamed(QStringLiteral("\\xfe.png -> \\xff.png"))},
         .after = {"\xff.mp3=MP3", "\xff.png=COVER"}, .png_list_after = QByteArrayList{"\xff.png"}});

    // Tak, then the one call that replaces the target fails: every entry is still under its own
    // name with its own content.
    for (const auto &[row, fault, failure] : {
             std::tuple{"Tak, then the rename fails", Fault{Call::rename, "b.png", "a.png", Fault::Act::fail, EIO},
                        "[Errno 5] Input/output error"},
             std::tuple{"Tak, then the rename is refused",
                        Fault{Call::rename, "b.png", "a.png", Fault::Act::fail, EPERM},
                        "[Errno 1] Operation not permitted"},
             std::tuple{"Tak, then the target's entry cannot be read",
                        Fault{Call::link_status, {}, "a.png", Fault::Act::fail, EIO}, "[Errno 5] Input/output error"},
         }) {
        add(row,
            {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true}, .faults = {fault},
             .questions = {overwrite_question(QStringLiteral("a.png"))},
             .messages = {rename_failed(QLatin1String(failure) + QStringLiteral(": '<dir>/b.png' -> '<dir>/a.png'"))},
             .after = a_b_and_a_png_after},
            false);
    }
    // Neither status can be read, so no question is asked; without RENAME_NOREPLACE or hard
    // links, nothing then tells whether anything is at the target, and it must not be replaced.
    add("the target's status and entry cannot be read, without RENAME_NOREPLACE or hard links",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .abilities = Abilities::no_flags_nor_links,
         .faults = {Fault{Call::status, {}, "a.png", Fault::Act::fail, EIO},
                    Fault{Call::link_status, {}, "a.png", Fault::Act::fail, EIO}},
         .messages = {rename_failed(QStringLiteral("[Errno 5] Input/output error: '<dir>/b.png' -> '<dir>/a.png'"))},
         .after = a_b_and_a_png_after}, false);
    add("the old name cannot be removed after the link, without RENAME_NOREPLACE",
        {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png", .abilities = Abilities::no_rename_flags,
         .faults = {Fault{Call::remove, {}, "cover.png", Fault::Act::fail, EIO}},
         .messages = {rename_failed(
             QStringLiteral("[Errno 5] Input/output error: '<dir>/cover.png' -> '<dir>/Song.png'"))},
         .after = song_and_cover_after}, false);
    // An unlink can be done and still reported as failed: a retried NFS REMOVE finds the name
    // already gone (ENOENT), or the server acts and its answer is lost (EIO). The picture then has
    // its new name only, and it must keep it.
    const Case song_in_capitals_seen_alike = {
        .entries = {file("Song.mp3", "MP3"), file("Song.PNG", "COVER")}, .mp3 = "Song.mp3", .png = "Song.PNG",
        .answers = {true}, .abilities = Abilities::no_rename_flags, .ignores_case = true,
        .questions = {overwrite_question(QStringLiteral("Song.png"))}};
    for (const auto &[error, named] : {std::pair{ENOENT, "ENOENT"}, std::pair{EIO, "EIO"}}) {
        add(QByteArray("the old name's unlink is done but reports ") + named + ", without RENAME_NOREPLACE",
            {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png", .abilities = Abilities::no_rename_flags,
             .faults = {Fault{Call::remove, {}, "cover.png", Fault::Act::done_but_fails, error}},
             .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
             .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}},
            false);
        // Where letter case is ignored, the PNG steps aside to a hidden name and leaves it by the
        // same link and unlink.
        Case hidden = song_in_capitals_seen_alike;
        hidden.faults = {Fault{Call::remove, {}, ".", Fault::Act::done_but_fails, error}};
        hidden.messages = {renamed(QStringLiteral("Song.PNG -> Song.png"))};
        hidden.after = {"Song.mp3=MP3", "Song.png=COVER"};
        hidden.png_list_after = QByteArrayList{"Song.png"};
        add(QByteArray("letter case only, where letter case is ignored, the hidden name's unlink is done but reports ")
                + named + ", without RENAME_NOREPLACE",
            hidden, false);
        // The move to the new spelling fails, and the way back meets the lying unlink.
        Case back = song_in_capitals_seen_alike;
        back.faults = {Fault{Call::hard_link, ".", "Song.png", Fault::Act::fail, EIO},
                       Fault{Call::remove, {}, ".", Fault::Act::done_but_fails, error}};
        back.messages = {rename_failed(
            QStringLiteral("[Errno 5] Input/output error: '<dir>/Song.PNG' -> '<dir>/Song.png'"))};
        back.after = {"Song.PNG=COVER", "Song.mp3=MP3"};
        add(QByteArray("letter case only, where letter case is ignored, the way back's unlink is done but reports ")
                + named + ", without RENAME_NOREPLACE",
            back, false);
    }
    // Whether the unlink was done is unknown when either name cannot be looked at: the new name
    // stays, since it may be the only one left, and the failure is reported.
    for (const QByteArray unseen : {"cover.png", "Song.png"}) {
        for (const auto &[act, done, after] :
             {std::tuple{Fault::Act::fail, "fails", QByteArrayList{"Song.mp3=MP3", "Song.png=COVER (2 names)",
                                                                   "cover.png=COVER (2 names)"}},
              std::tuple{Fault::Act::done_but_fails, "is done but reports EIO",
                         QByteArrayList{"Song.mp3=MP3", "Song.png=COVER"}}})
            add("the old name's unlink " + QByteArray(done) + ", then " + unseen
                    + " cannot be looked at, without RENAME_NOREPLACE",
                {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png",
                 .abilities = Abilities::no_rename_flags,
                 .faults = {Fault{Call::remove, {}, "cover.png", act, EIO},
                            Fault{Call::link_status, {}, unseen, Fault::Act::fail, EIO}},
                 .messages = {rename_failed(
                     QStringLiteral("[Errno 5] Input/output error: '<dir>/cover.png' -> '<dir>/Song.png'"))},
                 .after = after},
                false);
    }
    add("the target's status cannot be read",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png",
         .faults = {Fault{Call::status, {}, "a.png", Fault::Act::fail, EACCES}},
         .messages = {rename_failed(QStringLiteral("[Errno 17] File exists: '<dir>/b.png' -> '<dir>/a.png'"))},
         .after = a_b_and_a_png_after});

    // Someone else makes a file at the target between the check and the rename.
    const Case appears = {
        .entries = {file("a.mp3", "MP3"), file("b.png", "B")}, .mp3 = "a.mp3", .png = "b.png",
        .messages = {rename_failed(QStringLiteral("[Errno 17] File exists: '<dir>/b.png' -> '<dir>/a.png'"))},
        .after = {"a.mp3=MP3", "a.png=LATE", "b.png=B"}};
    Case late = appears;
    late.faults = {Fault{Call::rename_without_replacing, {}, "a.png", Fault::Act::make_file_first}};
    add("a file appears at the target after the check", late, false);
    late.abilities = Abilities::no_rename_flags;
    late.faults = {Fault{Call::hard_link, {}, "a.png", Fault::Act::make_file_first}};
    add("a file appears at the target after the check, without RENAME_NOREPLACE", late, false);
    late.abilities = Abilities::no_flags_nor_links;
    late.faults = {Fault{Call::link_status, {}, "a.png", Fault::Act::make_file_first}};
    add("a file appears at the target after the check, without RENAME_NOREPLACE or hard links", late, false);
    add("a second name of the PNG appears at the target in the last instant, without RENAME_NOREPLACE or hard links",
        {.entries = {file("a.mp3", "MP3"), file("b.png", "B")}, .mp3 = "a.mp3", .png = "b.png",
         .abilities = Abilities::no_flags_nor_links,
         .faults = {Fault{Call::rename, "b.png", "a.png", Fault::Act::link_png_first}},
         .messages = {renamed(QStringLiteral("b.png -> a.png"))}, .after = {"a.mp3=MP3", "a.png=B"},
         .png_list_after = QByteArrayList{"a.png"}}, false);
}

void TestAssignAndRename::assign_and_rename()
{
    QFETCH(Case, c);
    FixtureDirectory music;
    QVERIFY(music.is_valid());
    press_and_check(c, music.bytes());
}

void TestAssignAndRename::on_a_file_system_that_ignores_letter_case_data()
{
    QTest::addColumn<Case>("c");
    const QList<Entry> song_in_capitals = {file("Song.mp3", "MP3"), file("Song.PNG", "COVER")};
    const QList<Entry> other_spelling = {file("Song.mp3", "MP3"), file("cover.png", "COVER"), file("SONG.PNG", "OLD")};

    // The check finds the PNG itself under the new spelling; only the spelling changes.
    QTest::newRow("letter case only, Tak")
        << Case{.entries = song_in_capitals, .mp3 = "Song.mp3", .png = "Song.PNG", .answers = {true},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .messages = {renamed(QStringLiteral("Song.PNG -> Song.png"))},
                .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}};
    QTest::newRow("letter case only, Nie")
        << Case{.entries = song_in_capitals, .mp3 = "Song.mp3", .png = "Song.PNG", .answers = {false},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .after = {"Song.PNG=COVER", "Song.mp3=MP3"}};
    QTest::newRow("letter case only, Tak, then the rename fails")
        << Case{.entries = song_in_capitals, .mp3 = "Song.mp3", .png = "Song.PNG", .answers = {true},
                .faults = {Fault{Call::rename, "Song.PNG", "Song.png", Fault::Act::fail, EIO}},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .messages = {rename_failed(
                    QStringLiteral("[Errno 5] Input/output error: '<dir>/Song.PNG' -> '<dir>/Song.png'"))},
                .after = {"Song.PNG=COVER", "Song.mp3=MP3"}};
    QTest::newRow("another file under another spelling, Tak")
        << Case{.entries = other_spelling, .mp3 = "Song.mp3", .png = "cover.png", .answers = {true},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
                .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}};
    QTest::newRow("another file under another spelling, Nie")
        << Case{.entries = other_spelling, .mp3 = "Song.mp3", .png = "cover.png", .answers = {false},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .after = {"SONG.PNG=OLD", "Song.mp3=MP3", "cover.png=COVER"}};
    QTest::newRow("plain rename")
        << Case{.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER")}, .mp3 = "Song.mp3",
                .png = "cover.png", .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
                .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}};
}

void TestAssignAndRename::on_a_file_system_that_ignores_letter_case()
{
    QFETCH(Case, c);
    FatMount fat;
    if (!fat.is_mounted())
        QSKIP(qPrintable(QStringLiteral("no FAT file system to test on: ") + fat.why_not_mounted()));
    press_and_check(c, fat.bytes());
}

void TestAssignAndRename::when_both_names_lead_to_one_picture_data()
{
    QTest::addColumn<Case>("c");
    // Song.png holds the only copy of the picture unless the row says otherwise; the user selects
    // cover.png and answers Tak. The picture must end up under Song.png as a file, and no entry
    // may lead to itself or nowhere.
    const auto row = [](const char *name, QList<Entry> entries, QByteArrayList after) {
        entries.prepend(file("Song.mp3", "MP3"));
        after.prepend("Song.mp3=MP3");
        QByteArrayList png_list;
        for (const QByteArray &entry : after)
            if (entry.contains(".png"))
                png_list.append(entry.left(entry.indexOf(".png") + 4));
        for (Abilities abilities : {Abilities::native, Abilities::no_rename_flags, Abilities::no_flags_nor_links})
            QTest::addRow("%s%s", name,
                          abilities == Abilities::native            ? ""
                          : abilities == Abilities::no_rename_flags ? ", without RENAME_NOREPLACE"
                                                                    : ", without RENAME_NOREPLACE or hard links")
                << Case{.entries = entries, .mp3 = "Song.mp3", .png = "cover.png", .answers = {true},
                        .abilities = abilities, .questions = {overwrite_question(QStringLiteral("Song.png"))},
                        .messages = {renamed(QStringLiteral("cover.png -> Song.png"))}, .after = after,
                        .png_list_after = png_list};
    };
    row("the PNG is a link to the target", {file("Song.png", "PIC"), symbolic_link("cover.png", "Song.png")},
        {"Song.png=PIC"});
    row("the PNG is an absolute link to the target",
        {file("Song.png", "PIC"), symbolic_link("cover.png", "<dir>/Song.png")}, {"Song.png=PIC"});
    row("the PNG leads to the target through a chain",
        {file("Song.png", "PIC"), symbolic_link("mid.png", "Song.png"), symbolic_link("cover.png", "mid.png")},
        {"Song.png=PIC", "mid.png -> Song.png"});
    row("the target is a link to the PNG", {file("cover.png", "PIC"), symbolic_link("Song.png", "cover.png")},
        {"Song.png=PIC"});
    row("the target is an absolute link to the PNG",
        {file("cover.png", "PIC"), symbolic_link("Song.png", "<dir>/cover.png")}, {"Song.png=PIC"});
    row("the PNG is a second name of the target", {file("Song.png", "PIC"), hard_link("cover.png", "Song.png")},
        {"Song.png=PIC"});
    row("the target is a second name of the PNG", {file("cover.png", "PIC"), hard_link("Song.png", "cover.png")},
        {"Song.png=PIC"});

    // Either link could lead through the other; the user is told, and nothing changes.
    QTest::newRow("both are links to a third file")
        << Case{.entries = {file("Song.mp3", "MP3"), file("pic.png", "PIC"), symbolic_link("cover.png", "pic.png"),
                            symbolic_link("Song.png", "pic.png")},
                .mp3 = "Song.mp3", .png = "cover.png", .answers = {true},
                .questions = {overwrite_question(QStringLiteral("Song.png"))},
                .messages = {{Kind::information, QStringLiteral("Informacja"),
                              QStringLiteral("Pliki cover.png i Song.png wskazują na ten sam obraz. "
                                             "Niczego nie zmieniono.")}},
                .after = {"Song.mp3=MP3", "Song.png -> pic.png", "cover.png -> pic.png", "pic.png=PIC"}};
}

void TestAssignAndRename::when_both_names_lead_to_one_picture()
{
    QFETCH(Case, c);
    FixtureDirectory music;
    QVERIFY(music.is_valid());
    press_and_check(c, music.bytes());
}

void TestAssignAndRename::a_stop_after_any_call_leaves_every_file_visible_data()
{
    QTest::addColumn<Case>("c");
    QTest::addColumn<QByteArrayList>("kept"); // contents that must stay under a visible name
    QTest::addColumn<QByteArray>("may_go");   // the agreed target's content, "" for none
    QTest::addColumn<Stop>("stop_kind");

    const QList<std::tuple<const char *, Case, QByteArrayList, QByteArray>> sequences = {
        {"plain rename",
         {.entries = {file("Song.mp3", "MP3"), file("cover.png", "COVER")}, .mp3 = "Song.mp3", .png = "cover.png"},
         {"MP3", "COVER"}, {}},
        {"replacement",
         {.entries = {file("a.mp3", "MP3"), file("b.png", "B"), file("a.png", "A")}, .mp3 = "a.mp3", .png = "b.png",
          .answers = {true}},
         {"MP3", "B"}, "A"},
        {"letter case only, where letter case is ignored",
         {.entries = {file("Song.mp3", "MP3"), file("Song.PNG", "COVER")}, .mp3 = "Song.mp3", .png = "Song.PNG",
          .answers = {true}, .ignores_case = true},
         {"MP3", "COVER"}, {}},
        {"the target is a second name of the PNG",
         {.entries = {file("Song.mp3", "MP3"), file("cover.png", "PIC"), hard_link("Song.png", "cover.png")},
          .mp3 = "Song.mp3", .png = "cover.png", .answers = {true}},
         {"MP3", "PIC"}, {}},
        {"the PNG is a link to the target",
         {.entries = {file("Song.mp3", "MP3"), file("Song.png", "PIC"), symbolic_link("cover.png", "Song.png")},
          .mp3 = "Song.mp3", .png = "cover.png", .answers = {true}},
         {"MP3", "PIC"}, {}},
    };
    for (const auto &[name, c, kept, may_go] : sequences) {
        for (Abilities abilities : {Abilities::native, Abilities::no_rename_flags, Abilities::no_flags_nor_links}) {
            Case with = c;
            with.abilities = abilities;
            const char *fewer = abilities == Abilities::native            ? ""
                                : abilities == Abilities::no_rename_flags ? ", without RENAME_NOREPLACE"
                                                                          : ", without RENAME_NOREPLACE or hard links";
            QTest::addRow("%s%s, killed", name, fewer) << with << kept << may_go << Stop::killed;
            QTest::addRow("%s%s, one call fails", name, fewer) << with << kept << may_go << Stop::one_call_fails;
            QTest::addRow("%s%s, one call done but reported as failed", name, fewer)
                << with << kept << may_go << Stop::one_call_done_but_fails;
        }
    }
}

// Stops the sequence at each of its calls in turn and looks at the directory then.
void TestAssignAndRename::a_stop_after_any_call_leaves_every_file_visible()
{
    QFETCH(Case, c);
    QFETCH(QByteArrayList, kept);
    QFETCH(QByteArray, may_go);
    QFETCH(Stop, stop_kind);

    for (int stop = 0;; ++stop) {
        QVERIFY2(stop < 64, "the sequence never ends");
        FixtureDirectory music;
        QVERIFY(music.is_valid());
        make_entries(music.bytes(), c.entries);
        MeddlingFileSystem file_system;
        WindowFixture window(file_system);
        FileAssignerApp &app = window.app;
        window.choose(music.path());
        click_name(app.mp3_listbox, app.mp3_names(), c.mp3);
        click_name(app.png_listbox, app.png_names(), c.png);
        file_system.abilities = c.abilities;
        file_system.ignores_case = c.ignores_case;
        window.dialogs.question_answers = c.answers;
        file_system.failing_from_call = stop;
        file_system.failing_once = stop_kind != Stop::killed;
        file_system.failing_after_done = stop_kind == Stop::one_call_done_but_fails;

        QTest::mouseClick(app.assign_button, Qt::LeftButton);

        const QString where = QStringLiteral("stopped at call %1").arg(stop);
        const QString told = window.dialogs.messages.isEmpty() ? QString() : window.dialogs.messages.last().text;
        QByteArrayList visible;
        for (const QByteArray &entry : entries_of(music.bytes())) {
            QByteArray content = entry.mid(entry.indexOf('=') + 1);
            if (const qsizetype names = content.indexOf(" ("); names >= 0)
                content.truncate(names); // " (N names)"
            if (!entry.startsWith('.')) {
                visible.append(content);
                continue;
            }
            // Under a hidden name: the agreed target, or an entry that the box points to, which
            // the user can then find.
            const QByteArray name = entry.left(entry.indexOf('='));
            const bool pointed_to = told.contains(QStringLiteral("\n\nPlik ") + QFile::decodeName(c.png)
                                                  + QStringLiteral(" jest teraz w katalogu pod ukrytą nazwą „")
                                                  + QFile::decodeName(music / name) + QStringLiteral("”"));
            QVERIFY2(content == may_go || (stop_kind != Stop::one_call_fails && pointed_to),
                     qPrintable(where + QStringLiteral(": ") + QFile::decodeName(entry) + QStringLiteral(", told: ")
                                + told));
            if (pointed_to)
                visible.append(content);
        }
        for (const QByteArray &content : kept)
            QVERIFY2(visible.contains(content), qPrintable(where + QStringLiteral(": ") + QFile::decodeName(content)
                                                           + QStringLiteral(" is not under a visible name")));
        if (file_system.calls_made <= stop)
            break; // the whole sequence ran before this stop
    }
}

void TestAssignAndRename::in_a_directory_with_a_path_near_path_max()
{
    FixtureDirectory holder;
    QVERIFY(holder.is_valid());
    // Nested so that the directory's path is about 4,070 bytes; every entry's path stays below
    // PATH_MAX, but a longer temporary name would not.
    QByteArray root = holder.bytes();
    int parent = ::open(root.constData(), O_PATH | O_DIRECTORY);
    QVERIFY(parent >= 0);
    while (root.size() < 4070) {
        const QByteArray part(std::min<qsizetype>(200, 4070 - root.size() - 1), 'd');
        QCOMPARE(::mkdirat(parent, part.constData(), 0755), 0);
        const int child = ::openat(parent, part.constData(), O_PATH | O_DIRECTORY);
        ::close(parent);
        parent = child;
        QVERIFY(parent >= 0);
        root += '/' + part;
    }
    ::close(parent);
    QCOMPARE(root.size(), 4070);
    press_and_check({.entries = {file("a.mp3", "MP3"), file("b.png", "B"), file("a.png", "A")}, .mp3 = "a.mp3",
                     .png = "b.png", .answers = {true}, .questions = {overwrite_question(QStringLiteral("a.png"))},
                     .messages = {renamed(QStringLiteral("b.png -> a.png"))}, .after = {"a.mp3=MP3", "a.png=B"},
                     .png_list_after = QByteArrayList{"a.png"}},
                    root);
}

void TestAssignAndRename::the_directory_moves_while_the_question_is_open()
{
    FixtureDirectory holder;
    QVERIFY(holder.is_valid());
    const QByteArray music = holder / "music";
    make_directory(music);
    make_entries(music, {file("a.mp3", "MP3"), file("b.png", "B"), file("a.png", "A")});
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(QFile::decodeName(music));
    click_name(app.mp3_listbox, app.mp3_names(), "a.mp3");
    click_name(app.png_listbox, app.png_names(), "b.png");
    window.dialogs.question_answers = {true};
    window.dialogs.while_open = [&] {
        if (window.dialogs.messages.isEmpty())
            QCOMPARE(::rename(music.constData(), (holder / "moved").constData()), 0);
    };

    QTest::mouseClick(app.assign_button, Qt::LeftButton);

    // The rename happens where the user looked, in the directory that was asked about.
    QCOMPARE(window.dialogs.messages,
             (QList<Message>{renamed(QStringLiteral("b.png -> a.png")),
                             {Kind::error, QStringLiteral("Błąd"), QStringLiteral("Nie znaleziono wybranego katalogu.")}}));
    QCOMPARE(entries_of(holder / "moved"), (QByteArrayList{"a.mp3=MP3", "a.png=B"}));
}

void TestAssignAndRename::the_refill_after_a_rename_data()
{
    QTest::addColumn<bool>("left_as_a_file"); // else the directory is simply gone
    QTest::addColumn<QList<Message>>("messages");

    const Message success = renamed(QStringLiteral("cover.png -> Song.png"));
    QTest::newRow("the directory is gone")
        << false
        << QList<Message>{success, {Kind::error, QStringLiteral("Błąd"),
                                    QStringLiteral("Nie znaleziono wybranego katalogu.")}};
    QTest::newRow("a file stands in its place") << true << QList<Message>{success};
}

void TestAssignAndRename::the_refill_after_a_rename()
{
    QFETCH(bool, left_as_a_file);
    QFETCH(QList<Message>, messages);

    FixtureDirectory holder;
    QVERIFY(holder.is_valid());
    const QByteArray music = holder / "music";
    make_directory(music);
    make_entries(music, {file("Song.mp3", "MP3"), file("cover.png", "COVER")});
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(QFile::decodeName(music));
    click_name(app.mp3_listbox, app.mp3_names(), "Song.mp3");
    click_name(app.png_listbox, app.png_names(), "cover.png");
    const QString status = app.status_label->text();
    // While the report is open, the directory moves away.
    bool moved = false;
    window.dialogs.while_open = [&] {
        if (std::exchange(moved, true))
            return;
        QCOMPARE(::rename(music.constData(), (holder / "moved").constData()), 0);
        if (left_as_a_file)
            make_file(music);
    };

    QTest::mouseClick(app.assign_button, Qt::LeftButton);

    QCOMPARE(window.dialogs.messages, messages);
    QCOMPARE(entries_of(holder / "moved"), (QByteArrayList{"Song.mp3=MP3", "Song.png=COVER"}));
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 0);
    QCOMPARE(app.png_listbox->model()->rowCount(), 0);
    QCOMPARE(app.status_label->text(), status);
}

QTEST_MAIN(TestAssignAndRename)
#include "test_assign_and_rename.moc"
