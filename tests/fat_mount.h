// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fixture_directory.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A small FAT file system, which ignores letter case in names, mounted through FUSE (fusefat)
// on a fresh temporary directory. Nothing mounted outlives the test: the destructor unmounts,
// and should the test die first, fusefat is told by the kernel (parent-death signal) and
// unmounts itself (auto_unmount).
class FatMount
{
public:
    FatMount()
    {
        if (!holder_.is_valid()) {
            why_not_ = QStringLiteral("no temporary directory");
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = QStringLiteral("/dev/fuse is missing or not usable");
            return;
        }
        const QStringList system_paths = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                          QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), system_paths);
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"), system_paths);
        fusermount_ = QStandardPaths::findExecutable(QStringLiteral("fusermount"), system_paths);
        if (mkfs.isEmpty() || fusefat.isEmpty() || fusermount_.isEmpty()) {
            why_not_ = QStringLiteral("mkfs.vfat (dosfstools), fusefat or fusermount (fuse3) is not installed");
            return;
        }

        const QString image = holder_.path() + QStringLiteral("/fat.img");
        const QByteArray mount_point = holder_ / "mounted";
        make_directory(mount_point);
        QFile image_file(image);
        if (!image_file.open(QIODevice::WriteOnly) || !image_file.resize(4 * 1024 * 1024)) {
            why_not_ = QStringLiteral("cannot make the image file");
            return;
        }
        image_file.close();
        if (run_quietly(mkfs, {image}) != 0) {
            why_not_ = QStringLiteral("mkfs.vfat failed");
            return;
        }

        daemon_.setProgram(fusefat);
        daemon_.setArguments({QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+,auto_unmount"), image,
                              QFile::decodeName(mount_point)});
        daemon_.setProcessChannelMode(QProcess::MergedChannels); // kept to explain a failed mount
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start();
        if (!daemon_.waitForStarted()) {
            why_not_ = QStringLiteral("fusefat did not start");
            return;
        }
        // The mount is in place once the mount point lies on another device than its parent.
        struct stat parent {};
        ::stat(holder_.bytes().constData(), &parent);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
            struct stat point {};
            if (::stat(mount_point.constData(), &point) == 0 && point.st_dev != parent.st_dev) {
                path_bytes_ = mount_point;
                return;
            }
            QThread::msleep(20);
        }
        daemon_.terminate();
        daemon_.waitForFinished(5000);
        why_not_ = QStringLiteral("fusefat could not mount the image: ")
                   + QString::fromLocal8Bit(daemon_.readAll()).trimmed();
    }

    ~FatMount()
    {
        if (!path_bytes_.isEmpty())
            run_quietly(fusermount_, {QStringLiteral("-u"), QFile::decodeName(path_bytes_)});
        // fusefat ends by itself once unmounted; should the unmount have failed, ending it
        // unmounts (auto_unmount).
        if (daemon_.state() != QProcess::NotRunning && !daemon_.waitForFinished(5000)) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    FatMount(const FatMount &) = delete;
    FatMount &operator=(const FatMount &) = delete;

    bool is_mounted() const { return !path_bytes_.isEmpty(); }
    QString why_not_mounted() const { return why_not_; }
    const QByteArray &bytes() const { return path_bytes_; }

private:
    static int run_quietly(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    FixtureDirectory holder_; // declared first, so removed only after the unmount
    QProcess daemon_;
    QString fusermount_;
    QByteArray path_bytes_;
    QString why_not_;
};
