// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: the fast PNG reader against libspng. For any bytes the reader declines or
// gives exactly libspng's rows; a success where libspng fails, or other rows, aborts.

#include "png_reference_decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const DecodedRows fast = fast_reader_rows(data, size);
    if (!fast.succeeded)
        return 0;
    const DecodedRows reference = spng_raw_rows(data, size);
    if (!reference.succeeded || reference.rows != fast.rows)
        std::abort();
    return 0;
}
