// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "colour_schemes.h"
#include "fixture_directory.h"
#include "ui/file_assigner_app.h"
#include "ui/status_colours.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>

namespace {

// Brings a new window into the given state. The prompt needs nothing, since the rows expect the
// prompt's colour from a window just built. The directory state comes from a real choice of the
// fixture directory.
void put_in_state(WindowFixture &window, StatusState state, const FixtureDirectory &directory)
{
    switch (state) {
    case StatusState::prompt:
        break;
    case StatusState::directory:
        window.choose(directory.path());
        break;
    case StatusState::failure:
        // The failure is set directly; only its state matters for colour, so any failure text will
        // do.
        window.app.set_status(QStringLiteral("Błąd podglądu: plik jest pusty"), StatusState::failure);
        break;
    }
}

// The colour the status text is drawn in, and the window's colour behind it.
QColor text_colour(const FileAssignerApp &app)
{
    // The Active group and the label's own foreground role give the colour the label draws its
    // text in, after whatever palette the program gave it.
    return app.status_label->palette().color(QPalette::Active, app.status_label->foregroundRole());
}

QColor background(const FileAssignerApp &app)
{
    // The window's background role on the master widget is the colour the status is drawn over and
    // measured against.
    return app.master.palette().color(QPalette::Active, app.master.backgroundRole());
}

} // namespace

// Lets StatusState travel through the data tables and QFETCH.
Q_DECLARE_METATYPE(StatusState)

class TestStatusColours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contrast_follows_wcag_data();
    void contrast_follows_wcag();
    void each_state_reads_on_its_window_data();
    void each_state_reads_on_its_window();
    void the_three_read_apart_on_any_window_data();
    void the_three_read_apart_on_any_window();
    void a_new_scheme_recolours_the_current_status_data();
    void a_new_scheme_recolours_the_current_status();

private:
    QPalette original_;
    std::unique_ptr<FixtureDirectory> music_;
};

void TestStatusColours::initTestCase()
{
    // Saved once, before any row changes the application palette, so that cleanup can put it back.
    original_ = QApplication::palette();
}

void TestStatusColours::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Each row gets its own directory, so the directory state always has a real path to choose.
    music_ = std::make_unique<FixtureDirectory>();
    QVERIFY(music_->is_valid());
}

void TestStatusColours::cleanup()
{
    // Restores the palette after every row, so that one row's scheme never leaks into the next
    // window.
    QApplication::setPalette(original_);
}

// Ratios as the WCAG 2.1 documents and common checkers give them.
void TestStatusColours::contrast_follows_wcag_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");

    // The ratio is (L1 + 0.05) / (L2 + 0.05), with the lighter luminance on top: white 1 over
    // black 0 gives 1.05 / 0.05 = 21.
    QTest::newRow("black on white") << QColor(0x00, 0x00, 0x00) << QColor(0xFF, 0xFF, 0xFF) << 21.0;
    QTest::newRow("white on black, either order") << QColor(0xFF, 0xFF, 0xFF) << QColor(0x00, 0x00, 0x00) << 21.0;
    QTest::newRow("the same colour") << QColor(0x5A, 0x7B, 0x9C) << QColor(0x5A, 0x7B, 0x9C) << 1.0;
    // 0x77 / 255 = 0.467, linearised ((0.467 + 0.055) / 1.055)^2.4 = 0.1845, and 1.05 / 0.2345 =
    // 4.478.
    QTest::newRow("grey #777777 on white, just short of AA") << QColor(0x77, 0x77, 0x77) << QColor(0xFF, 0xFF, 0xFF)
                                                             << 4.478;
    // Pure primaries weigh their luminance coefficient: blue 0.0722 gives 1.05 / 0.1222 = 8.592,
    // red 0.2126 gives 3.998, and green 0.7152 over black gives 0.7652 / 0.05 = 15.304.
    QTest::newRow("blue on white") << QColor(0x00, 0x00, 0xFF) << QColor(0xFF, 0xFF, 0xFF) << 8.592;
    QTest::newRow("red on white") << QColor(0xFF, 0x00, 0x00) << QColor(0xFF, 0xFF, 0xFF) << 3.998;
    QTest::newRow("green on black") << QColor(0x00, 0xFF, 0x00) << QColor(0x00, 0x00, 0x00) << 15.304;
    // Below the sRGB curve's linear toe (0.04045 = 10.3 / 255).
    QTest::newRow("near black on black") << QColor(0x0A, 0x0A, 0x0A) << QColor(0x00, 0x00, 0x00) << 1.061;
}

void TestStatusColours::contrast_follows_wcag()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    // A tolerance of 0.001 matches the three decimals of the expected ratios. On failure, the
    // message prints the computed ratio to four places.
    QVERIFY2(qAbs(contrast_ratio(first, second) - ratio) < 0.001,
             qPrintable(QString::number(contrast_ratio(first, second), 'f', 4)));
}

void TestStatusColours::each_state_reads_on_its_window_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<StatusState>("state");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<double>("ratio"); // against the window

    // A light window keeps the three colours exactly, red's 3.48:1 included.
    QTest::newRow("light, prompt") << light_scheme() << StatusState::prompt << QColor(0x00, 0x00, 0xFF) << 7.473;
    // Fusion's light window #EFEFEF has a luminance of about 0.863, so black gives 0.913 / 0.05 =
    // 18.26, blue 7.47 and red 3.48.
    QTest::newRow("light, directory") << light_scheme() << StatusState::directory << QColor(0x00, 0x00, 0x00)
                                      << 18.263;
    QTest::newRow("light, failure") << light_scheme() << StatusState::failure << QColor(0xFF, 0x00, 0x00) << 3.477;
    // A mid grey is no light window: blue (2.18:1) and red (1.01:1) are darkened until they read.
    const QPalette mid_grey = colour_scheme(QColor(0x80, 0x80, 0x80), QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0xFF));
    // Darkened colours land just above 4.5:1, here 4.505, which shows the darkening stops at the
    // first step that reads.
    QTest::newRow("mid grey, prompt: dark blue") << mid_grey << StatusState::prompt << QColor(0x00, 0x00, 0x63)
                                                 << 4.505;
    // 0x80 has a luminance of 0.2159, so black text gives 0.2659 / 0.05 = 5.317.
    QTest::newRow("mid grey, directory: its text") << mid_grey << StatusState::directory << QColor(0x00, 0x00, 0x00)
                                                   << 5.317;
    QTest::newRow("mid grey, failure: dark red") << mid_grey << StatusState::failure << QColor(0x3A, 0x00, 0x00)
                                                 << 4.506;
    QTest::newRow("qt6ct dusk, prompt: dark blue") << qt6ct_dusk() << StatusState::prompt << QColor(0x00, 0x00, 0x5F)
                                                   << 4.501;
    QTest::newRow("qt6ct dusk, directory: its text") << qt6ct_dusk() << StatusState::directory
                                                     << QColor(0x00, 0x00, 0x00) << 5.245;
    // On this #7F7F7F window, white gives only 1.05 / 0.2622 = 4.00, so the failure goes dark
    // rather than light.
    QTest::newRow("qt6ct dusk, failure: dark red, not white") << qt6ct_dusk() << StatusState::failure
                                                              << QColor(0x37, 0x00, 0x00) << 4.512;

    // Breeze Dark's own link already reads at 5.19:1, so it is kept unchanged.
    QTest::newRow("Breeze Dark, prompt: its link") << breeze_dark() << StatusState::prompt
                                                   << QColor(0x1D, 0x99, 0xF3) << 5.190;
    QTest::newRow("Breeze Dark, directory: its text") << breeze_dark() << StatusState::directory
                                                      << QColor(0xFC, 0xFC, 0xFC) << 15.392;
    // On dark windows, red is lightened toward white until it reaches 4.5:1.
    QTest::newRow("Breeze Dark, failure: light red") << breeze_dark() << StatusState::failure
                                                     << QColor(0xFF, 0x3D, 0x3D) << 4.502;

    // The scheme's own link falls short of 4.5:1, so a lightened blue is shown in its place.
    QTest::newRow("qt6ct darker, prompt: light blue, not its dim link")
        << qt6ct_darker() << StatusState::prompt << QColor(0x77, 0x77, 0xFF) << 4.529;
    QTest::newRow("qt6ct darker, directory: its text") << qt6ct_darker() << StatusState::directory
                                                       << QColor(0xFF, 0xFF, 0xFF) << 16.210;
    QTest::newRow("qt6ct darker, failure: light red") << qt6ct_darker() << StatusState::failure
                                                      << QColor(0xFF, 0x36, 0x36) << 4.503;

    // A dark scheme that keeps Qt's default link, pure blue (1.43:1).
    const QPalette dark_grey = colour_scheme(QColor(0x35, 0x35, 0x35), QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0xFF));
    // Pure blue at 1.43:1 is lightened to #9292FF, which just clears 4.5:1.
    QTest::newRow("dark grey, prompt: light blue") << dark_grey << StatusState::prompt << QColor(0x92, 0x92, 0xFF)
                                                   << 4.543;
    QTest::newRow("dark grey, failure: light red") << dark_grey << StatusState::failure << QColor(0xFF, 0x6E, 0x6E)
                                                   << 4.502;
    // A grey on which not even white reaches 4.5:1, under white text: black reads, and so do blue
    // and red darkened far enough.
    const QPalette dim_grey = colour_scheme(QColor(0x7F, 0x7F, 0x7F), QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0xFF));
    QTest::newRow("dim grey, prompt: dark blue") << dim_grey << StatusState::prompt << QColor(0x00, 0x00, 0x5F)
                                                 << 4.501;
    // The scheme's white text gives only 4.00:1 on #7F7F7F, so black, at 5.245:1, replaces it.
    QTest::newRow("dim grey, directory: black, not its white text")
        << dim_grey << StatusState::directory << QColor(0x00, 0x00, 0x00) << 5.245;
    QTest::newRow("dim grey, failure: dark red") << dim_grey << StatusState::failure << QColor(0x37, 0x00, 0x00)
                                                 << 4.512;
}

// The window is built under the scheme, as when the desktop hands the program a dark palette at
// start; the colour is read back from the label as it draws its text.
void TestStatusColours::each_state_reads_on_its_window()
{
    QFETCH(QPalette, palette);
    QFETCH(StatusState, state);
    QFETCH(QColor, colour);
    QFETCH(double, ratio);
    // The palette is set before the window is built, so the window starts under it.
    QApplication::setPalette(palette);
    WindowFixture window;
    put_in_state(window, state, *music_);

    // The exact colour is checked first; the ratio is then measured against the window as actually
    // drawn.
    QCOMPARE(text_colour(window.app), colour);
    const double measured = contrast_ratio(text_colour(window.app), background(window.app));
    QVERIFY2(qAbs(measured - ratio) < 0.001, qPrintable(QString::number(measured, 'f', 4)));
}

void TestStatusColours::the_three_read_apart_on_any_window_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QColor>("prompt");
    QTest::addColumn<QColor>("directory");
    QTest::addColumn<QColor>("failure");
    // True only where the program keeps its own blue, black and red; those rows allow the red to
    // stay at 3:1.
    QTest::addColumn<bool>("fixed"); // the program's fixed colours, red below 4.5:1 included

    const QColor blue(0x00, 0x00, 0xFF);
    const QColor black(0x00, 0x00, 0x00);
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor red(0xFF, 0x00, 0x00);
    // The grey helper builds a scheme from a grey level, a text colour and a link colour that
    // defaults to pure blue.
    const auto grey = [](int level, QColor text, QColor link = QColor(0x00, 0x00, 0xFF)) {
        return colour_scheme(QColor(level, level, level), text, link);
    };

    QTest::newRow("white") << grey(0xFF, black) << blue << black << red << true;
    QTest::newRow("Fusion's light #EFEFEF") << light_scheme() << blue << black << red << true;
    // 0xDF has a luminance of 0.7378, and red gives 0.7878 / 0.2626 = 3.000, the very edge of 3:1.
    QTest::newRow("#DFDFDF, the last grey on which red keeps 3:1") << grey(0xDF, black) << blue << black << red
                                                                    << true;
    // One step darker, red falls below 3:1. The fixed colours give way, and every colour, the
    // failure included, must then reach 4.5:1.
    QTest::newRow("#DEDEDE: red darkened") << grey(0xDE, black) << blue << black << QColor(0xC8, 0x00, 0x00)
                                           << false;

    QTest::newRow("#8A8A8A") << grey(0x8A, black) << QColor(0x00, 0x00, 0x87) << black << QColor(0x51, 0x00, 0x00)
                             << false;
    QTest::newRow("#808080") << grey(0x80, black) << QColor(0x00, 0x00, 0x63) << black << QColor(0x3A, 0x00, 0x00)
                             << false;
    QTest::newRow("#7F7F7F, qt6ct dusk") << qt6ct_dusk() << QColor(0x00, 0x00, 0x5F) << black
                                         << QColor(0x37, 0x00, 0x00) << false;
    // Both black and white read here (4.62:1 and 4.54:1), and only colours close to them.
    QTest::newRow("#767676, black text") << grey(0x76, black) << QColor(0x00, 0x00, 0x25) << black
                                         << QColor(0x12, 0x00, 0x00) << false;
    QTest::newRow("#767676, white text") << grey(0x76, white) << QColor(0x00, 0x00, 0x25) << white
                                         << QColor(0x12, 0x00, 0x00) << false;

    QTest::newRow("#353535") << grey(0x35, white) << QColor(0x92, 0x92, 0xFF) << white << QColor(0xFF, 0x6E, 0x6E)
                             << false;
    QTest::newRow("#2B2B2B") << grey(0x2B, white) << QColor(0x84, 0x84, 0xFF) << white << QColor(0xFF, 0x55, 0x55)
                             << false;
    // Red on black gives 0.2626 / 0.05 = 5.25, so it stays as it is. Blue gives only 1.44, so it
    // is lightened to #5E5EFF.
    QTest::newRow("#000000: red reads as it is") << grey(0x00, white) << QColor(0x5E, 0x5E, 0xFF) << white << red
                                                 << false;

    // Schemes whose own colours stand where the failure would go: it takes the next step.
    QTest::newRow("#353535, a link in the failure's light red")
        << grey(0x35, white, QColor(0xFF, 0x6E, 0x6E)) << QColor(0xFF, 0x6E, 0x6E) << white
        << QColor(0xFF, 0x6F, 0x6F) << false;
    // The same colour given as hue, saturation and value is the same colour.
    QTest::newRow("#353535, a link in the failure's light red, as HSV")
        << grey(0x35, white, QColor(0xFF, 0x6E, 0x6E).toHsv()) << QColor(0xFF, 0x6E, 0x6E) << white
        << QColor(0xFF, 0x6F, 0x6F) << false;
    // When the text already has the failure's colour, the failure moves one step lighter so that
    // the two still differ.
    QTest::newRow("#353535, text in the failure's light red")
        << grey(0x35, QColor(0xFF, 0x6E, 0x6E)) << QColor(0x92, 0x92, 0xFF) << QColor(0xFF, 0x6E, 0x6E)
        << QColor(0xFF, 0x6F, 0x6F) << false;
    // On a dark-red scheme, the failure steps darker, to #350000, past both the text and the link.
    QTest::newRow("#7F7F7F, text and link in the failure's dark reds")
        << grey(0x7F, QColor(0x37, 0x00, 0x00), QColor(0x36, 0x00, 0x00)) << QColor(0x36, 0x00, 0x00)
        << QColor(0x37, 0x00, 0x00) << QColor(0x35, 0x00, 0x00) << false;
}

// Every state reads on light, mid-grey and dark windows alike, and the failure never looks like
// the prompt or the directory.
void TestStatusColours::the_three_read_apart_on_any_window()
{
    QFETCH(QPalette, palette);
    QFETCH(QColor, prompt);
    QFETCH(QColor, directory);
    QFETCH(QColor, failure);
    QFETCH(bool, fixed);
    // The window colour the ratios are checked against comes from the palette's Active group, as
    // the label draws with it.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // status_colour is called with the palette alone; no window is built for these rows.
    const QColor shown_prompt = status_colour(StatusState::prompt, palette);
    const QColor shown_directory = status_colour(StatusState::directory, palette);
    const QColor shown_failure = status_colour(StatusState::failure, palette);

    // Compared as #rrggbb: the colour's value, whether the palette holds it as RGB or as HSV.
    QCOMPARE(shown_prompt.name(), prompt.name());
    QCOMPARE(shown_directory.name(), directory.name());
    QCOMPARE(shown_failure.name(), failure.name());
    // rgb() compares only the colour's value, so an HSV colour and its RGB equal count as the
    // same.
    QVERIFY(shown_failure.rgb() != shown_prompt.rgb());
    QVERIFY(shown_failure.rgb() != shown_directory.rgb());
    for (const QColor &colour : {shown_prompt, shown_directory, shown_failure}) {
        const double ratio = contrast_ratio(colour, window);
        // The check above already showed the failure differs from the other two, so this
        // comparison picks out only the failure. Only a fixed scheme's red is held to 3:1;
        // everything else must reach 4.5:1.
        const double least = fixed && colour == shown_failure ? 3.0 : 4.5;
        QVERIFY2(ratio >= least, qPrintable(colour.name() + QStringLiteral(": ") + QString::number(ratio, 'f', 3)));
    }
}

void TestStatusColours::a_new_scheme_recolours_the_current_status_data()
{
    QTest::addColumn<StatusState>("state");
    QTest::addColumn<QColor>("on_light");
    QTest::addColumn<QColor>("on_darker");
    QTest::addColumn<QColor>("on_breeze_dark");

    // Each row's colours follow the light, qt6ct darker and Breeze Dark rows of the tables above.
    QTest::newRow("prompt") << StatusState::prompt << QColor(0x00, 0x00, 0xFF) << QColor(0x77, 0x77, 0xFF)
                            << QColor(0x1D, 0x99, 0xF3);
    QTest::newRow("directory") << StatusState::directory << QColor(0x00, 0x00, 0x00) << QColor(0xFF, 0xFF, 0xFF)
                               << QColor(0xFC, 0xFC, 0xFC);
    QTest::newRow("failure") << StatusState::failure << QColor(0xFF, 0x00, 0x00) << QColor(0xFF, 0x36, 0x36)
                             << QColor(0xFF, 0x3D, 0x3D);
}

// The desktop switches scheme while the program runs: light, qt6ct darker, Breeze Dark, light.
void TestStatusColours::a_new_scheme_recolours_the_current_status()
{
    QFETCH(StatusState, state);
    QFETCH(QColor, on_light);
    QFETCH(QColor, on_darker);
    QFETCH(QColor, on_breeze_dark);
    QApplication::setPalette(light_scheme());
    WindowFixture window;
    put_in_state(window, state, *music_);
    // The text is kept to show that a change of scheme recolours the status without rewriting it.
    const QString text = window.app.status_label->text();
    QCOMPARE(text_colour(window.app), on_light);

    // Qt posts the change to the widgets; it is there once the event loop has run.
    QApplication::setPalette(qt6ct_darker());
    // QTRY_COMPARE runs the event loop until the posted palette change reaches the label, or the
    // wait times out.
    QTRY_COMPARE(text_colour(window.app), on_darker);
    QApplication::setPalette(breeze_dark());
    QTRY_COMPARE(text_colour(window.app), on_breeze_dark);
    QApplication::setPalette(light_scheme());
    // Back on the light scheme, the first colour returns, so nothing from the dark schemes stays
    // behind.
    QTRY_COMPARE(text_colour(window.app), on_light);
    QCOMPARE(window.app.status_label->text(), text);
}

// QTEST_MAIN builds a full QApplication, which the widgets and the application palette need.
QTEST_MAIN(TestStatusColours)
#include "test_status_colours.moc"
