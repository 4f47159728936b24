// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "deflate_code_check.h"
#include "png_chunk_walker.h"
#include "preview_input.h"

#include <QString>

#include <spng.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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
    // Reads the open file `fd` of `file_size` bytes through an input of its own; `max_chunks`
    // and `max_seeks` are max_chunk_count and max_seek_count, which the walker keeps.
    PngFileStream(int fd, std::uint64_t file_size, std::uint64_t max_chunks, std::uint64_t max_seeks);
    ~PngFileStream();
    PngFileStream(const PngFileStream &) = delete;
    PngFileStream &operator=(const PngFileStream &) = delete;

    // True when the file starts with `bytes`; they stay in the buffer for the decoder. A read
    // error leaves read_error() set.
    bool starts_with(const unsigned char *bytes, std::size_t size);

    // The walker bounds the image data from the header itself; kept for callers that set it.
    void limit_image_data(std::uint64_t) {}

    // The errno of a failed read, else 0.
    int read_error() const { return input_->read_error(); }
    // Why the stream stopped a file it could still read, else empty.
    const QString &refusal() const { return input_->refusal(); }
    PreviewInput &input() { return *input_; }

    static QString too_many_chunks(std::uint64_t max_chunks) { return PngChunkWalker::too_many_chunks(max_chunks); }

    // libspng's read callback; `user` is the stream.
    static int read(spng_ctx *, void *user, void *destination, std::size_t length);

private:
    int next_chunk();
    bool walk_image_data(const unsigned char *bytes, std::size_t size);
    int end_or_error() const { return input_->failed() ? SPNG_IO_ERROR : SPNG_IO_EOF; }

    std::unique_ptr<PreviewInput> own_input_;
    PreviewInput *input_;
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
