// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fat_mount.h"
#include "fixture_directory.h"
#include "pairing/directory_listing.h"
#include "pairing/file_system.h"
#include "pairing/png_rename.h"
#include "ui/file_assigner_app.h"
#include "ui/single_selection_list_view.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <map>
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
    enum class Type { file, directory, link, hard_link, fifo };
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
Entry fifo(const QByteArray &name)
{
    return {Entry::Type::fifo, name, {}};
}

// Puts `entry` in the place of whatever has its name in the directory, as another program would.
void replace_entry(int directory, const QByteArray &name, const Entry &entry)
{
    if (::unlinkat(directory, name.constData(), 0) != 0)
        ::unlinkat(directory, name.constData(), AT_REMOVEDIR);
    switch (entry.type) {
    case Entry::Type::file: {
        const int fd = ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, entry.data.constData(), size_t(entry.data.size()));
            ::close(fd);
        }
        break;
    }
    case Entry::Type::directory:
        ::mkdirat(directory, name.constData(), 0755);
        break;
    case Entry::Type::fifo:
        ::mkfifoat(directory, name.constData(), 0644);
        break;
    case Entry::Type::link:
        ::symlinkat(entry.data.constData(), directory, name.constData());
        break;
    case Entry::Type::hard_link:
        ::linkat(directory, entry.data.constData(), directory, name.constData(), 0);
        break;
    }
}

enum class Call { hold_entry, status, link_status, rename, rename_without_replacing, exchange, hard_link, remove, entry_names };

// One meddling with one file-system call, the first that matches. A pattern matches a name
// exactly; "" matches any, "~" any interim name of the rename's own.
struct Fault
{
    enum class Act {
        fail,            // the call fails with `error` and does nothing
        done_but_fails,  // the call is done, then reports `error`, as a retried NFS request can
        link_png_first,  // someone makes the name a hard link of `from` just before the call
        replace_first,   // just before the call, someone puts a file "LATE" at the name, in place of what is there
        replace_source_first, // the same at `from`
    };
    Call call;
    QByteArray from; // the source of a rename or link
    QByteArray path; // the destination of a rename or link, or the one name of other calls
    Act act = Act::fail;
    int error = 0;
};

// What the file system can do, besides what it is asked.
enum class Abilities {
    native,              // renameat2 with RENAME_NOREPLACE and RENAME_EXCHANGE, and hard links
    no_rename_flags,     // EINVAL for either flag, as several FUSE file systems answer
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
    int failing_error = EIO;
    // Like a file system whose lookups answer from a cache (FUSE's entry timeout, NFS's
    // attribute cache): after a call that was done but reported failed, a lookup of a name it
    // concerned answers as it did before the call.
    bool caches_lookups = false;

    int hold_entry(int directory, const FileName &name, int &descriptor, struct stat &result) override
    {
        if (const auto cached = stale.find(name); cached != stale.end()) {
            descriptor = -1;
            result = cached->second.itself;
            return cached->second.itself_error;
        }
        return answer(directory, Call::hold_entry, {}, name, [&] {
            return FileSystem::hold_entry(directory, spelled(directory, name), descriptor, result);
        });
    }
    int status(int directory, const FileName &name, struct stat &result) override
    {
        if (const auto cached = stale.find(name); cached != stale.end()) {
            result = cached->second.followed;
            return cached->second.followed_error;
        }
        return answer(directory, Call::status, {}, name,
                      [&] { return FileSystem::status(directory, spelled(directory, name), result); });
    }
    int link_status(int directory, const FileName &name, struct stat &result) override
    {
        if (const auto cached = stale.find(name); cached != stale.end()) {
            result = cached->second.itself;
            return cached->second.itself_error;
        }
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
    int exchange(int directory, const FileName &first, const FileName &second) override
    {
        if (abilities != Abilities::native)
            return EINVAL;
        return answer(directory, Call::exchange, first, second, [&] {
            return FileSystem::exchange(directory, spelled(directory, first), spelled(directory, second));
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
    int entry_names(int directory, std::vector<FileName> &names) override
    {
        return answer(directory, Call::entry_names, {}, {}, [&] { return FileSystem::entry_names(directory, names); });
    }

private:
    // What a cached lookup of a name answers.
    struct Looked
    {
        int followed_error;
        struct stat followed;
        int itself_error;
        struct stat itself;
    };
    std::map<QByteArray, Looked> stale;

    static bool matches(const QByteArray &pattern, const QByteArray &name)
    {
        return pattern.isEmpty() || name == pattern
               || (pattern == "~" && name.contains(QStringLiteral(" (w trakcie zmiany nazwy").toUtf8()));
    }

    void cache(int directory, const QByteArray &name)
    {
        if (name.isEmpty() || stale.count(name))
            return;
        Looked looked{};
        looked.followed_error = FileSystem::status(directory, spelled(directory, name), looked.followed);
        looked.itself_error = FileSystem::link_status(directory, spelled(directory, name), looked.itself);
        stale[name] = looked;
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
        if (error != 0 && caches_lookups) {
            cache(directory, from);
            cache(directory, name);
        }
        const int result = real();
        return result == 0 ? error : result;
    }

    int meddle(int directory, Call call, const QByteArray &from, const QByteArray &name, bool &done_first)
    {
        const int number = calls_made++;
        if (failing_from_call >= 0 && (failing_once ? number == failing_from_call : number >= failing_from_call)) {
            done_first = failing_after_done;
            return failing_error;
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
        case Fault::Act::link_png_first:
            ::linkat(directory, from.constData(), directory, name.constData(), 0);
            break;
        case Fault::Act::replace_first:
            replace_entry(directory, name, file("", "LATE"));
            break;
        case Fault::Act::replace_source_first:
            replace_entry(directory, from, file("", "LATE"));
            break;
        }
        return 0;
    }
};

// How a sequence of calls is stopped at one of them.
enum class Stop {
    killed,                  // that call and every later one fail and do nothing, undo included
    one_call_fails,          // only that call fails with EIO, and does nothing
    one_call_misses,         // only that call fails with ENOENT, as a lookup can for a moment
    one_call_done_but_fails, // only that call fails, after it was done
    done_but_fails_cached,   // the same, and lookups of the names it concerned answer as before it
};

// One press of the button, and what the user and the directory show afterwards.
struct Case
{
    QList<Entry> entries = {};
    QByteArray mp3 = {};                  // "" selects nothing in the MP3 list
    QByteArray png = {};                  // "" selects nothing in the PNG list
    QByteArray removed_before_press = {}; // someone else deletes this file after the lists were filled
    QList<bool> answers = {};             // Tak / Nie, in the order asked
    QList<Entry> swapped_while_asked = {}; // another program puts these in place while the question is open
    Abilities abilities = Abilities::native;
    QList<Fault> faults = {};
    bool ignores_case = false;
    bool caches_lookups = false;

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
        case Entry::Type::fifo:
            QVERIFY2(::mkfifo(path.constData(), 0644) == 0, path.constData());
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

// Every entry of the directory by its exact bytes, sorted, with what it is and holds ("name/" for a
// directory, "name|" for a FIFO). A file that shares its content with another name says how many
// names it has.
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
        } else if (S_ISFIFO(status.st_mode)) {
            entries.append(name + '|');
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
    file_system.caches_lookups = c.caches_lookups;
    window.dialogs.question_answers = c.answers;

    const int mp3_row = app.mp3_listbox->selected_row();
    const int png_row = app.png_listbox->selected_row();
    const QByteArrayList png_names = names_in(app.png_names());
    const QString status = app.status_label->text();
    // The lists are refilled only once the user has dismissed the report.
    QList<int> png_rows_while_open;
    window.dialogs.while_open = [&] {
        png_rows_while_open.append(app.png_listbox->selected_row());
        if (window.dialogs.messages.isEmpty() && window.dialogs.questions.size() == 1) {
            const int opened = ::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            for (const Entry &entry : c.swapped_while_asked)
                replace_entry(opened, entry.name, entry);
            ::close(opened);
        }
    };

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
    void interim_names_data();
    void interim_names();
    void in_a_directory_with_a_path_near_path_max();
    void the_directory_moves_while_the_question_is_open();
    void in_a_directory_whose_name_is_not_utf8_data();
    void in_a_directory_whose_name_is_not_utf8();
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
    // name with its own content. The exchange replaces where the file system offers it, rename(2)
    // elsewhere; each row makes both fail.
    for (const auto &[row, error, failure] : {
             std::tuple{"Tak, then the rename fails", EIO, "[Errno 5] Input/output error"},
             std::tuple{"Tak, then the rename is refused", EPERM, "[Errno 1] Operation not permitted"},
         }) {
        add(row,
            {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
             .faults = {Fault{Call::exchange, "b.png", "a.png", Fault::Act::fail, error},
                        Fault{Call::rename, "b.png", "a.png", Fault::Act::fail, error}},
             .questions = {overwrite_question(QStringLiteral("a.png"))},
             .messages = {rename_failed(QLatin1String(failure) + QStringLiteral(": '<dir>/b.png' -> '<dir>/a.png'"))},
             .after = a_b_and_a_png_after});
    }
    // The target, exchanged to the PNG's old name, cannot be removed there: the two trade back,
    // and nothing is renamed.
    add("Tak, then the exchanged target cannot be removed",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
         .faults = {Fault{Call::remove, {}, "b.png", Fault::Act::fail, EACCES}},
         .questions = {overwrite_question(QStringLiteral("a.png"))},
         .messages = {cannot_remove(QStringLiteral("[Errno 13] Permission denied: '<dir>/a.png'"))},
         .after = a_b_and_a_png_after}, false);
    add("Tak, then the target's entry cannot be read",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
         .faults = {Fault{Call::link_status, {}, "a.png", Fault::Act::fail, EIO}},
         .questions = {overwrite_question(QStringLiteral("a.png"))},
         .messages = {rename_failed(QStringLiteral("[Errno 5] Input/output error: '<dir>/b.png' -> '<dir>/a.png'"))},
         .after = a_b_and_a_png_after});

    // Tak says yes to the file the question was about, and to the PNG that was selected: should
    // another program put something else under either name while the question is open, nothing
    // is replaced.
    const auto swapped = [&](const char *row, const Entry &entry, const QByteArray &shown, int error,
                             const char *failure) {
        QByteArrayList after = a_b_and_a_png_after;
        std::replace_if(after.begin(), after.end(), [&](const QByteArray &e) { return e.startsWith(entry.name + '='); },
                        shown);
        add(row, {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
                  .swapped_while_asked = {entry}, .questions = {overwrite_question(QStringLiteral("a.png"))},
                  .messages = {rename_failed(QStringLiteral("[Errno %1] %2: '<dir>/b.png' -> '<dir>/a.png'")
                                                 .arg(error).arg(QLatin1String(failure)))},
                  .after = after});
    };
    swapped("the target replaced by another file while asked", file("a.png", "OTHER"), "a.png=OTHER", EEXIST,
            "File exists");
    swapped("the target replaced by a FIFO while asked", fifo("a.png"), "a.png|", EEXIST, "File exists");
    swapped("the target replaced by a directory while asked", directory("a.png"), "a.png/", EEXIST, "File exists");
    swapped("the target replaced by a link to the PNG while asked", symbolic_link("a.png", "b.png"),
            "a.png -> b.png", EEXIST, "File exists");
    swapped("the PNG replaced by another file while asked", file("b.png", "OTHER"), "b.png=OTHER", ENOENT,
            "No such file or directory");
    swapped("the PNG replaced by a FIFO while asked", fifo("b.png"), "b.png|", ENOENT, "No such file or directory");
    swapped("the PNG replaced by a directory while asked", directory("b.png"), "b.png/", ENOENT,
            "No such file or directory");
    // In the instant between the last look and the exchange: the two trade back. Without the
    // exchange nothing can close that instant; rename(2) follows the look at once.
    for (const auto &[row, act, name, shown, failure] :
         {std::tuple{"the target replaced in the last instant", Fault::Act::replace_first, "a.png", "a.png=LATE",
                     "[Errno 17] File exists"},
          std::tuple{"the PNG replaced in the last instant", Fault::Act::replace_source_first, "b.png", "b.png=LATE",
                     "[Errno 2] No such file or directory"}}) {
        QByteArrayList after = a_b_and_a_png_after;
        std::replace_if(after.begin(), after.end(), [&](const QByteArray &e) { return e.startsWith(QByteArray(name) + '='); },
                        shown);
        add(row, {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .answers = {true},
                  .faults = {Fault{Call::exchange, {}, {}, act}},
                  .questions = {overwrite_question(QStringLiteral("a.png"))},
                  .messages = {rename_failed(QLatin1String(failure) + QStringLiteral(": '<dir>/b.png' -> '<dir>/a.png'"))},
                  .after = after}, false);
    }
    // Neither status can be read, so no question is asked; without RENAME_NOREPLACE or hard
    // links, nothing then tells whether anything is at the target, and it must not be replaced.
    add("the target's status and entry cannot be read, without RENAME_NOREPLACE or hard links",
        {.entries = a_b_and_a_png, .mp3 = "a.mp3", .png = "b.png", .abilities = Abilities::no_flags_nor_links,
         .faults = {Fault{Call::status, {}, "a.png", Fault::Act::fail, EIO},
                    Fault{Call::link_status, {}, "a.png", Fault::Act::fail, EIO}},
         .messages = {rename_failed(QStringLiteral("[Errno 5] Input/output error: '<dir>/b.png' -> '<dir>/a.png'"))},
         .after = a_b_and_a_png_after}, false);
    // An unlink that fails may have been done all the same (the rows below), so the new name is
    // never taken back: the picture keeps both names, and the user is told.
    add("the old name cannot be removed after the link, without RENAME_NOREPLACE",
        {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png", .abilities = Abilities::no_rename_flags,
         .faults = {Fault{Call::remove, {}, "cover.png", Fault::Act::fail, EIO}},
         .messages = {rename_failed(
             QStringLiteral("[Errno 5] Input/output error: '<dir>/cover.png' -> '<dir>/Song.png'"))},
         .after = {"Song.mp3=MP3", "Song.png=COVER (2 names)", "cover.png=COVER (2 names)"}}, false);
    // An unlink can be done and still reported as failed: a retried NFS REMOVE finds the name
    // already gone (ENOENT), or the server acts and its answer is lost (EIO). The picture then has
    // its new name only, and it must keep it. ENOENT says the old name is gone; after EIO the user
    // is told that the rename may not have happened.
    const Case song_in_capitals_seen_alike = {
        .entries = {file("Song.mp3", "MP3"), file("Song.PNG", "COVER")}, .mp3 = "Song.mp3", .png = "Song.PNG",
        .answers = {true}, .abilities = Abilities::no_rename_flags, .ignores_case = true,
        .questions = {overwrite_question(QStringLiteral("Song.png"))}};
    for (const auto &[error, named] : {std::pair{ENOENT, "ENOENT"}, std::pair{EIO, "EIO"}}) {
        Case unlinked = {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png",
                         .abilities = Abilities::no_rename_flags,
                         .faults = {Fault{Call::remove, {}, "cover.png", Fault::Act::done_but_fails, error}},
                         .messages = {renamed(QStringLiteral("cover.png -> Song.png"))},
                         .after = {"Song.mp3=MP3", "Song.png=COVER"}, .png_list_after = QByteArrayList{"Song.png"}};
        if (error == EIO) {
            unlinked.messages = {rename_failed(
                QStringLiteral("[Errno 5] Input/output error: '<dir>/cover.png' -> '<dir>/Song.png'"))};
            unlinked.png_list_after.reset();
        }
        add(QByteArray("the old name's unlink is done but reports ") + named + ", without RENAME_NOREPLACE", unlinked,
            false);
        // Where letter case is ignored, the PNG steps aside to an interim name and leaves it by the
        // same link and unlink.
        Case interim = song_in_capitals_seen_alike;
        interim.faults = {Fault{Call::remove, {}, "~", Fault::Act::done_but_fails, error}};
        interim.messages = {renamed(QStringLiteral("Song.PNG -> Song.png"))};
        interim.after = {"Song.mp3=MP3", "Song.png=COVER"};
        interim.png_list_after = QByteArrayList{"Song.png"};
        if (error == EIO) {
            interim.messages = {rename_failed(
                QStringLiteral("[Errno 5] Input/output error: '<dir>/Song.PNG' -> '<dir>/Song.png'"))};
            interim.png_list_after.reset();
        }
        add(QByteArray("letter case only, where letter case is ignored, the interim name's unlink is done but reports ")
                + named + ", without RENAME_NOREPLACE",
            interim, false);
        // The move to the new spelling fails, and the way back meets the lying unlink.
        Case back = song_in_capitals_seen_alike;
        back.faults = {Fault{Call::hard_link, "~", "Song.png", Fault::Act::fail, EIO},
                       Fault{Call::remove, {}, "~", Fault::Act::done_but_fails, error}};
        back.messages = {rename_failed(
            QStringLiteral("[Errno 5] Input/output error: '<dir>/Song.PNG' -> '<dir>/Song.png'"))};
        back.after = {"Song.PNG=COVER", "Song.mp3=MP3"};
        add(QByteArray("letter case only, where letter case is ignored, the way back's unlink is done but reports ")
                + named + ", without RENAME_NOREPLACE",
            back, false);
    }
    // A lookup that answers from a cache still shows the old name after its unlink was done and
    // reported failed: believing it and taking the new name back would lose the picture.
    for (const auto &[row, error, messages, after, png_list_after] : {
             std::tuple{"the old name's unlink is done but reports EIO, and lookups answer from a cache", EIO,
                        QList<Message>{rename_failed(
                            QStringLiteral("[Errno 5] Input/output error: '<dir>/cover.png' -> '<dir>/Song.png'"))},
                        QByteArrayList{"Song.mp3=MP3", "Song.png=COVER"}, std::optional<QByteArrayList>{}},
             std::tuple{"the old name's unlink is done but reports ENOENT, and lookups answer from a cache", ENOENT,
                        QList<Message>{renamed(QStringLiteral("cover.png -> Song.png"))},
                        QByteArrayList{"Song.mp3=MP3", "Song.png=COVER"},
                        std::optional<QByteArrayList>{QByteArrayList{"Song.png"}}},
         })
        add(QByteArray(row) + ", without RENAME_NOREPLACE",
            {.entries = song_and_cover, .mp3 = "Song.mp3", .png = "cover.png", .abilities = Abilities::no_rename_flags,
             .faults = {Fault{Call::remove, {}, "cover.png", Fault::Act::done_but_fails, error}},
             .caches_lookups = true, .messages = messages, .after = after, .png_list_after = png_list_after},
            false);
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
    late.faults = {Fault{Call::rename_without_replacing, {}, "a.png", Fault::Act::replace_first}};
    add("a file appears at the target after the check", late, false);
    late.abilities = Abilities::no_rename_flags;
    late.faults = {Fault{Call::hard_link, {}, "a.png", Fault::Act::replace_first}};
    add("a file appears at the target after the check, without RENAME_NOREPLACE", late, false);
    late.abilities = Abilities::no_flags_nor_links;
    late.faults = {Fault{Call::link_status, {}, "a.png", Fault::Act::replace_first}};
    add("a file appears at the target after the check, without RENAME_NOREPLACE or hard links", late, false);
    // rename(2) between two names of one file does nothing: both names stay, and the new one
    // carries the picture.
    add("a second name of the PNG appears at the target in the last instant, without RENAME_NOREPLACE or hard links",
        {.entries = {file("a.mp3", "MP3"), file("b.png", "B")}, .mp3 = "a.mp3", .png = "b.png",
         .abilities = Abilities::no_flags_nor_links,
         .faults = {Fault{Call::rename, "b.png", "a.png", Fault::Act::link_png_first}},
         .messages = {renamed(QStringLiteral("b.png -> a.png"))},
         .after = {"a.mp3=MP3", "a.png=B (2 names)", "b.png=B (2 names)"},
         .png_list_after = QByteArrayList{"a.png", "b.png"}}, false);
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
        {"the target is a link to the PNG",
         {.entries = {file("Song.mp3", "MP3"), file("cover.png", "PIC"), symbolic_link("Song.png", "cover.png")},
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
            for (const auto &[stop, named] : {std::pair{Stop::killed, "killed"},
                                              std::pair{Stop::one_call_fails, "one call fails"},
                                              std::pair{Stop::one_call_misses, "one call answers ENOENT"},
                                              std::pair{Stop::one_call_done_but_fails,
                                                        "one call done but reported as failed"},
                                              std::pair{Stop::done_but_fails_cached,
                                                        "one call done but reported as failed, lookups cached"}})
                QTest::addRow("%s%s, %s", name, fewer, named) << with << kept << may_go << stop;
        }
    }
}

// Stops the sequence at each of its calls in turn, then lists the directory as the program would
// after a restart: every file must be under a name one of the lists shows.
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
        file_system.failing_after_done =
            stop_kind == Stop::one_call_done_but_fails || stop_kind == Stop::done_but_fails_cached;
        file_system.caches_lookups = stop_kind == Stop::done_but_fails_cached;
        file_system.failing_error = stop_kind == Stop::one_call_misses ? ENOENT : EIO;

        QTest::mouseClick(app.assign_button, Qt::LeftButton);

        const QString where = QStringLiteral("stopped at call %1, told: %2")
                                  .arg(stop)
                                  .arg(window.dialogs.messages.isEmpty() ? QString()
                                                                         : window.dialogs.messages.last().text);
        const DirectoryListing listing = list_directory(music.bytes());
        QCOMPARE(listing.status, DirectoryListing::Status::listed);
        QByteArrayList listed;
        for (const QByteArray &entry : entries_of(music.bytes())) {
            // A file holds its content; a link, a directory or a FIFO holds no picture.
            const qsizetype is_file = entry.indexOf('=');
            const qsizetype is_link = entry.indexOf(" -> ");
            const QByteArray name = is_file >= 0 ? entry.left(is_file)
                                    : is_link >= 0 ? entry.left(is_link)
                                                   : entry.chopped(1);
            QByteArray content = is_file >= 0 ? entry.mid(is_file + 1) : QByteArray();
            if (const qsizetype names = content.indexOf(" ("); names >= 0)
                content.truncate(names); // " (N names)"
            const bool shown = std::find(listing.mp3_names.begin(), listing.mp3_names.end(), name)
                                   != listing.mp3_names.end()
                               || std::find(listing.png_names.begin(), listing.png_names.end(), name)
                                      != listing.png_names.end();
            // A listed name that begins with a dot is hidden all the same in most file managers.
            QVERIFY2(!name.startsWith('.'), qPrintable(where + QStringLiteral(": ") + QFile::decodeName(entry)
                                                       + QStringLiteral(" is hidden")));
            QVERIFY2(shown || content == may_go,
                     qPrintable(where + QStringLiteral(": ") + QFile::decodeName(entry) + QStringLiteral(" is not listed")));
            if (shown)
                listed.append(content);
        }
        for (const QByteArray &content : kept)
            QVERIFY2(listed.contains(content), qPrintable(where + QStringLiteral(": ") + QFile::decodeName(content)
                                                          + QStringLiteral(" is not under a listed name")));
        if (file_system.calls_made <= stop)
            break; // the whole sequence ran before this stop
    }
}

void TestAssignAndRename::interim_names_data()
{
    QTest::addColumn<QByteArray>("new_name");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<QByteArray>("interim");

    const QByteArray ending = QStringLiteral(" (w trakcie zmiany nazwy).png").toUtf8();
    QTest::newRow("first attempt") << QByteArray("Song.png") << 0 << "Song" + ending;
    QTest::newRow("third attempt") << QByteArray("Song.png") << 2
                                   << "Song" + QStringLiteral(" (w trakcie zmiany nazwy 3).png").toUtf8();
    // 250 bytes of base: cut to 255 in all, and where a character starts ("ł" is two bytes).
    QTest::newRow("ASCII at NAME_MAX") << QByteArray(250, 'a') + ".png" << 0
                                       << QByteArray(255 - ending.size(), 'a') + ending;
    QByteArray polish;
    for (int i = 0; i < 125; ++i)
        polish += "ł";
    QTest::newRow("two-byte letters at NAME_MAX") << polish + ".png" << 0 << polish.left(226) + ending;
    QTest::newRow("a cut that would split a letter") << "a" + polish + ".png" << 0 << "a" + polish.left(224) + ending;
}

// The picture's name between two moves: listed with the pictures, never hidden, within NAME_MAX,
// and still UTF-8 where the new name is.
void TestAssignAndRename::interim_names()
{
    QFETCH(QByteArray, new_name);
    QFETCH(int, attempt);
    QFETCH(QByteArray, interim);

    QCOMPARE(interim_name(new_name, attempt), interim);
    QVERIFY(interim.size() <= 255);
    QVERIFY(is_png_name(interim));
    QVERIFY(QString::fromUtf8(interim).toUtf8() == interim);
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

void TestAssignAndRename::in_a_directory_whose_name_is_not_utf8_data()
{
    QTest::addColumn<bool>("with_look_alike"); // a sibling spelt with a real U+FFFD, which the chooser shows alike

    QTest::newRow("alone") << false;
    QTest::newRow("beside a sibling that reads alike") << true;
}

// The chooser hands over "caf\uFFFD" for "caf\xe9": the program lists and renames in that
// directory, and where two directories read so, in neither.
void TestAssignAndRename::in_a_directory_whose_name_is_not_utf8()
{
    QFETCH(bool, with_look_alike);

    FixtureDirectory holder;
    QVERIFY(holder.is_valid());
    const QByteArray music = holder / "caf\xe9";
    const QByteArray look_alike = holder / "caf\xef\xbf\xbd";
    make_directory(music);
    make_entries(music, {file("Song.mp3", "MP3"), file("cover.png", "COVER")});
    if (with_look_alike) {
        make_directory(look_alike);
        make_entries(look_alike, {file("Other.mp3", "MP3"), file("other.png", "OTHER")});
    }
    WindowFixture window;
    FileAssignerApp &app = window.app;
    const QString chosen = holder.path() + QStringLiteral("/caf\uFFFD");

    window.choose(chosen);

    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + chosen);
    if (with_look_alike) {
        QCOMPARE(window.dialogs.messages,
                 (QList<Message>{{Kind::error, QStringLiteral("Błąd"), QStringLiteral("Nie znaleziono wybranego katalogu.")}}));
        QCOMPARE(app.mp3_names().rowCount(), 0);
        QCOMPARE(app.png_names().rowCount(), 0);
        QCOMPARE(entries_of(look_alike), (QByteArrayList{"Other.mp3=MP3", "other.png=OTHER"}));
        return;
    }
    QCOMPARE(window.dialogs.messages, QList<Message>());
    QCOMPARE(names_in(app.mp3_names()), QByteArrayList{"Song.mp3"});
    click_name(app.mp3_listbox, app.mp3_names(), "Song.mp3");
    click_name(app.png_listbox, app.png_names(), "cover.png");

    QTest::mouseClick(app.assign_button, Qt::LeftButton);

    QCOMPARE(window.dialogs.messages, QList<Message>{renamed(QStringLiteral("cover.png -> Song.png"))});
    QCOMPARE(entries_of(music), (QByteArrayList{"Song.mp3=MP3", "Song.png=COVER"}));
    QCOMPARE(names_in(app.png_names()), QByteArrayList{"Song.png"});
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
