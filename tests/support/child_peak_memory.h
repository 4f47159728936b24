// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "test_files.h"

#include <QByteArray>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <utility>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

// What a function did in a child process, and how far the child's resident memory rose above
// where it stood when the function began.
struct ChildRun
{
    bool succeeded = false;
    long growth_kib = -1;
};

// Runs `work()` (returning true on success) in a forked child. The child first hands the heap
// memory the parent freed back to the system (or the work could reuse those resident pages
// unseen) and resets its peak resident set (it inherits the parent's otherwise), so the growth
// is the work's own.
template<typename Work>
ChildRun run_in_child(Work &&work)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::malloc_trim(0);
        if (FILE *reset = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const long before = proc_self_value("/proc/self/status", "VmRSS");
        const bool succeeded = work();
        const long peak = proc_self_value("/proc/self/status", "VmHWM");
        const long report[2] = {succeeded ? 1L : 0L, before < 0 || peak < 0 ? -1L : peak - before};
        const bool written = ::write(ends[1], report, sizeof report) == ssize_t(sizeof report);
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    long report[2] = {0, -1};
    const bool got = ::read(ends[0], report, sizeof report) == ssize_t(sizeof report);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildRun run;
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.succeeded = report[0] == 1;
        run.growth_kib = report[1];
    }
    return run;
}

// The memory tests' one check: `work()` run in a child (see run_in_child) reports, ends as
// `succeeded` says, and raises the child's peak resident set by less than `bound_kib`. It fails
// the current test otherwise; call it last in a test, or test QTest::currentTestFailed() after it.
template<typename Work>
void verify_child_peak_memory(Work &&work, bool succeeded, long bound_kib)
{
    const ChildRun run = run_in_child(std::forward<Work>(work));
    QVERIFY2(run.growth_kib >= 0, "the child did not report");
    QCOMPARE(run.succeeded, succeeded);
    QVERIFY2(run.growth_kib < bound_kib, qPrintable(QStringLiteral("grew by %1 KiB").arg(run.growth_kib)));
}
