// What the gauges, the LED and the LED meter show, probed in grabbed pictures.
#include "tests/widgets/shown_widget.h"
#include "widgets/gauges/qledmeter.h"
#include "widgets/gauges/qtbar.h"
#include "widgets/gauges/qtled.h"
#include "widgets/gauges/qttacho.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Renders the whole widget anew on each call, so tests that probe several points of one state grab
// once and keep the image. The point is in picture pixels, which match widget coordinates at a
// device pixel ratio of 1.
QColor pixel(QWidget &widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

// Bounds on the channels instead of an exact colour let blended or shaded pixels pass. No colour
// is both reddish and whitish: green must be below 100 for one and above 200 for the other.
bool reddish(const QColor &c)
{
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}

bool whitish(const QColor &c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

} // namespace

// The start and end of the arc pick the quarters of the dial that the face needs, and the centre
// moves towards the side of the missing ones. That lets the radius grow: in 200 x 100 a whole
// circle gets 100 / 2 = 50, while an upper half has the full height of 100.
TEST(Tacho, QuadrantsOfTheArcPlaceTheCentre)
{
    QtTacho tacho;
    show(tacho, QSize(200, 100));
    // A new tacho is a centred whole circle.
    EXPECT_EQ(tacho.centre(), QPoint(100, 50));
    EXPECT_EQ(tacho.face_radius(), 50);
    // Angle 0 points left and 90 up, so 0 to 90 is the upper left quarter and 90 to 180 the upper
    // right one. 270 over 180 ends at 450, which is 90 in the next turn: it needs quarters 3, 0
    // and 1, but not 2.
    const struct {
        double start, size;
        bool q0, q1, q2, q3;
        QPoint centre;
        int radius;
    } cases[] = {
        {0, 90, true, true, false, false, QPoint(100, 100), 100},     // upper half: e = 90 is not below 90
        {45, 270, true, true, true, true, QPoint(100, 50), 50},
        {180, 90, false, false, true, true, QPoint(100, 0), 100},     // lower half
        {10, 40, true, false, false, false, QPoint(200, 100), 100},   // upper left quarter
        {100, 50, false, true, false, false, QPoint(0, 100), 100},    // upper right quarter
        {270, 180, true, true, false, true, QPoint(100, 50), 50},     // wraps round past 360
    };
    // One tacho goes through the cases in turn, so nothing of the previous arc may linger: after
    // 45 over 270 has used the four quarters, 180 over 90 must drop the upper two again.
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 over %2").arg(c.start).arg(c.size).toStdString());
        tacho.setArc(c.start, c.size);
        EXPECT_EQ(tacho.quadrant(0), c.q0);
        EXPECT_EQ(tacho.quadrant(1), c.q1);
        EXPECT_EQ(tacho.quadrant(2), c.q2);
        EXPECT_EQ(tacho.quadrant(3), c.q3);
        EXPECT_EQ(tacho.centre(), c.centre);
        EXPECT_EQ(tacho.face_radius(), c.radius);
    }
}

// Angles off the dial (not finite, below 0, beyond a turn) and picture
// scales that are not finite leave the gauge as it was, whoever sets them;
// the ends of the dial are taken.
TEST(Tacho, ImpossibleArcsAndPictureScalesAreNotTaken)
{
    QtHorizont horizon;
    QtTacho tacho;
    for (QtTacho *gauge : {static_cast<QtTacho *>(&horizon), &tacho}) {
        SCOPED_TRACE(gauge->metaObject()->className());
        show(*gauge, QSize(120, 120));
        // These values differ from the defaults (45, 270 and 1.0), so a refused write that reset
        // the gauge would show as well.
        gauge->setArc(30, 200);
        gauge->setPictureHScale(0.5);
        gauge->setPictureVScale(2.0);
        // -0.5 and 360.5 lie just off either end of the dial. The two 1e300 values are finite, so
        // a check for NaN and infinity alone would let them through.
        for (double angle : {qQNaN(), qInf(), -qInf(), 1e300, -1e300, -0.5, 360.5}) {
            SCOPED_TRACE(angle);
            // The good half repeats the stored value. After four writes, two by setter and two by
            // property name, both angles must still read 30 and 200.
            gauge->setArc(angle, 200);
            gauge->setArc(30, angle);
            gauge->setProperty("arcStart", angle);
            gauge->setProperty("arcSize", angle);
            EXPECT_EQ(gauge->arcStart(), 30.0);
            EXPECT_EQ(gauge->arcSize(), 200.0);
        }
        for (double factor : {qQNaN(), qInf(), -qInf()}) {
            gauge->setProperty("pictureHScale", factor);
            gauge->setPictureVScale(factor);
        }
        EXPECT_EQ(gauge->pictureHScale(), 0.5);
        EXPECT_EQ(gauge->pictureVScale(), 2.0);
        gauge->setArc(0, 360);
        EXPECT_EQ(gauge->arcStart(), 0.0);
        EXPECT_EQ(gauge->arcSize(), 360.0);
        // Swaps the two ends of the dial, so 0 and 360 have each been taken as a start and as a
        // size. The grab below then has to cope with an arc of no length.
        gauge->setArc(360, 0);
        EXPECT_EQ(gauge->arcStart(), 360.0);
        EXPECT_EQ(gauge->arcSize(), 0.0);
        EXPECT_FALSE(gauge->grab().toImage().isNull());
    }
}

// The needle's angle is start + size * (value - minimum) / (maximum - minimum). On the default
// range -10 .. 10, the value 5 over a 180 degree arc from 0 gives 180 * 15 / 20 = 135, and 20 over
// 270 from 45 gives 45 + 270 * 1.5 = 450.
TEST(Tacho, TheNeedlePointsAtTheValue)
{
    QtTacho tacho;
    tacho.setPaintLabels(false);
    show(tacho, QSize(200, 200));
    const struct {
        double start, size, value, angle;
    } cases[] = {
        {45, 270, -10, 45},  {45, 270, 0, 180}, {45, 270, 10, 315},
        {45, 270, 20, 450},  // beyond the range: past the arc's end, not clamped
        {0, 180, -10, 0},    {0, 180, 0, 90},   {0, 180, 5, 135},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 over %2 at %3").arg(c.start).arg(c.size).arg(c.value).toStdString());
        tacho.setArc(c.start, c.size);
        tacho.setValue(c.value);
        EXPECT_DOUBLE_EQ(tacho.needle_angle(), c.angle);
        const QImage shot = tacho.grab().toImage();
        // Halfway out is on the needle, but clear of both the centre and the ticks at the scale's
        // radius.
        const int half = tacho.scale_radius() / 2;
        QPoint along = tacho.point_at(c.angle, half);
        // A point on the lower border has y equal to the height, one row past the picture, so 200
        // becomes 199.
        along.setY(std::min(along.y(), tacho.height() - 1));
        EXPECT_EQ(shot.pixelColor(along), QColor(Qt::red));
        // The point opposite must not be red, which rules out a needle drawn through the centre to
        // both sides.
        EXPECT_NE(shot.pixelColor(tacho.point_at(c.angle + 180, half)), QColor(Qt::red));
    }
}

// With minimum equal to maximum the share of the range would be a division by zero. The needle has
// to rest at the default arc start of 45 instead, whatever the value, the infinite one included.
TEST(Tacho, AnEmptyRangeLeavesTheNeedleAtTheArcStart)
{
    QtTacho tacho;
    show(tacho, QSize(200, 200));
    tacho.setRange(5, 5);
    for (double value : {5.0, 7.0, -100.0, qInf()}) {
        SCOPED_TRACE(value);
        tacho.setValue(value);
        EXPECT_DOUBLE_EQ(tacho.needle_angle(), 45.0);
        EXPECT_EQ(pixel(tacho, tacho.point_at(45, tacho.scale_radius() / 2)), QColor(Qt::red));
    }
    // A fixed scale on an empty range keeps every tick on the arc's start.
    tacho.setScale(0, 1);
    // Nothing to compare here: painting ticks one unit apart on a span of 0 just has to come to an
    // end.
    tacho.grab();
}

TEST(Tacho, LabelsThatDoNotFitAreHidden)
{
    QtTacho tacho;
    show(tacho, QSize(400, 400));
    EXPECT_TRUE(tacho.labels_shown());
    tacho.resize(30, 30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tacho.labels_shown());
    // Hidden labels may stay in the list, but with empty rectangles. An empty list passes too.
    for (const QtScale::Label &label : tacho.labels())
        EXPECT_TRUE(label.rect.isEmpty());
    // The compass goes the other way, from too small to large enough, so hiding the labels must
    // not be final.
    QtCompass compass;
    show(compass, QSize(20, 20));
    EXPECT_FALSE(compass.labels_shown());
    compass.resize(300, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(compass.labels_shown());
}

TEST(Horizont, PitchBeyondTheRangeIsAllSkyOrAllGround)
{
    QtHorizont horizon;
    horizon.setPaintLabels(false);
    show(horizon, QSize(200, 200));
    const QPoint centre = horizon.centre();
    const int d = horizon.scale_radius() / 2;
    // The centre and four points halfway out. If the horizon line still crossed the face, some of
    // them would be likely to show the other colour.
    const QList<QPoint> probes = {centre, centre + QPoint(d, 0), centre - QPoint(d, 0), centre + QPoint(0, d),
                                  centre - QPoint(0, d)};
    const struct {
        double gradient;
        QColor colour;
    } cases[] = {{100, Qt::blue}, {10, Qt::blue}, {-10, Qt::green}, {-1e9, Qt::green}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gradient);
        horizon.setGradientValue(c.gradient);
        const QImage shot = horizon.grab().toImage();
        for (QPoint probe : probes)
            EXPECT_EQ(shot.pixelColor(probe), c.colour) << probe.x() << "," << probe.y();
    }
    // Level: sky on one side of the centre, ground on the other.
    horizon.setGradientValue(0);
    const QImage shot = horizon.grab().toImage();
    // The two points lie right and left of the centre. Which of them is sky is left open; they
    // just have to differ.
    const QColor one = shot.pixelColor(centre + QPoint(d, 0));
    const QColor other = shot.pixelColor(centre - QPoint(d, 0));
    EXPECT_TRUE((one == Qt::blue && other == Qt::green) || (one == Qt::green && other == Qt::blue));
    // A narrower gradient range re-renders the pitch at once.
    horizon.setGradientRange(-20, -10);
    // The gradient is still 0, which is now above the maximum of -10, so the centre turns to sky
    // without another setGradientValue().
    EXPECT_EQ(horizon.grab().toImage().pixelColor(centre), QColor(Qt::blue));
}

TEST(Compass, TheRedTipPointsNorthOfTheValue)
{
    QtCompass compass;
    // One unit per degree, so the value can be read as a heading.
    compass.setRange(0, 360);
    show(compass, QSize(200, 200));
    const struct {
        double value;
        // Screen y grows downwards, so (0, -1) is up. The tip turns clockwise with the value: 90
        // puts it on the right.
        QPoint north; // direction of the red tip on screen
    } cases[] = {{0, QPoint(0, -1)}, {90, QPoint(1, 0)}, {180, QPoint(0, 1)}, {270, QPoint(-1, 0)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        compass.setValue(c.value);
        const QImage shot = compass.grab().toImage();
        const int d = compass.scale_radius() / 3;
        EXPECT_TRUE(reddish(shot.pixelColor(compass.centre() + c.north * d)));
        // The same distance on the other side of the centre meets the white half, so a needle that
        // is red at both ends fails.
        EXPECT_TRUE(whitish(shot.pixelColor(compass.centre() - c.north * d)));
    }
    // An empty range leaves the needle north.
    compass.setRange(10, 10);
    // The last value, 270, had the tip on the left. Red above the centre therefore shows that the
    // needle moved back and was not just left standing.
    EXPECT_TRUE(reddish(pixel(compass, compass.centre() + QPoint(0, -compass.scale_radius() / 3))));
}

TEST(Bar, GrowsFromZeroAndTurnsRedOutOfRange)
{
    for (int orientation : {int(QtBar::Vertical), int(QtBar::Horizontal)}) {
        SCOPED_TRACE(orientation);
        QtBar bar(nullptr, "bar", {}, orientation);
        show(bar, orientation == QtBar::Vertical ? QSize(80, 240) : QSize(240, 80));
        const QRect area = bar.bar_area();
        // The default range -10 .. 10 is symmetric, so the value 0 lies in the middle of the bar's
        // area.
        const QPoint zero = area.center();
        // Towards the range's maximum: up on a vertical bar, right on a horizontal one.
        const QPoint up = bar.vertical() ? QPoint(0, -area.height() / 8) : QPoint(area.width() / 8, 0);
        // Qt::transparent marks a side where no bar may be seen; it is not a colour to find. The
        // value 5 fills 5 / 20 = 1/4 of the length from zero, so a probe 1/8 away lies inside it.
        // Out of range, at 10.5 or -11, both sides are red.
        const struct {
            double value;
            QColor towards_max, towards_min;
        } cases[] = {
            {5, Qt::darkBlue, Qt::transparent},
            {-5, Qt::transparent, Qt::darkBlue},
            {10.5, Qt::red, Qt::red},
            {-11, Qt::red, Qt::red},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.value);
            bar.setValue(c.value);
            const QImage shot = bar.grab().toImage();
            const QColor max_side = shot.pixelColor(zero + up);
            const QColor min_side = shot.pixelColor(zero - up);
            if (c.towards_max == Qt::transparent)
                EXPECT_TRUE(max_side != Qt::darkBlue && max_side != Qt::red);
            else
                EXPECT_EQ(max_side, c.towards_max);
            if (c.towards_min == Qt::transparent)
                EXPECT_TRUE(min_side != Qt::darkBlue && min_side != Qt::red);
            else
                EXPECT_EQ(min_side, c.towards_min);
        }
        // An empty range draws no bar at all.
        bar.setRange(3, 3);
        // 3 lies on the empty range and 8 beyond it. The second must not bring up the red of an
        // out-of-range value.
        for (double value : {3.0, 8.0}) {
            bar.setValue(value);
            const QImage shot = bar.grab().toImage();
            for (QPoint probe : {zero, zero + up, zero - up}) {
                EXPECT_NE(shot.pixelColor(probe), QColor(Qt::darkBlue));
                EXPECT_NE(shot.pixelColor(probe), QColor(Qt::red));
            }
        }
    }
}

TEST(Bar, TooSmallForLabelsShowsNoneAndKeepsALengthOfOne)
{
    QtBar bar;
    show(bar, QSize(20, 12));
    EXPECT_FALSE(bar.labels_shown());
    // The length stops at 1 where so small a widget has no room for a bar, so it does not fall to
    // 0 or below.
    EXPECT_EQ(bar.bar_length(), 1);
    bar.setValue(3);
    bar.grab();
}

// Both ranges start as -10 .. 10 and map onto the widget's 100 pixels, y upside down: y = 5 gives
// (10 - 5) / 20 * 100 = 25. Values past a range stop at the border.
TEST(XyIndicator, TheDotIsPinnedAtTheEdgesAndYPointsUp)
{
    QtXyIndicator xy;
    show(xy, QSize(100, 100));
    const struct {
        double x, y;
        QPoint dot;
    } cases[] = {
        {0, 0, QPoint(50, 50)},     {10, -10, QPoint(100, 100)}, {1e6, -1e6, QPoint(100, 100)},
        {-10, 10, QPoint(0, 0)},    {-50, 50, QPoint(0, 0)},     {0, 5, QPoint(50, 25)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1,%2").arg(c.x).arg(c.y).toStdString());
        xy.setValue(c.x);
        xy.setYValue(c.y);
        EXPECT_EQ(xy.dot_position(), c.dot);
        // The dot's middle may lie at 100, one past the last pixel, so the probe is pulled in to 2
        // .. 97. The dot is large enough to cover that point.
        const QPoint inside(std::clamp(c.dot.x(), 2, 97), std::clamp(c.dot.y(), 2, 97));
        EXPECT_EQ(pixel(xy, inside), QColor(Qt::red));
    }
    // The dot follows a new y range at once.
    xy.setYRange(0, 20);
    // The values are still x = 0 and y = 5, so y becomes (20 - 5) / 20 * 100 = 75.
    EXPECT_EQ(xy.dot_position(), QPoint(50, 75));
}

// Both limits start at 0: a value above lights the first colour, one below the second, and 0
// itself neither. Inverse turns this round, so the lamp is lit, in the first colour, between the
// limits. A second colour that was not written follows the first.
TEST(Led, LimitsColoursAndInverse)
{
    const struct {
        const char *name;
        double value;
        bool colour2_written;
        bool inverse;
        QColor expected;
    } cases[] = {
        {"above the upper limit", 1, true, false, Qt::blue},
        {"below the lower limit", -1, true, false, Qt::green},
        {"below, second colour never written", -1, false, false, Qt::blue},
        {"between", 0, true, false, Qt::darkGray},
        {"inverse between", 0, true, true, Qt::blue},
        {"inverse above", 1, true, true, Qt::darkGray},
        {"inverse below", -1, true, true, Qt::darkGray},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new LED per case, since whether the second colour was ever written is part of what is
        // tested.
        QtLed led;
        led.setProperty("ledColor", QColor(Qt::blue));
        if (c.colour2_written)
            led.setProperty("ledColor2", QColor(Qt::green));
        led.setInverse(c.inverse);
        show(led, QSize(32, 32));
        led.setValue(c.value);
        EXPECT_EQ(led.lamp_colour(), c.expected);
        EXPECT_EQ(pixel(led, QPoint(23, 23)), c.expected);
    }
}

// The value stays 3 throughout while the limits move around it: above 0 is on, not above 5 is off,
// below 4 is on by the lower limit, and off again once that limit is invalid. setOn() then lights
// the lamp directly.
TEST(Led, LimitChangesReEvaluateTheStoredValue)
{
    QtLed led;
    led.setValue(3);
    EXPECT_TRUE(led.isOn());
    led.setUpperLimit(5);
    EXPECT_FALSE(led.isOn());
    led.setLowerLimit(4);
    EXPECT_TRUE(led.isOn2());
    led.setLowerLimitValid(false);
    EXPECT_FALSE(led.isOn2());
    led.setOn(true);
    EXPECT_EQ(led.lamp_colour(), QColor(Qt::red));
}

TEST(Led, UnderSixPixelsDrawsNothing)
{
    // Either side of 5 pixels is enough to suppress the lamp; 6 x 6 is the smallest size that
    // draws.
    for (QSize size : {QSize(5, 40), QSize(40, 5), QSize(6, 6)}) {
        SCOPED_TRACE(size.width() * 100 + size.height());
        QtLed led;
        led.setOn(true);
        show(led, size);
        const QImage shot = led.grab().toImage();
        // Looks for a red pixel anywhere, so the test does not depend on where the lamp sits at
        // such sizes.
        bool drawn = false;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                drawn = drawn || shot.pixelColor(x, y) == QColor(Qt::red);
        EXPECT_EQ(drawn, size == QSize(6, 6));
    }
}

// The count is value * LEDs / maximum, rounded up and held between 0 and the number of LEDs: 1 of
// 100 on 20 LEDs is 0.2 and lights one. With a maximum of 2000000000 the product is 40000000000,
// too large for 32 bits.
TEST(LedMeter, LitCountsOfTheValue)
{
    QLedMeter meter;
    const struct {
        int maximum, count, value, lit;
    } cases[] = {
        {100, 20, 0, 0},   {100, 20, 1, 1},   {100, 20, 100, 20}, {100, 20, 50, 10},
        {100, 20, 150, 20}, {100, 20, -5, 0},
        // Large maxima: counted without overflow.
        {2000000000, 20, 2000000000, 20},   {2000000000, 20, 1000000000, 10},
        // A maximum below the LED count lights them all at full scale.
        {10, 20, 10, 20},  {10, 20, 5, 10},   {10, 20, 0, 0},
        {0, 20, 1, 20}, // a maximum below 1 counts as 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("%1 of %2 on %3").arg(c.value).arg(c.maximum).arg(c.count).toStdString());
        meter.setMaxValue(c.maximum);
        meter.setLedCount(c.count);
        meter.setValue(c.value);
        EXPECT_EQ(meter.lit_count(), c.lit);
    }
}

TEST(LedMeter, ColourRangesAndTheCountFollowingTheWidth)
{
    QLedMeter meter;
    meter.addColorRange(60, Qt::green);
    meter.addColorRange(40, Qt::red);
    show(meter, QSize(200, 16));
    // The probes below rely on 20 LEDs of 200 / 20 = 10 pixels, so another count ends the test
    // here.
    ASSERT_EQ(meter.led_count(), 20);
    meter.setValue(100);
    const QImage shot = meter.grab().toImage();
    // The middle of LED i, counted from the left: LED 12 is probed at x = 125. The ranges are
    // percentages, and the border LED belongs to the lower one: 60% of 20 is 12, and index 12 is
    // still green.
    const auto led_colour = [&shot](int i) { return shot.pixelColor(i * 10 + 5, 8); };
    EXPECT_EQ(led_colour(0), QColor(Qt::green));
    EXPECT_EQ(led_colour(12), QColor(Qt::green));
    EXPECT_EQ(led_colour(13), QColor(Qt::red));
    EXPECT_EQ(led_colour(19), QColor(Qt::red));
    meter.setValue(50);
    EXPECT_NE(meter.grab().toImage().pixelColor(15 * 10 + 5, 8), QColor(Qt::red)); // unlit

    meter.resize(50, 16);
    QCoreApplication::processEvents();
    // The count follows the width, but not in proportion: 50 pixels give 10 LEDs of 5 pixels, and
    // 500 give 80 of 6.25.
    EXPECT_EQ(meter.led_count(), 10);
    EXPECT_EQ(meter.minimumWidth(), 20);
    meter.resize(500, 16);
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.led_count(), 80);
}
