// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Filling the lists from a directory of 100,000 entries, against the bare cost of reading and
// sorting the same names. Run: build/bench/bench_listing
#include "fixture_directory.h"
#include "pairing/directory_listing.h"
#include "ui/file_assigner_app.h"
#include "ui/single_selection_list_view.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int entry_count = 100'000;

// 45% MP3, 45% PNG (a seventh of them with upper-case extensions) and 10% other names, created
// in an order that is not the sorted one. Each PNG shares its base name with an MP3, so that most
// tracks are marked as having their picture.
class LargeDirectory
{
public:
    LargeDirectory()
    {
        if (!directory_.is_valid())
            std::abort();
        static const char *const endings[] = {".mp3", ".png", ".MP3", ".PNG", ".txt"};
        for (int i = 0; i < entry_count; ++i) {
            const int kind = i % 20;
            const int ending = kind == 9 || kind == 19 ? 4 : (kind < 9 ? 0 : 1) + 2 * (i % 7 == 0);
            const int number = ((kind >= 10 && kind < 19 ? i - 10 : i) * 7919) % entry_count;
            const QByteArray name = directory_ / ("Artist " + QByteArray::number(number) + " - Track" + endings[ending]);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0)
                std::abort();
            ::close(fd);
        }
    }
    const QByteArray &path() const { return directory_.bytes(); }

private:
    FixtureDirectory directory_;
};

const LargeDirectory &large_directory()
{
    static const LargeDirectory directory;
    return directory;
}

// The floor: read every name and sort all of them, nothing else.
void readdir_and_sort(benchmark::State &state)
{
    const QByteArray &path = large_directory().path();
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR *directory = opendir(path.constData());
        while (const dirent *entry = readdir(directory))
            names.emplace_back(entry->d_name);
        closedir(directory);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(readdir_and_sort)->Unit(benchmark::kMillisecond);

void list_directory(benchmark::State &state)
{
    const QByteArray &path = large_directory().path();
    for (auto _ : state) {
        DirectoryListing listing = ::list_directory(path);
        benchmark::DoNotOptimize(listing.mp3_names.data());
    }
}
BENCHMARK(list_directory)->Unit(benchmark::kMillisecond);

// What the user waits for: the lists filled and the window laid out and painted again.
void populate_lists(benchmark::State &state)
{
    WindowFixture window;
    QWidget &master = window.master;
    FileAssignerApp &app = window.app;
    app.selected_directory = QFile::decodeName(large_directory().path());
    for (auto _ : state) {
        app.populate_lists();
        QApplication::processEvents();
        master.repaint();
    }
    state.counters["mp3_rows"] = app.mp3_listbox->model()->rowCount();
    state.counters["png_rows"] = app.png_listbox->model()->rowCount();
    const QAbstractItemModel *tracks = app.mp3_listbox->model();
    int marked = 0;
    for (int row = 0; row < tracks->rowCount(); ++row)
        marked += !tracks->index(row, 0).data(Qt::AccessibleDescriptionRole).toString().isEmpty();
    state.counters["marked_rows"] = marked;
}
BENCHMARK(populate_lists)->Unit(benchmark::kMillisecond);

// Prints the console table and then the ratio of filling the lists to the floor.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (times_.count("readdir_and_sort") && times_.count("populate_lists"))
            std::printf("populate_lists / readdir_and_sort = %.2fx\n",
                        times_["populate_lists"] / times_["readdir_and_sort"]);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    large_directory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
