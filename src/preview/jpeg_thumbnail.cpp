// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/jpeg_thumbnail.h"

#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail_size.h"
#include "preview/contract/thumbnail_target.h"
#include "preview/resample/lanczos_resampler.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// What libjpeg's work costs in the preview's work unit (max_preview_work, about a quarter of a
// nanosecond), rounded up, so that the work budget stops the worst file each bound allows within
// a second. On a common desktop core (bench_thumbnail's worst cases):
// - every byte libjpeg reads, whether it decodes it or scans through it for a marker: about
//   4.5 ns for the densest data (noise at quality 100), charged as 6 ns, since at 5 ns the
//   densest tall and wide files still took 0.96 s;
constexpr std::uint64_t work_per_byte = 24;
// - every coefficient block of every scan: a scan walks each block of its components however
//   little the block holds, 6.5 ns with Huffman codes, 8.5 ns with arithmetic coding; and every
//   scan's own setting up;
constexpr std::uint64_t work_per_block = 64;
constexpr std::uint64_t work_per_arithmetic_block = 96;
constexpr std::uint64_t work_per_scan = 8192;
// - every sample of every output row (the colour conversion and the resampler's share).
constexpr std::uint64_t work_per_sample = 4;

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
    // The message's number in libjpeg's list (jerror.h) and its first number parameter.
    int message_code = 0;
    int message_parameter = 0;
    QString failure;
    PreviewInput *input = nullptr;
    bool header_read = false;
    // The file ended before its end marker; the corrupt-data warnings counted by then.
    bool hit_end = false;
    long warnings_at_end = 0;
    int charged_scan = 0;
    bool cmyk = false;
    bool inverted = false;
    std::vector<JSAMPLE> row;
    std::vector<JSAMPLE> rgb_row;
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
    session.message_code = info->err->msg_code;
    // Copied, not read as an int: a message whose parameter is text fills the union as text.
    std::memcpy(&session.message_parameter, &info->err->msg_parm, sizeof session.message_parameter);
    std::longjmp(session.failure_jump, 1);
}

// The input has its own failure text (a failed read, a budget spent).
[[noreturn]] void fail_with_input(j_common_ptr info)
{
    Session &session = session_of(info);
    session.failure = session.input->failure();
    std::longjmp(session.failure_jump, 1);
}

// The program prints nothing, warnings on damaged data included.
void stay_silent(j_common_ptr) {}

void no_op(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    auto *common = reinterpret_cast<j_common_ptr>(info);
    Session &session = session_of(common);
    PreviewInput &input = *session.input;
    if (input.need(1)) {
        const std::size_t got = input.available();
        if (!input.charge_work(got * work_per_byte))
            fail_with_input(common);
        info->src->next_input_byte = input.data();
        info->src->bytes_in_buffer = got;
        input.take(got);
        return TRUE;
    }
    if (input.failed())
        fail_with_input(common);
    if (!session.header_read)
        ERREXIT(info, JERR_INPUT_EOF);
    // A cut file ends as if its end marker came next, as libjpeg's own sources end it: a scan
    // that the cut left incomplete keeps what earlier scans decoded. Whether the cut lost any
    // data is told by libjpeg's corrupt-data warnings from here on.
    if (!session.hit_end) {
        session.hit_end = true;
        session.warnings_at_end = session.error.num_warnings;
    }
    static const JOCTET end_marker[2] = {0xFF, JPEG_EOI};
    info->src->next_input_byte = end_marker;
    info->src->bytes_in_buffer = sizeof end_marker;
    return TRUE;
}

// Marker segments the decoder does not use go unread.
void skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr &source = *info->src;
    if (std::size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= std::size_t(count);
        return;
    }
    const std::uint64_t beyond = std::uint64_t(count) - source.bytes_in_buffer;
    source.bytes_in_buffer = 0;
    Session &session = session_of(reinterpret_cast<j_common_ptr>(info));
    if (!session.input->skip_unread(beyond))
        fail_with_input(reinterpret_cast<j_common_ptr>(info));
}

// Called before each step of the input: a scan is charged whole as it begins, before any of its
// blocks is decoded. A single-scan file's one scan is charged at its first output row.
void charge_scan(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    auto *info = reinterpret_cast<j_decompress_ptr>(common);
    Session &session = session_of(common);
    if (info->input_scan_number == session.charged_scan)
        return;
    session.charged_scan = info->input_scan_number;
    std::uint64_t blocks = 0;
    for (int i = 0; i < info->comps_in_scan; ++i)
        blocks += std::uint64_t(info->cur_comp_info[i]->width_in_blocks) * info->cur_comp_info[i]->height_in_blocks;
    const std::uint64_t per_block = info->arith_code ? work_per_arithmetic_block : work_per_block;
    if (!session.input->charge_work(work_per_scan + blocks * per_block))
        fail_with_input(common);
}

// What libjpeg's refusal means to the user, for the messages that damaged and unusual files
// bring; any other keeps libjpeg's own text.
QString jpeg_failure_text(int code, int parameter, const char *library_text)
{
    switch (code) {
    case JERR_INPUT_EOF:
        return QStringLiteral("plik JPEG urywa się przed końcem obrazu");
    case JERR_BAD_LENGTH:
    case JERR_BAD_COMPONENT_ID:
    case JERR_BAD_HUFF_TABLE:
    case JERR_BAD_PROGRESSION:
    case JERR_BAD_SAMPLING:
    case JERR_DHT_INDEX:
    case JERR_DQT_INDEX:
    case JERR_EMPTY_IMAGE:
    case JERR_NO_HUFF_TABLE:
    case JERR_NO_QUANT_TABLE:
    case JERR_SOF_DUPLICATE:
    case JERR_SOF_NO_SOS:
    case JERR_SOI_DUPLICATE:
    case JERR_SOS_NO_SOF:
        return QStringLiteral("plik JPEG jest uszkodzony");
    case JERR_BAD_PRECISION:
        // 12 and 16 bits a sample are real JPEGs, which this build of libjpeg does not read;
        // any other precision is a damaged header.
        if (parameter != 12 && parameter != 16)
            return QStringLiteral("plik JPEG jest uszkodzony");
        [[fallthrough]];
    case JERR_SOF_UNSUPPORTED:
        return QStringLiteral("ten rodzaj pliku JPEG nie jest obsługiwany");
    case JERR_IMAGE_TOO_BIG:
        return QStringLiteral("obraz JPEG szerszy lub wyższy niż %1 pikseli nie jest obsługiwany").arg(parameter);
    default:
        return QString::fromLatin1(library_text);
    }
}

// The smallest of the inverse DCT's power-of-two reductions whose output still holds the
// thumbnail pre_reduction_margin times on each side, counting the thumbnail at its exact size: a
// 4000 × 3000 photo's 250-pixel thumbnail is 250 × 187.5, which 1/8 holds twice (500 × 375).
// libjpeg-turbo can also reduce by the other eighths (3/8, 5/8 and so on), but those run without
// SIMD: they cost as much as the next power of two up, and leave the filter less to work with.
unsigned int scale_denominator(QSize image, QSize target)
{
    // The thumbnail is the image shrunk by target_long / image_long (the limiting side is exact).
    const std::int64_t image_long = std::max(image.width(), image.height());
    const std::int64_t target_long = std::max(target.width(), target.height());
    for (unsigned int denominator : {8u, 4u, 2u}) {
        // libjpeg rounds a reduced side up.
        const auto holds_margin = [&](std::int64_t side) {
            const std::int64_t reduced = (side + denominator - 1) / denominator;
            return reduced * image_long >= pre_reduction_margin * side * target_long;
        };
        if (holds_margin(image.width()) && holds_margin(image.height()))
            return denominator;
    }
    return 1;
}

// The coefficient buffer libjpeg allocates for an image decoded in several scans: 64
// coefficients of 2 bytes for every block of every component, each padded to whole MCUs.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct &info)
{
    const auto round_up = [](std::uint64_t value, std::uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; };
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info &component = info.comp_info[i];
        blocks += round_up(component.width_in_blocks, std::uint64_t(component.h_samp_factor))
                  * round_up(component.height_in_blocks, std::uint64_t(component.v_samp_factor));
    }
    return blocks * 64 * sizeof(JCOEF);
}

std::uint64_t block_count(const jpeg_decompress_struct &info)
{
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += std::uint64_t(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
    return blocks;
}

// One decoded CMYK row to RGB: each ink takes its share of the light that black leaves. Adobe's
// files (Photoshop's, and every YCCK file) store the inks inverted, 255 for none.
void cmyk_to_rgb(const JSAMPLE *cmyk, JSAMPLE *rgb, std::size_t pixels, bool inverted)
{
    for (std::size_t x = 0; x < pixels; ++x, cmyk += 4, rgb += 3) {
        const unsigned int light = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned int paper = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = JSAMPLE((paper * light + 127) / 255);
        }
    }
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
    // A backstop only: the coefficients of a multi-scan image are checked against the bound
    // below, before they are allocated, and libjpeg-turbo has no backing store to go beyond it.
    info.mem->max_memory_to_use = long(max_whole_decode_bytes);
    session.source.init_source = no_op;
    session.source.fill_input_buffer = fill_input_buffer;
    session.source.skip_input_data = skip_input_data;
    session.source.resync_to_restart = jpeg_resync_to_restart;
    session.source.term_source = no_op;
    info.src = &session.source;
    session.progress.progress_monitor = charge_scan;
    info.progress = &session.progress;

    session.input->set_byte_budget(max_header_bytes);
    jpeg_read_header(&info, TRUE);
    session.header_read = true;
    const QSize image(int(info.image_width), int(info.image_height));
    session.failure = image_size_failure(image);
    if (!session.failure.isEmpty())
        return;
    session.input->set_byte_budget(max_header_bytes + block_count(info) * max_jpeg_block_bytes);
    if (jpeg_has_multiple_scans(&info)) {
        session.failure = whole_decode_failure(image, coefficient_bytes(info),
                                               info.progressive_mode ? QStringLiteral("progresywny ") : QStringLiteral("wieloskanowy "));
        if (!session.failure.isEmpty())
            return;
    }

    session.target = thumbnail_target(image, scale);
    const bool grey = info.num_components == 1;
    session.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    session.inverted = session.cmyk && info.saw_Adobe_marker;
    info.out_color_space = grey ? JCS_GRAYSCALE : session.cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = scale_denominator(image, session.target.pixels);
    jpeg_start_decompress(&info);

    const QSize decoded(int(info.output_width), int(info.output_height));
    // A side the reduction does not divide ends in a block the encoder padded, whose pixel stands
    // for only part of a reduced pixel: the filter spans the image's own share, or the picture
    // would shift towards that edge by up to the padding (a quarter of a thumbnail pixel, where
    // the reduction leaves twice the thumbnail).
    const QSizeF extent(double(image.width()) * info.scale_num / info.scale_denom,
                        double(image.height()) * info.scale_num / info.scale_denom);
    session.resampler.emplace(decoded, session.target.pixels,
                              grey ? LanczosResampler::Channels::grey : LanczosResampler::Channels::rgb, 8, extent);
    session.row.resize(std::size_t(info.output_width) * std::size_t(info.output_components));
    if (session.cmyk)
        session.rgb_row.resize(std::size_t(info.output_width) * 3);
    const std::uint64_t row_work = std::uint64_t(info.output_width) * std::uint64_t(info.output_components) * work_per_sample;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = session.row.data();
        // The source never suspends, so a row that does not come is a decoder fault.
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            ERREXIT(&info, JERR_INPUT_EOF);
        if (!session.input->charge_work(row_work))
            fail_with_input(reinterpret_cast<j_common_ptr>(&info));
        if (session.cmyk) {
            cmyk_to_rgb(row, session.rgb_row.data(), info.output_width, session.inverted);
            row = session.rgb_row.data();
        }
        session.resampler->add_row(row);
    }
    // A single scan cut within its data would show grey where the cut fell: it is refused, as
    // a file cut before its first scan is.
    if (session.hit_end && !jpeg_has_multiple_scans(&info) && session.error.num_warnings > session.warnings_at_end)
        ERREXIT(&info, JERR_INPUT_EOF);
    // No jpeg_finish_decompress(): every row is in, and what follows the last scan (a missing
    // end marker, trailing bytes) does not change the picture.
}

} // namespace

Thumbnail jpeg_thumbnail(PreviewInput &input, double scale, QSize *decoded)
{
    auto session = std::make_unique<Session>();
    session->input = &input;
    decode(*session, scale);
    const jpeg_decompress_struct &info = session->decompress;
    const bool finished = session->resampler && info.output_height > 0 && info.output_scanline == info.output_height
                          && session->failure.isEmpty() && session->message[0] == '\0';
    if (decoded && session->resampler)
        *decoded = QSize(int(info.output_width), int(info.output_height));
    const unsigned int denominator = info.scale_denom;
    jpeg_destroy_decompress(&session->decompress);
    if (!session->failure.isEmpty())
        return Thumbnail{QImage(), session->failure};
    if (!finished)
        return Thumbnail{QImage(), jpeg_failure_text(session->message_code, session->message_parameter, session->message)};
    QImage image = session->resampler->take_image();
    image.setDevicePixelRatio(session->target.device_pixel_ratio);
    return Thumbnail{std::move(image), QString(), ThumbnailPath::jpeg, denominator};
}
