// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/preview_input.h"

#include <chrono>

// For a test of the preview's other budgets: its previews read a CPU clock that stands still, so
// that the CPU-time stop, which a loaded machine may reach first on a file at a budget's edge,
// never stops them. A test of that stop hands its input a clock of its own. Made once, at the
// test program's start, before any preview.
struct StillPreviewClock
{
    StillPreviewClock()
    {
        PreviewInput::set_default_clock([] { return std::chrono::nanoseconds(0); });
    }
};
