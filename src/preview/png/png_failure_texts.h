// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstdint>

// Every text the PNG decoder gives for a file it cannot show, in one place. They are shown to
// the user after "Błąd podglądu: ", as plain text.
namespace png_failure_texts {

inline QString not_png() { return QStringLiteral("invalid signature"); }
inline QString cut_short() { return QStringLiteral("end of stream"); }
inline QString bad_checksum() { return QStringLiteral("invalid chunk checksum"); }
inline QString bad_image_data() { return QStringLiteral("IDAT stream error"); }
inline QString image_data_too_short() { return QStringLiteral("IDAT stream too short"); }
inline QString bad_row_filter() { return QStringLiteral("invalid scanline filter"); }
inline QString bad_width() { return QStringLiteral("invalid image width"); }
inline QString bad_height() { return QStringLiteral("invalid image height"); }
inline QString bad_colour_type() { return QStringLiteral("invalid color type"); }
inline QString bad_bit_depth() { return QStringLiteral("invalid bit depth"); }
inline QString bad_compression_method() { return QStringLiteral("invalid compression method"); }
inline QString bad_filter_method() { return QStringLiteral("invalid filter method"); }
inline QString bad_interlace_method() { return QStringLiteral("invalid interlace method"); }
inline QString bad_palette() { return QStringLiteral("invalid chunk length"); }
inline QString palette_out_of_place() { return QStringLiteral("invalid chunk position"); }
inline QString missing_palette() { return QStringLiteral("missing PLTE for indexed image"); }
inline QString bad_chunk_type() { return QStringLiteral("invalid chunk type"); }
inline QString bad_chunk_length() { return QStringLiteral("invalid chunk length"); }
inline QString no_header_first() { return QStringLiteral("the file does not start with an image header (IHDR)"); }
inline QString second_header() { return QStringLiteral("a second image header (IHDR)"); }
inline QString end_before_image_data() { return QStringLiteral("the file ends (IEND) before its image data"); }
inline QString unknown_critical_chunk() { return QStringLiteral("unknown critical chunk"); }
inline QString transparency_out_of_place() { return QStringLiteral("tRNS chunk where it does not belong"); }
inline QString transparency_of_wrong_size(std::uint32_t bytes)
{
    return QStringLiteral("tRNS chunk of %1 bytes, not the size its colour type allows").arg(bytes);
}

// The preview's own bounds.
inline QString too_many_chunks(std::uint64_t limit) { return QStringLiteral("more than %1 chunks").arg(limit); }
inline QString too_many_skips(std::uint64_t limit)
{
    return QStringLiteral("more than %1 chunks to skip beyond the read buffer").arg(limit);
}
inline QString too_much_image_data() { return QStringLiteral("more compressed image data than the image can hold"); }
inline QString too_many_decoded_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t bytes, std::uint64_t limit)
{
    return QStringLiteral("image of %1x%2 pixels decodes to %3 bytes, more than the limit of %4 bytes")
        .arg(width).arg(height).arg(bytes).arg(limit);
}

} // namespace png_failure_texts
