// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Needs libjpeg (JPEG::JPEG) linked by its user.

#include <QByteArray>
#include <QSize>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

// How a generated JPEG is laid out.
struct JpegLayout
{
    QSize size;
    // The samples handed in: JCS_GRAYSCALE, JCS_RGB or JCS_CMYK.
    J_COLOR_SPACE input = JCS_RGB;
    // How they are stored: JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK or JCS_YCCK.
    J_COLOR_SPACE stored = JCS_YCbCr;
    // CMYK and YCCK files carry Adobe's APP14 marker unless told not to.
    bool adobe_marker = true;
    bool arithmetic = false;
    bool progressive = false;
    // More than 0: a progressive file of this many scans, each coefficient of each component in
    // its own band, refined one bit at a time (at most 704 per component).
    int scans = 0;
    int quality = 90;
};

// The scans of a progressive file of `count` scans: for every component the DC and each AC
// coefficient first sent at a precision of 10 bits fewer, then refined a bit at a time. Every
// prefix of this order is a valid script.
inline std::vector<jpeg_scan_info> many_scans(int components, int count)
{
    constexpr int first_shift = 10;
    std::vector<jpeg_scan_info> scans;
    const auto add = [&](int component, int coefficient, int high, int low) {
        if (int(scans.size()) < count)
            scans.push_back(jpeg_scan_info{1, {component, 0, 0, 0}, coefficient, coefficient, high, low});
    };
    for (int component = 0; component < components; ++component)
        add(component, 0, 0, first_shift);
    for (int component = 0; component < components; ++component)
        for (int coefficient = 1; coefficient < 64; ++coefficient)
            add(component, coefficient, 0, first_shift);
    for (int bit = first_shift; bit > 0; --bit)
        for (int component = 0; component < components; ++component)
            for (int coefficient = 0; coefficient < 64; ++coefficient)
                add(component, coefficient, bit, bit - 1);
    return scans;
}

// Encodes a JPEG of `layout` whose row y (samples of layout.input, interleaved) `row` fills.
inline QByteArray encode_jpeg(const JpegLayout &layout, const std::function<void(int, JSAMPLE *)> &row)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(layout.size.width());
    info.image_height = JDIMENSION(layout.size.height());
    info.in_color_space = layout.input;
    info.input_components = layout.input == JCS_GRAYSCALE ? 1 : layout.input == JCS_CMYK ? 4 : 3;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, layout.stored);
    jpeg_set_quality(&info, layout.quality, TRUE);
    info.write_Adobe_marker = layout.adobe_marker && (layout.stored == JCS_CMYK || layout.stored == JCS_YCCK);
    info.arith_code = layout.arithmetic;
    std::vector<jpeg_scan_info> scans;
    if (layout.scans > 0) {
        scans = many_scans(info.num_components, layout.scans);
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    } else if (layout.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> samples(std::size_t(layout.size.width()) * std::size_t(info.input_components));
    for (int y = 0; y < layout.size.height(); ++y) {
        row(y, samples.data());
        JSAMPROW pointer = samples.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray file(reinterpret_cast<const char *>(memory), qsizetype(size));
    std::free(memory);
    return file;
}
