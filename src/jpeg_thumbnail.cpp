// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "jpeg_thumbnail.h"

#include "failure_text.h"
#include "lanczos_resampler.h"
#include "thumbnail_target.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <unistd.h>

namespace {

// A hostile progressive file can repeat tiny scans that each walk every block again; real ones
// have about ten.
constexpr int max_scans = 100;

// Everything the decoder's callbacks reach through client_data. libjpeg reports errors by
// longjmp, which skips destructors: every object that has one lives here, outside the frames
// the jump crosses.
struct Session
{
    jpeg_decompress_struct decompress{};
    jpeg_error_mgr error{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf failure_jump{};
    char message[JMSG_LENGTH_MAX] = {};
    QString failure;
    int read_error = 0;
    int fd = -1;
    bool declined = false;
    std::array<JOCTET, 64 * 1024> buffer{};
    std::vector<JSAMPLE> row;
    std::optional<LanczosResampler> resampler;
    ThumbnailTarget target;
};

Session &session_of(j_common_ptr info)
{
    return *static_cast<Session *>(info->client_data);
}

[[noreturn]] void fail_with_message(j_common_ptr info)
{
    Session &session = session_of(info);
    (*info->err->format_message)(info, session.message);
    std::longjmp(session.failure_jump, 1);
}

// The program prints nothing, warnings on damaged data included.
void stay_silent(j_common_ptr) {}

void no_op(j_decompress_ptr) {}

// The end of the file ends the decode: libjpeg's own file source would pad a cut file with
// grey and show it as if whole.
boolean fill_input_buffer(j_decompress_ptr info)
{
    Session &session = session_of(reinterpret_cast<j_common_ptr>(info));
    ssize_t got;
    do
        got = ::read(session.fd, session.buffer.data(), session.buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        session.read_error = errno;
        ERREXIT(info, JERR_FILE_READ);
    }
    if (got == 0)
        ERREXIT(info, JERR_INPUT_EOF);
    info->src->next_input_byte = session.buffer.data();
    info->src->bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr &source = *info->src;
    while (std::size_t(count) > source.bytes_in_buffer) {
        count -= long(source.bytes_in_buffer);
        fill_input_buffer(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= std::size_t(count);
}

void limit_scans(j_common_ptr info)
{
    if (!info->is_decompressor || reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= max_scans)
        return;
    Session &session = session_of(info);
    session.failure = QStringLiteral("progressive JPEG image has more than %1 scans").arg(max_scans);
    std::longjmp(session.failure_jump, 1);
}

// The inverse DCT's fast power-of-two reductions: the smallest output that still holds
// `wanted` on both sides.
unsigned int scale_denominator(QSize image, QSize wanted)
{
    for (unsigned int denominator : {8u, 4u, 2u}) {
        const auto scaled = [&](int side) { return (side + int(denominator) - 1) / int(denominator); };
        if (scaled(image.width()) >= wanted.width() && scaled(image.height()) >= wanted.height())
            return denominator;
    }
    return 1;
}

// Runs the whole decode. No object with a destructor may be alive in this frame when libjpeg is
// called, since its longjmp would skip the destructor.
void decode(Session &session, double scale)
{
    jpeg_decompress_struct &info = session.decompress;
    info.err = jpeg_std_error(&session.error);
    session.error.error_exit = fail_with_message;
    session.error.output_message = stay_silent;
    if (setjmp(session.failure_jump))
        return;
    jpeg_create_decompress(&info);
    info.client_data = &session;
    // The coefficients of a multi-scan image are the decoder's one large allocation; beyond
    // this libjpeg-turbo fails, having no backing store.
    info.mem->max_memory_to_use = long(max_whole_decode_bytes + (std::uint64_t(16) << 20));
    session.source.init_source = no_op;
    session.source.fill_input_buffer = fill_input_buffer;
    session.source.skip_input_data = skip_input_data;
    session.source.resync_to_restart = jpeg_resync_to_restart;
    session.source.term_source = no_op;
    info.src = &session.source;
    session.progress.progress_monitor = limit_scans;
    info.progress = &session.progress;

    jpeg_read_header(&info, TRUE);
    const QSize image(int(info.image_width), int(info.image_height));
    session.failure = image_size_failure(image);
    if (!session.failure.isEmpty())
        return;
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        session.declined = true;
        return;
    }
    if (jpeg_has_multiple_scans(&info)) {
        // 64 coefficients of 2 bytes for every 8 × 8 block of every component.
        const std::uint64_t coefficient_bytes = std::uint64_t((info.image_width + 7) / 8) * ((info.image_height + 7) / 8)
                                                * std::uint64_t(info.num_components) * 128;
        session.failure = whole_decode_failure(image, coefficient_bytes, QStringLiteral("progressive "));
        if (!session.failure.isEmpty())
            return;
    }

    session.target = thumbnail_target(image, scale);
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = scale_denominator(image, reduced_decode_size(image, session.target.pixels));
    jpeg_start_decompress(&info);

    const QSize decoded(int(info.output_width), int(info.output_height));
    session.resampler.emplace(decoded, session.target.pixels,
                              grey ? LanczosResampler::Channels::grey : LanczosResampler::Channels::rgb, 8);
    session.row.resize(std::size_t(info.output_width) * std::size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = session.row.data();
        // The source never suspends, so a row that does not come is a decoder fault.
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            ERREXIT(&info, JERR_INPUT_EOF);
        session.resampler->add_row(row);
    }
    // No jpeg_finish_decompress(): every row is in, and what follows the last scan (a missing
    // end marker, trailing bytes) does not change the picture.
}

} // namespace

std::optional<Thumbnail> jpeg_thumbnail(int fd, const QByteArray &path, double scale)
{
    auto session = std::make_unique<Session>();
    session->fd = fd;
    decode(*session, scale);
    const bool finished = session->resampler && session->decompress.output_height > 0
                          && session->decompress.output_scanline == session->decompress.output_height;
    jpeg_destroy_decompress(&session->decompress);
    if (session->declined)
        return std::nullopt;
    if (session->read_error != 0)
        return Thumbnail{QImage(), failure_text(session->read_error, path)};
    if (!session->failure.isEmpty())
        return Thumbnail{QImage(), session->failure};
    if (!finished)
        return Thumbnail{QImage(), QString::fromLatin1(session->message)};
    QImage image = session->resampler->take_image();
    image.setDevicePixelRatio(session->target.device_pixel_ratio);
    return Thumbnail{std::move(image), QString()};
}
