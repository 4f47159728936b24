// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstring>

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

namespace child_memory_detail {

// One "Name:  N kB" line of /proc/self/status.
inline long status_kib(const char *name)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, name, length) == 0 && line[length] == ':')
            value = std::strtol(line + length + 1, nullptr, 10);
    std::fclose(status);
    return value;
}

} // namespace child_memory_detail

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
        const long before = child_memory_detail::status_kib("VmRSS");
        const bool succeeded = work();
        const long peak = child_memory_detail::status_kib("VmHWM");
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
