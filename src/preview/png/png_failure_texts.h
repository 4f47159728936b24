// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstdint>

// Every text the PNG decoder gives for a file it cannot show, in one place. They are shown to
// the user after "Błąd podglądu: ", as plain text.
namespace png_failure_texts {

// What is wrong with a damaged file, in a few words a user can follow.
inline QString damaged(const QString &what) { return QStringLiteral("plik jest uszkodzony (%1)").arg(what); }

inline QString not_png() { return QStringLiteral("to nie jest obraz PNG"); }
inline QString cut_short() { return damaged(QStringLiteral("urywa się przed końcem obrazu")); }
inline QString bad_checksum() { return damaged(QStringLiteral("błędna suma kontrolna fragmentu")); }
inline QString bad_image_data() { return damaged(QStringLiteral("błędne skompresowane dane obrazu")); }
inline QString image_data_too_short() { return damaged(QStringLiteral("za mało danych obrazu")); }
inline QString bad_row_filter() { return damaged(QStringLiteral("nieznany filtr wiersza obrazu")); }
inline QString bad_width() { return damaged(QStringLiteral("błędna szerokość obrazu")); }
inline QString bad_height() { return damaged(QStringLiteral("błędna wysokość obrazu")); }
inline QString bad_colour_type() { return damaged(QStringLiteral("nieznany rodzaj kolorów")); }
inline QString bad_bit_depth() { return damaged(QStringLiteral("błędna liczba bitów na kolor")); }
inline QString bad_compression_method() { return damaged(QStringLiteral("nieznana metoda kompresji")); }
inline QString bad_filter_method() { return damaged(QStringLiteral("nieznana metoda filtrowania")); }
inline QString bad_interlace_method() { return damaged(QStringLiteral("nieznany sposób przeplotu")); }
inline QString bad_palette() { return damaged(QStringLiteral("błędna paleta kolorów")); }
inline QString palette_out_of_place() { return damaged(QStringLiteral("paleta kolorów w złym miejscu")); }
inline QString missing_palette() { return damaged(QStringLiteral("brak palety kolorów")); }
inline QString bad_chunk_length() { return damaged(QStringLiteral("błędna długość fragmentu")); }
inline QString no_header_first() { return damaged(QStringLiteral("nie zaczyna się od nagłówka obrazu")); }
inline QString second_header() { return damaged(QStringLiteral("drugi nagłówek obrazu")); }
inline QString end_before_image_data() { return damaged(QStringLiteral("kończy się przed danymi obrazu")); }
inline QString unknown_critical_chunk() { return QStringLiteral("plik używa nieobsługiwanego rozszerzenia formatu PNG"); }

// The preview's own bounds: the file may be sound, but it would take too long or too much memory.
inline QString too_many_chunks(std::uint64_t) { return QStringLiteral("plik ma za dużo fragmentów, by pokazać podgląd"); }
inline QString too_many_skips(std::uint64_t)
{
    return QStringLiteral("plik ma za dużo dodatkowych danych, by szybko pokazać podgląd");
}
inline QString too_much_image_data()
{
    return QStringLiteral("plik ma więcej danych obrazu, niż obraz tej wielkości może zawierać");
}
inline QString too_many_decoded_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t, std::uint64_t)
{
    return QStringLiteral("obraz %1 × %2 pikseli jest za duży do podglądu").arg(width).arg(height);
}

} // namespace png_failure_texts
