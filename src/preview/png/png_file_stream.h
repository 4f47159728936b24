// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/png/deflate_code_check.h"
#include "preview/png/png_chunk_walker.h"
#include "preview/contract/preview_input.h"

#include <spng.h>

#include <array>
#include <cstddef>
#include <cstdint>

// Feeds libspng from the preview's input, chunk by chunk as the shared walker (png_chunk_walker.h)
// gives them: libspng sees only the chunks the preview uses, so that a chunk it would read whole
// to check its CRC (gigabytes, in a sparse file of a few kilobytes) is never handed to it, and the
// bounds on chunks, passes and image data are the fast reader's. The file ends for libspng right
// after its image data: what follows is never read, and libspng is handed an IEND there, so that
// it checks the last image data chunk's CRC and stops. The image data is walked on its way for the
// deflate blocks it holds, which zlib spends work on beyond their bytes, charged to the input.
class PngFileStream
{
public:
    // Reads through `input`, from its current position, which is the file's start.
    explicit PngFileStream(PreviewInput &input);
    PngFileStream(const PngFileStream &) = delete;
    PngFileStream &operator=(const PngFileStream &) = delete;

    // True when the file starts with `bytes`; they stay in the buffer for the decoder. A read
    // error leaves the input failed.
    bool starts_with(const unsigned char *bytes, std::size_t size);

    // libspng's read callback; `user` is the stream.
    static int read(spng_ctx *, void *user, void *destination, std::size_t length);

private:
    int next_chunk();
    bool walk_image_data(const unsigned char *bytes, std::size_t size);
    int end_or_error() const { return input_.failed() ? SPNG_IO_ERROR : SPNG_IO_EOF; }

    PreviewInput &input_;
    PngChunkWalker walker_;
    // A chunk's header, handed over before its data; or the IEND that ends the file.
    std::array<unsigned char, 12> pending_{};
    std::size_t pending_begin_ = 0;
    std::size_t pending_end_ = 0;
    // Bytes of the file still to hand over before the next chunk begins: the signature first.
    std::uint64_t region_left_ = 8;
    // Of the region, the bytes of image data before the chunk's CRC.
    std::uint64_t image_data_left_ = 0;
    DeflateCodeCheck blocks_{DeflateCodeCheck::Output::unseen};
    bool ended_ = false;
};
