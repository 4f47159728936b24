// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// A temporary directory that is removed with everything in it, names that are not valid UTF-8
// included (QTemporaryDir goes through QDir, which cannot see such names and so leaves them).
class FixtureDirectory
{
public:
    FixtureDirectory()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/file-assigner-test-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_bytes_ = pattern;
    }
    ~FixtureDirectory()
    {
        if (!path_bytes_.isEmpty())
            nftw(path_bytes_.constData(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    FixtureDirectory(const FixtureDirectory &) = delete;
    FixtureDirectory &operator=(const FixtureDirectory &) = delete;

    bool is_valid() const { return !path_bytes_.isEmpty(); }
    // The directory as the chooser would return it, and as bytes.
    QString path() const { return QFile::decodeName(path_bytes_); }
    const QByteArray &bytes() const { return path_bytes_; }
    QByteArray operator/(const QByteArray &name) const { return path_bytes_ + '/' + name; }

private:
    static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
    {
        ::chmod(path, 0700); // lets a test leave an unreadable directory behind
        ::remove(path);
        return 0;
    }

    QByteArray path_bytes_;
};

// Creates entries by their exact bytes; QFile would turn a name into text and back.
inline void make_file(const QByteArray &path, const QByteArray &content = {})
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    QCOMPARE(::close(fd), 0);
}

inline void make_directory(const QByteArray &path)
{
    QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData());
}
