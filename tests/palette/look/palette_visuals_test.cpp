// The palette's brand, its trip strip, window and home view, on the offscreen
// platform. Renders of the home view and the strip are written next to the
// build (palette-renders/) for a look by eye.
#include "palette/look/BrindelColor.h"
#include "palette/look/BrindelResources.h"
#include "palette/look/BrindelStyle.h"
#include "palette/look/CutText.h"
#include "palette/look/PaletteControls.h"
#include "palette/app/BrindelHome.h"
#include "palette/app/BrindelWindow.h"
#include "palette/look/Tile.h"
#include "palette/trip/TripStrip.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFile>
#include <QTemporaryDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vantle;

namespace {

// Draws at twice the widget's size for a sharper picture: the 440 x 58 strip becomes a file of 880
// x 116 pixels. A file that cannot be written fails the case without stopping it.
void saveRender(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(VANTLE_BINARY_DIR) + "/palette-renders";
    QDir().mkpath(folder);
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // Has to be set before rendering. Without it the widget would be painted at single size into
    // the top left quarter of the image.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image);
    EXPECT_TRUE(image.save(folder + "/" + name));
}

// Draws at ratio 1, so a pixel position in the image is the same as a position in the widget. The
// cases below read pixels by widget coordinates and depend on that.
QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Clears the undefined memory of a new image, and leaves alpha 0 wherever the widget paints
    // nothing.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

AppTarget target(const QString& name, AppTarget::Kind kind, const QString& url)
{
    return AppTarget{name, kind, QUrl(url), std::nullopt, QString()};
}

} // namespace

// The window's controls as its style draws them, on the window's colours:
// square flat fields, 14 px boxes, a 7 px bar whose handle keeps 24 px.
TEST(PaletteStyle, FieldsBoxesChoicesAndScrollBarsAreFlat)
{
    // Declared before the controls so that it is destroyed after them: setStyle does not take
    // ownership, and each control keeps a bare pointer to it.
    palette::BrindelStyle style;
    QPalette colours;
    colours.setColor(QPalette::Window, palette::Palette::canvas());
    colours.setColor(QPalette::Base, palette::Palette::surface());
    for (QPalette::ColorRole text : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        colours.setColor(text, Qt::white);
    // Dresses a control and returns its picture. The style and font are set before the size
    // because sizeHint depends on both. An empty {} is an invalid QSize and means the control's
    // own hint.
    const auto dress = [&](QWidget& control, QSize size) {
        control.setStyle(&style);
        control.setPalette(colours);
        control.setFont(systemFontOf(13, QFont::Normal));
        control.resize(size.isValid() ? size : control.sizeHint());
        return render(control);
    };
    const QRgb surface = palette::Palette::surface().rgb();

    QLineEdit field(QStringLiteral("text"));
    const QImage fieldImage = dress(field, {120, 30});
    // Nothing in this case sets a minimum height, so the value can only come from giving the field
    // its style.
    EXPECT_EQ(field.minimumHeight(), palette::BrindelStyle::fieldHeight);
    EXPECT_EQ(fieldImage.pixel(0, 0), surface) << "a square corner, no frame";
    EXPECT_EQ(fieldImage.pixel(119, 29), surface);
    // Checks all 30 rows of the six leftmost columns, where a letter drawn too far left would
    // show. ASSERT stops at the first bad pixel instead of reporting up to 180 of them.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(fieldImage.pixel(x, y), surface) << "text inside the padding at " << x << "," << y;

    for (const bool checked : {true, false}) {
        QCheckBox box(QStringLiteral("Allow"));
        box.setChecked(checked);
        const QImage image = dress(box, {});
        // The box is centred in the control's height: in a control 20 pixels high it would start
        // at row 3 and end at row 16, which is top + 13. The probes take two opposite corners, the
        // centre and the first column to the right.
        const int top = (box.height() - 14) / 2;
        const QRgb edge = (checked ? palette::Palette::lime() : palette::Palette::lavender()).rgb();
        EXPECT_EQ(image.pixel(0, top), edge) << checked;
        EXPECT_EQ(image.pixel(13, top + 13), edge) << checked;
        // A checked box is filled with its edge colour at the centre, while an unchecked one shows
        // the field colour inside its outline.
        EXPECT_EQ(image.pixel(7, top + 7), checked ? edge : surface) << checked;
        EXPECT_EQ(image.pixel(14, top + 7), palette::Palette::canvas().rgb()) << "the box is 14 px wide";
    }

    QComboBox choice;
    choice.addItem(QStringLiteral("Hermes Agent"));
    const QImage choiceImage = dress(choice, {150, 24});
    EXPECT_EQ(choiceImage.pixel(0, 0), surface);
    // The drop-down button lies at the right end of the 150 pixels, from its lit edge in column
    // 134 to its shadow in column 149, which makes it 16 wide.
    EXPECT_EQ(choiceImage.pixel(149, 12), palette::Palette::surface().darker(300).rgb()) << "the button's shadow";
    EXPECT_EQ(choiceImage.pixel(134, 12), surface) << "the button's lit edge";
    EXPECT_EQ(choiceImage.pixel(135, 12), palette::Palette::surface().lighter(115).rgb());

    QScrollBar bar(Qt::Vertical);
    // These numbers force the minimum handle. In proportion it would be 200 x 10 / (100 + 10),
    // about 18 pixels, which is less than the style allows.
    bar.setRange(0, 100);
    bar.setPageStep(10);
    const QImage barImage = dress(bar, {7, 200});
    EXPECT_EQ(bar.sizeHint().width(), palette::BrindelStyle::scrollBarWidth);
    int handle = 0;
    // Counts lavender rows down column 3, the middle of the 7, where the rounded ends reach their
    // full length. The count is therefore the handle's height.
    for (int y = 0; y < 200; ++y)
        handle += barImage.pixel(3, y) == palette::Palette::lavender().rgb();
    EXPECT_EQ(handle, palette::BrindelStyle::handleLeast);
    const QRgb canvas = palette::Palette::canvas().rgb();
    // The value is 0, so the handle starts at the very top and its corner pixel falls outside the
    // rounding.
    EXPECT_NE(barImage.pixel(0, 0), palette::Palette::lavender().rgb()) << "rounded";
    EXPECT_EQ(barImage.pixel(3, 199), canvas) << "no groove, no arrows";
}

TEST(PaletteBrand, Colours)
{
    // The three bytes of the number are red, green and blue: 0x65 is 101, 0x35 is 53 and 0x51 is
    // 81. The number carries no alpha, and the colour must come out opaque.
    const QColor sample = BrindelColor::rgb(0x653551);
    EXPECT_FLOAT_EQ(sample.redF(), 101.0f / 255);
    EXPECT_FLOAT_EQ(sample.greenF(), 53.0f / 255);
    EXPECT_FLOAT_EQ(sample.blueF(), 81.0f / 255);
    EXPECT_FLOAT_EQ(sample.alphaF(), 1.0f);
    // The leading FF in these values is the alpha byte of a QRgb.
    EXPECT_EQ(BrindelColor::ink().rgb(), 0xFF201321u);
    EXPECT_EQ(BrindelColor::plum().rgb(), 0xFF29192Du);
    EXPECT_EQ(BrindelColor::pink().rgb(), 0xFFFF80B0u);
    EXPECT_EQ(BrindelColor::lime().rgb(), 0xFFC8FA34u);
    EXPECT_EQ(BrindelColor::muted().rgb(), 0xFFD0B6D2u);
}

TEST(PaletteBrand, FontFallsBackToTheSystemFontOfTheSameSizeAndWeight)
{
    // A precondition of the case: if the brand face were installed, brindelFont would find it and
    // the fallback would not be exercised at all.
    ASSERT_FALSE(QFontDatabase::families().contains(QString(brindelFontFamily), Qt::CaseInsensitive))
        << "the brand face lies outside the program and is not installed here";
    const QFont font = brindelFont(13, QFont::DemiBold);
    // Only the family comes from the system font. Size and weight must be those asked for, not the
    // system font's own.
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

TEST(PaletteBrand, PresentFaceAsksForTheWeightAxisValue)
{
    // Any installed family can stand in for the brand face here, so the first one listed is taken.
    const QString present = QFontDatabase::families().value(0);
    ASSERT_FALSE(present.isEmpty());
    // Bold and DemiBold have axis values of their own, 700 and 620. The other weights listed,
    // heavier and lighter alike, all come out as 500.
    const struct {
        QFont::Weight weight;
        int axis;
    } cases[] = {{QFont::Bold, 700}, {QFont::DemiBold, 620}, {QFont::Normal, 500}, {QFont::Medium, 500},
                 {QFont::Black, 500}, {QFont::Light, 500}};
    for (const auto& c : cases) {
        EXPECT_EQ(brindelWeightAxis(c.weight), c.axis);
        // Asking in capitals shows that the family is matched without regard to case and that the
        // font then carries the installed spelling.
        const QFont font = brandFontOrSystem(present.toUpper(), 17, c.weight);
        EXPECT_EQ(font.family(), present);
        EXPECT_EQ(font.pixelSize(), 17);
        // The axis value is stored as the font's weight. It is compared as an int because 620 is
        // not one of Qt's named weights.
        EXPECT_EQ(int(font.weight()), c.axis);
    }
}

// That the strip never becomes active is checked on a real X display (the
// offscreen platform activates every window it shows); see the desktop test.
// The mark's drawings made ahead (the tray's, the header's, the home view's) are the
// SVG drawn at those sizes, and stand for it only beside it: a folder that
// holds its own SVG alone is drawn from that SVG. After a change of the SVG:
//   build/resources/icons/vantle-render-icon resources/palette/vantle-small.svg /tmp/m vantle-small 38 46 48
// and copy /tmp/m/<n>x<n>/apps/vantle-small.png to resources/palette/vantle-small-<n>.png.
TEST(PaletteBrand, TheMarkDrawnAheadIsItsSvgAtThatSize)
{
    // Setting the scaled size before reading has the SVG drawn at that size, not enlarged or
    // shrunk afterwards. The conversion gives both sides of the comparison the same pixel format.
    const auto fromSvg = [](const QString& file, int pixels) {
        QImageReader reader(file);
        reader.setScaledSize(QSize(pixels, pixels));
        return reader.read().convertToFormat(QImage::Format_ARGB32);
    };
    // Returns the worst difference found in any channel of any pixel, alpha included. It walks the
    // first image's size and reads the second at the same places, so both must be equally large;
    // the size checks in the loop below come first for that reason.
    const auto largestDifference = [](const QImage& a, const QImage& b) {
        int largest = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        return largest;
    };
    // With no folders set, the mark comes from the compiled-in resources, the same place the SVG
    // below is read from.
    BrindelResources::setDirectories({});
    // The sizes for which a ready drawing is kept. A new size has to be added here as well, or its
    // drawing could drift from the SVG unnoticed.
    for (const int pixels : {38, 46, 48}) {
        SCOPED_TRACE(pixels);
        const QImage drawn = BrindelResources::markImage(pixels).convertToFormat(QImage::Format_ARGB32);
        const QImage svg = fromSvg(QStringLiteral(":/brindel/vantle-small.svg"), pixels);
        ASSERT_EQ(drawn.size(), QSize(pixels, pixels));
        ASSERT_EQ(svg.size(), drawn.size());
        // A premultiplied drawing kept unpremultiplied differs by rounding only.
        EXPECT_LE(largestDifference(drawn, svg), 3) << "the drawing no longer matches the SVG: draw it again";
    }

    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    QFile own(bundle.filePath(QStringLiteral("vantle-small.svg")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    // A plain green square, unlike the real mark, with no 38-pixel drawing beside it. If the
    // compiled-in drawing of that size were used anyway, the centre would not be green.
    own.write("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><rect width='10' height='10' "
              "fill='#00ff00'/></svg>");
    own.close();
    BrindelResources::setDirectories({bundle.path()});
    const QImage mark = BrindelResources::markImage(38);
    // Reset before the checks, because a failed ASSERT returns at once and would leave later cases
    // searching a deleted folder.
    BrindelResources::setDirectories({});
    ASSERT_EQ(mark.size(), QSize(38, 38));
    EXPECT_EQ(QColor(mark.pixel(19, 19)), QColor(0, 255, 0));
}

TEST(PaletteTripStrip, ShowsItsTextsCentredNearTheBottom)
{
    TripStrip strip;
    TripStripPanel* panel = strip.panel();
    // Building the strip must not show it. The flags are checked at this point because they have
    // to be in place before the first show, so that the strip appears on top without taking the
    // focus.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->size(), QSize(440, 58));

    strip.show("Click into the reply field, then press Place.", "Place reply", "");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(strip.message()->text(), "Click into the reply field, then press Place.");
    EXPECT_EQ(strip.message()->toolTip(), strip.message()->text());
    // isHidden tells whether the button itself was hidden, whatever the state of the window around
    // it. The empty third text is what hides the second button.
    EXPECT_FALSE(strip.primary()->isHidden());
    EXPECT_TRUE(strip.secondary()->isHidden());
    EXPECT_EQ(strip.closeButton()->text(), QString(QChar(0x00D7)));
    EXPECT_EQ(strip.closeButton()->accessibleName(), "End brindel");
    EXPECT_EQ(strip.primary()->palette().color(QPalette::ButtonText), BrindelColor::lime());
    // A button that accepted focus would pull the keyboard away when clicked, so none of the three
    // may.
    for (QPushButton* button : {strip.primary(), strip.secondary(), strip.closeButton()})
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel is centred, 220 being half of its 440, and sits 24 above the lower edge with a
    // height of 58. QRect::bottom() is the last row inside the area, hence the + 1. An area of 800
    // x 600 at the origin gives (180, 518).
    EXPECT_EQ(panel->pos(), QPoint(screen.x() + screen.width() / 2 - 220, screen.bottom() + 1 - 24 - 58));
    saveRender(*panel, "trip-strip.png");

    // A second show while visible changes texts in place and keeps a moved strip where it is.
    panel->move(40, 50);
    strip.show("Select the reply and bring it back.", "", "");
    EXPECT_EQ(panel->pos(), QPoint(40, 50));
    EXPECT_TRUE(strip.primary()->isHidden());
    EXPECT_TRUE(strip.secondary()->isHidden());
    EXPECT_FALSE(strip.closeButton()->isHidden());

    strip.hide();
    EXPECT_FALSE(panel->isVisible());
    strip.show("Again", "A", "B");
    // A position chosen by moving the strip lasts only while it is visible: after hide, the next
    // show places it afresh.
    EXPECT_EQ(panel->pos(), QPoint(screen.x() + screen.width() / 2 - 220, screen.bottom() + 1 - 24 - 58));
}

TEST(PaletteTripStrip, NamesFromOutsideAreShownAsWrittenAlsoInTheToolTip)
{
    TripStrip strip;
    // The label's text has to stay raw, but Qt reads a tool tip that looks like markup as rich
    // text. The tool tip must therefore be escaped, or the tags would vanish and the second
    // message would ask for a picture.
    for (const QString& message : {QStringLiteral("Opening <b>Mail</b> & <i>more</i>"),
                                   QStringLiteral("Opening <img src=\"x.png\">")}) {
        strip.show(message, "Place & go", "");
        EXPECT_EQ(strip.message()->text(), message);
        QTextDocument shown;
        // Reading the tool tip as HTML and taking its plain text undoes the escaping, which gives
        // what the user would see. That has to equal the message character for character.
        shown.setHtml(strip.message()->toolTip());
        EXPECT_EQ(shown.toPlainText().toStdString(), message.toStdString());
        // In a Qt button text a single ampersand marks a shortcut letter, and a doubled one is
        // drawn as an ampersand.
        EXPECT_EQ(strip.primary()->text(), "Place && go") << "an ampersand is no mnemonic";
    }
    strip.hide();
}

TEST(PaletteTripStrip, ButtonsRunTheClosureInstalledAtClickTime)
{
    TripStrip strip;
    QStringList ran;
    strip.show("Message", "Go", "Other");
    // Installed only after show, and replaced between two clicks. Both versions run in turn, so
    // the button must look the closure up when it is clicked and not keep a copy from the time of
    // show.
    strip.act = [&] { ran << "first act"; };
    QTest::mouseClick(strip.primary(), Qt::LeftButton);
    strip.act = [&] { ran << "second act"; };
    strip.alternate = [&] { ran << "alternate"; };
    strip.dismiss = [&] { ran << "dismiss"; };
    QTest::mouseClick(strip.primary(), Qt::LeftButton);
    QTest::mouseClick(strip.secondary(), Qt::LeftButton);
    QTest::mouseClick(strip.closeButton(), Qt::LeftButton);
    EXPECT_EQ(ran, (QStringList{"first act", "second act", "alternate", "dismiss"}));
}

TEST(PaletteWindow, ShortcutSeesKeyPressesBeforeTheFocusedControl)
{
    BrindelWindow window;
    auto* field = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    QList<int> seen;
    // The hook notes each key and returns true for X alone, which consumes that press; false lets
    // the press go on to the focused control.
    window.shortcut = [&](QKeyEvent* event) {
        seen << event->key();
        return event->key() == Qt::Key_X;
    };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    // Sent to the window handle and not to the field, so that the key takes the usual route
    // through the window. A key sent straight to the field would not test who sees it first.
    QTest::keyClick(window.windowHandle(), Qt::Key_X, Qt::NoModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_Y, Qt::NoModifier);
    EXPECT_EQ(field->text(), "y") << "the consumed press never reaches the field";
    EXPECT_EQ(seen, (QList<int>{Qt::Key_X, Qt::Key_Y})) << "each press is offered once, releases never";

    // A release always reaches the focused control.
    struct ReleaseCounter : QObject {
        int releases = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Counts without consuming: returning false passes the event on to the field.
            releases += event->type() == QEvent::KeyRelease;
            return false;
        }
    } counter;
    // Installed only now, so the releases of the two clicks above are not in the count.
    field->installEventFilter(&counter);
    // X is the key whose press the hook consumes, which makes its release the one most likely to
    // be lost with it.
    QTest::keyRelease(window.windowHandle(), Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(counter.releases, 1);
}

// A cut text laid out once draws what drawText draws in its box, pixel for
// pixel: placed, cut, mirrored and clipped the same way.
TEST(PaletteCutText, DrawsWhatDrawTextDraws)
{
    struct Case {
        const char* name;
        QString text;
        QFont font;
        QRectF box;
        Qt::LayoutDirection direction;
    };
    QFont bold = brindelFont(17, QFont::Bold);
    // The rows vary what decides the picture: length against width, a fractional width, direction,
    // mixed scripts, a 42-pixel font in a box 40 high, line breaks, and no text at all.
    const QList<Case> cases{
        {"short", QStringLiteral("VANTLE"), bold, QRectF(7, 5, 120, 24), Qt::LeftToRight},
        {"cut at the tail", QStringLiteral("A destination with a very long name indeed"), brindelFont(13, QFont::Medium),
         QRectF(4, 3, 150.5, 22), Qt::LeftToRight},
        {"right to left", QStringLiteral("Search  /"), bold, QRectF(10, 2, 170, 30), Qt::RightToLeft},
        {"mixed scripts", QStringLiteral("\u05e9\u05dc\u05d5\u05dd Claude 42"), brindelFont(15, QFont::DemiBold),
         QRectF(3, 4, 180, 28), Qt::LeftToRight},
        {"taller than its box", QStringLiteral("Choose app"), brindelFont(42, QFont::Bold), QRectF(2, 10, 190, 40),
         Qt::LeftToRight},
        {"line breaks and tabs", QStringLiteral("From\tsrc.py\nTo\r\nClaude"), bold, QRectF(6, 8, 190, 26),
         Qt::LeftToRight},
        {"empty", QString(), bold, QRectF(0, 0, 50, 20), Qt::LeftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of drawing get the same image, hint, direction, font and pen, so any
        // difference comes from the text. The image is larger than every box, so text that spills
        // over its box shows up in the comparison.
        const auto draw = [&](const std::function<void(QPainter&)>& text) {
            QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setLayoutDirection(c.direction);
            painter.setFont(c.font);
            painter.setPen(Qt::black);
            text(painter);
            return image;
        };
        // The reference picture: the text is shortened to the box's width first and then drawn on
        // a single line, which turns line breaks into spaces.
        const QImage expected = draw([&](QPainter& painter) {
            painter.drawText(c.box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QFontMetricsF(c.font).elidedText(c.text, Qt::ElideRight, c.box.width()));
        });
        // One object serves all the draws of a row, so what it keeps from one draw is put to use
        // in the next.
        CutText cut;
        const auto drawCut = [&](const QString& text) {
            return draw([&](QPainter& painter) { cut.draw(painter, c.box, text, c.font); });
        };
        EXPECT_TRUE(drawCut(c.text) == expected);
        // Again from what it kept, and again after another text.
        EXPECT_TRUE(drawCut(c.text) == expected);
        // Shows that a new text is not answered with the kept layout. It holds for the empty row
        // too, since "other" draws something where nothing is expected.
        EXPECT_FALSE(drawCut(QStringLiteral("other")) == expected);
        EXPECT_TRUE(drawCut(c.text) == expected);
    }
}

TEST(PaletteTile, ATitleIsCutAgainForAnotherTitleWidthOrFont)
{
    // A tile painted once and then changed paints as a tile made that way.
    struct Change {
        const char* name;
        std::function<void(Tile&)> apply;
    };
    // Each entry changes one thing the cut depends on: the text, the width in either direction, or
    // the font. The tile starts 160 wide.
    const std::vector<Change> changes = {
        {"another title", [](Tile& t) { t.setText(QStringLiteral("Another destination with a long name")); }},
        {"narrower", [](Tile& t) { t.resize(90, t.height()); }},
        {"wider", [](Tile& t) { t.resize(300, t.height()); }},
        {"another font", [](Tile& t) { t.setFont(brindelFont(9, QFont::Normal)); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const QRect frame(0, 0, 160, 31);
        const QString title = QStringLiteral("A destination named at length");
        // This tile is painted once before the change, so it already holds a cut title that the
        // change has to make stale.
        Tile used(title, {}, frame);
        (void)render(used);
        change.apply(used);
        // The comparison tile is changed before its first paint and has nothing old to reuse. If
        // the used tile kept its former cut, the two pictures would differ.
        Tile fresh(title, {}, frame);
        change.apply(fresh);
        EXPECT_EQ(render(used), render(fresh));
    }
}

class PaletteHome : public ::testing::Test {
protected:
    BrindelHome home;
    QStringList fired;
    QList<QString> picked;

    void SetUp() override
    {
        // Every hook adds its own word to one list. Comparing the whole list shows a wrong hook as
        // well as one that fired twice or not at all. GoogleTest builds a new fixture for each
        // case, so nothing carries over.
        home.choose = [this] { fired << "choose"; };
        home.settings = [this] { fired << "settings"; };
        home.falve = [this] { fired << "falve"; };
        home.send = [this] { fired << "send"; };
        home.pick = [this](const AppTarget& t) { fired << "pick:" + t.name; };
        home.agents = [this] { fired << "agents"; };
        home.board = [this] { fired << "board"; };
        home.context = [this] { fired << "context"; };
        home.changeMode = [this] { fired << "changeMode"; };
        home.show();
        // A fatal failure in SetUp makes GoogleTest skip the body of the case, so no case runs
        // against a window that was not shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    }

    // childAt finds visible children only, and the cast gives null for a child that is not a Tile.
    // A null result therefore means that no clickable tile lies at that point.
    Tile* tileAt(int x, int y)
    {
        return qobject_cast<Tile*>(home.childAt(x, y));
    }

    static QList<AppTarget> options(int count)
    {
        const QList<AppTarget> all{
            target("Claude", AppTarget::Kind::destination, "https://claude.ai/"),
            target("ChatGPT", AppTarget::Kind::destination, "https://chatgpt.com/"),
            target("Grok", AppTarget::Kind::destination, "https://grok.com/"),
            target("Kimi", AppTarget::Kind::destination, "https://www.kimi.com/"),
            target("Gemini", AppTarget::Kind::destination, "https://gemini.google.com/"),
        };
        // mid stops at the end of the list, so a count above five would still give five.
        return all.mid(0, count);
    }
};

TEST_F(PaletteHome, EveryTileReportsItsClick)
{
    // Three options are needed to show all three quick tiles, since a hidden tile is not found by
    // its position.
    home.update("Text Editor", std::nullopt, options(3), std::nullopt, false);
    const struct {
        QPoint at;
        const char* fires;
    } cases[] = {
        {{200, 20}, "context"}, {{300, 20}, "choose"},        {{400, 20}, "settings"}, {{440, 75}, "choose"},
        {{60, 195}, "agents"},  {{170, 195}, "board"},        {{300, 195}, "changeMode"},
        {{60, 230}, "pick:Claude"}, {{220, 230}, "pick:ChatGPT"}, {{400, 230}, "pick:Grok"},
        {{100, 280}, "falve"},  {{300, 280}, "send"},
    };
    for (const auto& c : cases) {
        fired.clear();
        Tile* tile = tileAt(c.at.x(), c.at.y());
        ASSERT_NE(tile, nullptr) << c.fires;
        // The points are given in the home view's coordinates, while a click on a widget is
        // measured from that widget's own corner, hence the conversion.
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->mapFrom(&home, c.at));
        EXPECT_EQ(fired, QStringList{c.fires}) << "at " << c.at.x() << "," << c.at.y();
    }
}

TEST_F(PaletteHome, TheDestinationHalfOfTheCardChoosesAndTheSourceHalfDoesNothing)
{
    // The points close in on the border between the halves: x = 175 chooses and x = 173 does not.
    // The last one has an x in the choosing half but lies above the card.
    const struct {
        QPoint at;
        bool chooses;
    } cases[] = {{{300, 100}, true}, {{175, 60}, true}, {{470, 180}, true}, {{100, 100}, false},
                 {{173, 150}, false}, {{300, 40}, false}};
    for (const auto& c : cases) {
        fired.clear();
        // The click goes to the home view itself, not to a child under the point, so only the
        // view's own handling of the card is tested.
        QTest::mouseClick(&home, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(fired, c.chooses ? QStringList{"choose"} : QStringList{}) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(PaletteHome, QuickTilesFollowTheOptions)
{
    home.update("Mail", std::nullopt, options(5), std::nullopt, false);
    // Five options are offered, but there are only three quick tiles; the first three are kept in
    // their order.
    EXPECT_EQ(home.quick().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(home.quickTiles()[i]->isHidden());
        EXPECT_EQ(home.quickTiles()[i]->text(), options(3)[i].name);
        EXPECT_FALSE(home.quickTiles()[i]->marker.isNull());
        // A tile with a marker starts its title at 38, to the right of the mark.
        EXPECT_EQ(home.quickTiles()[i]->textLeft(), 38);
    }
    home.update("Mail", std::nullopt, options(1), std::nullopt, false);
    EXPECT_FALSE(home.quickTiles()[0]->isHidden());
    EXPECT_TRUE(home.quickTiles()[1]->isHidden());
    EXPECT_TRUE(home.quickTiles()[2]->isHidden());
    EXPECT_EQ(home.quickTiles()[2]->text(), "Grok") << "a hidden tile keeps its former title";
    // A click on a hidden quick tile's place reaches no tile; a stale index does nothing.
    fired.clear();
    // This sends the click to the hidden tile itself. Only one option is left, so the tile's index
    // 2 lies past the end and must not lead to a pick.
    QTest::mouseClick(home.quickTiles()[2], Qt::LeftButton);
    EXPECT_EQ(fired, QStringList{});
}

TEST_F(PaletteHome, UpdateShowsTheSourceDestinationAndTiles)
{
    // The digits make the lengths easy to count. A source of 10 characters gets the 23-pixel font,
    // and the 11 characters of the next update drop it to 16.
    home.update("1234567890", std::nullopt, {}, std::nullopt, false);
    EXPECT_EQ(home.source()->font().pixelSize(), 23);
    EXPECT_EQ(home.destination()->text(), "Choose app");
    EXPECT_EQ(home.destination()->font().pixelSize(), 26) << "\"Choose app\" has 10 characters";
    EXPECT_EQ(home.surface()->text(), "Press / to search");
    EXPECT_EQ(home.sendTile()->text(), "Search apps");
    EXPECT_EQ(home.sendTile()->toolTip(), "Choose a different destination.");
    EXPECT_EQ(home.openTile()->text(), "Falve");

    // Nine characters still get the large 42-pixel font for the destination; the ten of the update
    // after this one fall to 26. The surface line shows the host alone, without the path.
    home.update("12345678901", target("123456789", AppTarget::Kind::destination, "https://claude.ai/x"), {},
                QString("Ask and return"), true);
    EXPECT_EQ(home.source()->font().pixelSize(), 16);
    EXPECT_EQ(home.destination()->font().pixelSize(), 42);
    EXPECT_EQ(home.surface()->text(), "claude.ai");
    EXPECT_EQ(home.openTile()->text(), "Carry and falve");
    EXPECT_EQ(home.sendTile()->text(), "Ask and return");
    EXPECT_EQ(home.sendTile()->toolTip(), "Send the current selection to this provider and bring its reply back.");

    home.update("Mail", target("1234567890", AppTarget::Kind::running, "file:///opt/app.desktop"), {},
                QString("Stage context"), false);
    EXPECT_EQ(home.destination()->font().pixelSize(), 26);
    EXPECT_EQ(home.surface()->text(), "Desktop app");
    EXPECT_EQ(home.sendTile()->toolTip(), "Open the draft for this destination.");

    // Again no destination and no send title, as in the first update, but the last argument is now
    // true. That alone changes the tile from "Search apps" to "Choose another app".
    home.update("Mail", std::nullopt, {}, std::nullopt, true);
    EXPECT_EQ(home.sendTile()->text(), "Choose another app");
    EXPECT_EQ(home.sendTile()->toolTip(), "Choose a different destination.");

    // This address has no host to show, so the surface line falls back to a general word.
    home.update("Mail", target("Notes", AppTarget::Kind::destination, "about:blank"), {}, std::nullopt, false);
    EXPECT_EQ(home.surface()->text(), "Website");

    // These two are recognised by name: their address is an ordinary website, yet the surface line
    // does not show its host.
    for (const char* agent : {"Hermes", "RABBIT OS3"}) {
        home.update("Mail", target(QString::fromLatin1(agent), AppTarget::Kind::destination, "https://example.org/"), {}, std::nullopt, true);
        EXPECT_EQ(home.surface()->text(), "Agent inbox · Review first");
        EXPECT_EQ(home.openTile()->text(), "Build context");
    }
}

TEST_F(PaletteHome, TheSourceAndDestinationNamesAreCutAgainWhenTheyChange)
{
    // Each label paints as on a home view that never showed anything else.
    const QList<std::pair<QString, QString>> shown{
        {QStringLiteral("A source with a very long name"), QStringLiteral("Destination far too long to fit")},
        {QStringLiteral("Notes"), QStringLiteral("Claude")},
        {QStringLiteral("Mail"), QStringLiteral("Gemini")}, // the same fonts, other names
        {QStringLiteral("Notes"), QStringLiteral("Destination far too long to fit")},
    };
    for (const auto& [source, destination] : shown) {
        SCOPED_TRACE(source.toStdString() + " / " + destination.toStdString());
        const AppTarget to = target(destination, AppTarget::Kind::destination, "https://claude.ai/");
        home.update(source, to, {}, std::nullopt, false);
        // A new view is built on each pass, while the fixture's view lives through all four. A
        // label that kept an earlier name's cut would differ from the new one.
        BrindelHome fresh;
        fresh.update(source, to, {}, std::nullopt, false);
        // The accessible name holds the full text even where the painted label is cut short.
        EXPECT_EQ(home.source()->accessibleName(), source);
        EXPECT_EQ(render(*home.source()), render(*fresh.source()));
        EXPECT_EQ(render(*home.destination()), render(*fresh.destination()));
    }
}

TEST_F(PaletteHome, ModeTile)
{
    // While transfer is not enabled the second flag makes no difference, so the first two rows
    // expect the same. Once it is enabled, the flag picks between the two titles, and the tint
    // turns from lime to muted.
    const struct {
        bool enabled, automatic;
        const char* title;
        QColor tint;
        const char* tip;
    } cases[] = {
        {false, true, "Enable text transfer", BrindelColor::lime(), "Allow VANTLE in the system Accessibility."},
        {false, false, "Enable text transfer", BrindelColor::lime(), "Allow VANTLE in the system Accessibility."},
        {true, true, "Auto falve on  ·  Choose each time", BrindelColor::muted(),
         "Toggle whether the shortcut uses your last destination."},
        {true, false, "Choose each time  ·  Use last app", BrindelColor::muted(),
         "Toggle whether the shortcut uses your last destination."},
    };
    for (const auto& c : cases) {
        home.updateMode(c.enabled, c.automatic);
        EXPECT_EQ(home.modeTile()->text(), c.title);
        EXPECT_EQ(home.modeTile()->tint, c.tint);
        EXPECT_EQ(home.modeTile()->toolTip(), c.tip);
    }
}

TEST_F(PaletteHome, DrawsTheCardAndTilesInTheBrandColours)
{
    home.update("Text Editor", target("Claude", AppTarget::Kind::destination, "https://claude.ai/"), options(3),
                QString("Ask and return"), true);
    home.updateMode(true, false);
    // The picture is taken at ratio 1 and the colours are compared exactly, so each probe has to
    // lie on a flat area, away from letters and blended edges. A change of layout may require
    // moving the points.
    const QImage image = render(home);
    EXPECT_EQ(image.pixelColor(5, 5), BrindelColor::ink());
    EXPECT_EQ(image.pixelColor(15, 175), BrindelColor::pink());
    EXPECT_EQ(image.pixelColor(20, 290), BrindelColor::lime());
    EXPECT_EQ(image.pixelColor(250, 290), BrindelColor::rgb(0x3B253D));
    EXPECT_EQ(image.pixelColor(432, 64), BrindelColor::rgb(0xEA6E9E));
    EXPECT_EQ(image.pixelColor(18, 244), BrindelColor::plum());
    EXPECT_EQ(image.pixelColor(50, 145), BrindelColor::ink()) << "the FROM-to-TO arrow";
    EXPECT_EQ(image.pixelColor(19, 24), BrindelColor::lime()) << "the compiled-in logo";
    saveRender(home, "home.png");
    // The second state is only drawn for viewing: no destination, one quick tile and transfer not
    // enabled. Nothing but the saving is checked.
    home.update("Text Editor", std::nullopt, options(1), std::nullopt, false);
    home.updateMode(false, false);
    saveRender(home, "home-empty.png");
}

TEST(PaletteTile, TitlePlacementAndPressedFill)
{
    QWidget parent;
    Tile narrow("▾", {}, QRect(0, 0, 28, 27), &parent);
    Tile wide("Agents", {}, QRect(0, 0, 103, 25), &parent);
    Tile marked("Claude", {}, QRect(0, 0, 146, 31), &parent);
    // Only the presence of a marker matters here. The image is never filled, and this tile is
    // never painted.
    marked.marker = QImage(22, 22, QImage::Format_ARGB32);
    Tile arrow("Falve", {}, QRect(0, 0, 223, 36), &parent);
    arrow.suffix = "→";
    EXPECT_EQ(narrow.textLeft(), 7);
    EXPECT_EQ(wide.textLeft(), 11);
    EXPECT_EQ(marked.textLeft(), 38);
    // The title's width is what remains after its left edge and a right margin of 6, so 86 here. A
    // suffix raises the right margin to 29, which leaves the arrow tile 183.
    EXPECT_EQ(wide.textWidth(), 103 - 11 - 6);
    EXPECT_EQ(arrow.textWidth(), 223 - 11 - 29);
    EXPECT_EQ(narrow.textWidth(), 28 - 7 - 6);

    EXPECT_EQ(wide.currentFill(), BrindelColor::plum());
    wide.setDown(true);
    const QColor pressed = wide.currentFill();
    // Pressing moves each channel 18 percent of the way to white. Red starts at 41 of 255, about
    // 0.161, and ends near 0.312. The tolerance covers the rounding in QColor.
    EXPECT_NEAR(pressed.redF(), 41 / 255.0 + (1 - 41 / 255.0) * 0.18, 0.002);
    EXPECT_NEAR(pressed.blueF(), 45 / 255.0 + (1 - 45 / 255.0) * 0.18, 0.002);

    // Disabled: the title and the glyph turn muted, the fill half through.
    Tile titled("Agents", {}, QRect(0, 0, 120, 30), &parent);
    titled.suffix = "→";
    // Pure red is far from both muted and the fill, so pixels blended at the edges of letters
    // cannot be counted for the wrong colour.
    titled.tint = Qt::red;
    // Pixels of the title's area drawn in (nearly) the given colour.
    const auto inTitle = [&titled](const QImage& image, const QColor& colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Only the title's columns are searched. With a width of 120 and a suffix these are 11
            // to 90, which leaves the glyph at the right end out of the count.
            for (int x = titled.textLeft(); x < titled.textLeft() + titled.textWidth(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12
                         && std::abs(c.blue() - colour.blue()) <= 12;
            }
        }
        return count;
    };
    const QImage enabled = render(titled);
    EXPECT_GT(inTitle(enabled, Qt::red), 15) << "an enabled title is drawn in the tint";
    EXPECT_EQ(inTitle(enabled, BrindelColor::muted()), 0);
    titled.setEnabled(false);
    const QImage disabled = render(titled);
    EXPECT_GT(inTitle(disabled, BrindelColor::muted()), 15) << "a disabled title is drawn in muted";
    EXPECT_EQ(inTitle(disabled, Qt::red), 0);
    // Column 101 in the middle of the 30 rows lies on the arrow's stroke. Green tells the two
    // states apart: the red tint has none, while muted has a great deal even when blended.
    const QColor stroke = disabled.pixelColor(120 - 14 - 5, 15);
    EXPECT_GT(stroke.green(), 120) << "a disabled tile's glyph is drawn muted, not in its tint";
    const QColor tinted = enabled.pixelColor(120 - 14 - 5, 15);
    EXPECT_GT(tinted.red(), 200) << "an enabled tile's glyph is drawn in its tint";
    EXPECT_LT(tinted.green(), 60);
    EXPECT_LT(titled.currentFill().alphaF(), BrindelColor::plum().alphaF());
}

TEST(PaletteTile, AnAmpersandInATitleIsNoKeyboardShortcut)
{
    QWidget window;
    int clicks = 0;
    Tile tile("Q&A", [&] { ++clicks; }, QRect(0, 0, 120, 30), &window);
    window.show();
    window.activateWindow();
    // Qt runs shortcuts only in the active window. Without this wait the case could pass merely
    // because the key had no effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::AltModifier);
    // A button reached by its shortcut is pressed at once but reports the click a moment later, so
    // the wait gives an unwanted click time to arrive.
    QTest::qWait(300);
    EXPECT_EQ(clicks, 0);
    // The title reads back as it was given, whatever the tile does to keep the ampersand from
    // becoming a shortcut.
    EXPECT_EQ(tile.text(), "Q&A");
}
