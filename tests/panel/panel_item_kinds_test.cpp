// The panel item kinds as the registry makes them: each row's class, object
// name, caption, store entries, bindings and event lists, and that every
// persistent property name exists on the widget; the line edit, combo box,
// text browser, LCD number, LED meter and hex editor behaviours; radio groups
// per interface; the numeric helpers and the scale-step rule.
#include "core/memory_region.h"
#include "settings/debug_trace.h"
#include "tests/common/eventually.h"
#include "widgets/gauges/qledmeter.h"
#include "widgets/hexedit/qhexedit.h"
#include "widgets/lcd/qtlcdnumber.h"
#include "windows/panel/panel_item_kinds.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_qwt_items.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_script_activation.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One expected registry entry. The rows must stand in registry order, because the test steps
// through them and the registry's chain together: a kind inserted in the middle shifts the
// position of those after it.
struct Row
{
    const char *type_name;
    int category;
    // Tells apart two entries that share an item class, such as the bars, the lines and the
    // sliders, where the horizontal form is 0 and the vertical one 1.
    uint32_t variant;
    int property_count;
    const char *item_class;
    const char *widget_class;
    const char *object_name; // "" when the kind names none
    int bindings;
    // Each entry is the list's name and title joined by a slash, in the order list_names() returns
    // them.
    std::vector<QString> event_lists;
};

// Flattens an item's event lists into "name/title" strings. An item without an activation group
// gives an empty list, the same as a group holding no lists, so a row with {} does not tell the
// two apart.
QStringList list_names(const VyrPanelItem &item)
{
    QStringList names;
    if (item.activation_group()) {
        for (const auto &list : item.activation_group()->lists())
            names << list->name() + "/" + list->title();
    }
    return names;
}

// Walks the table and the registry side by side and makes one item per entry. The expected
// numbered names and captions hold only if nothing earlier in the process made items of these
// kinds, so another test that makes them must not run before this one.
TEST(PanelItemKinds, EveryRowMakesItsKindWithPersistentPropertiesOnTheWidget)
{
    // First items of their kind: the counters start at 1 in this process.
    const std::vector<Row> rows = {
        {"PushButton", 2, 0, 6, "VyrPanelItemPushButton", "QPushButton", "push_button_1", 1,
         {"clicked/On Button Clicked", "pressed/On Button Pressed", "released/On Button Released"}},
        {"PanelButton", 2, 0, 7, "VyrPanelItemPanelButton", "VyrPanelPushButton", "panel_button_1", 0, {}},
        {"RadioButton", 2, 0, 7, "VyrPanelItemRadioButton", "QRadioButton", "", 1, {"stateChanged/On State Changed"}},
        {"CheckBox", 2, 0, 7, "VyrPanelItemCheckBox", "QCheckBox", "", 1, {"stateChanged/On State Changed"}},
        {"LineEdit", 2, 0, 9, "VyrPanelItemLineEdit", "VyrPanelLineEdit", "", 1,
         {"textChanged/On Text Changed", "returnPressed/Return(Enter) Pressed"}},
        {"TextBrowser", 3, 0, 6, "VyrPanelItemTextBrowser", "VyrPanelTextBrowser", "", 0, {}},
        {"ComboBox", 2, 0, 6, "VyrPanelItemComboBox", "VyrPanelComboBox", "combo_box_1", 0,
         {"stateChanged/On State Changed"}},
        {"Tacho", 1, 0, 17, "VyrPanelItemTacho", "QtTacho", "", 1, {}},
        {"Compass", 1, 0, 14, "VyrPanelItemCompass", "QtCompass", "", 1, {}},
        {"Horizont", 1, 0, 17, "VyrPanelItemHorizont", "QtHorizont", "", 2, {}},
        {"XY-Indicator", 1, 0, 15, "VyrPanelItemXyIndicator", "VyrPanelXyIndicator", "", 2, {}},
        {"Vertical Bar", 1, 1, 8, "VyrPanelItemBar", "QtBar", "qtbar", 1, {}},
        {"Horizontal Bar", 1, 0, 8, "VyrPanelItemBar", "QtBar", "qtbar", 1, {}},
        {"LCD Number", 1, 0, 10, "VyrPanelItemLcdNumber", "QtLCDNumber", "", 1, {}},
        {"LED Meter", 1, 0, 4, "VyrPanelItemLedMeter", "QLedMeter", "", 1, {}},
        {"LED", 1, 0, 10, "VyrPanelItemLed", "QtLed", "", 1, {}},
        {"TextLabel", 3, 0, 6, "VyrPanelItemTextLabel", "QLabel", "", 0, {}},
        {"GroupBox", 3, 0, 6, "VyrPanelItemGroupBox", "QGroupBox", "", 0, {}},
        {"Horizontal Line", 3, 0, 4, "VyrPanelItemLine", "QFrame", "hline_1", 0, {}},
        {"Vertical Line", 3, 1, 4, "VyrPanelItemLine", "QFrame", "vline_2", 0, {}},
        {"Bitmap Graphic", 3, 0, 5, "VyrPanelItemBitmap", "QtBitmap", "", 0, {}},
        {"Hex Editor", 4, 0, 4, "VyrPanelItemHexEdit", "QHexEdit", "", 0, {}},
        {"Horizontal Slider", 0, 0, 5, "VyrQwtPanelItemSlider", "QwtSlider", "", 1, {}},
        {"Vertical Slider", 0, 1, 5, "VyrQwtPanelItemSlider", "QwtSlider", "", 1, {}},
        {"Dial", 0, 0, 5, "VyrQwtPanelItemDial", "VyrQwtDial", "", 1, {}},
        {"Thermo", 1, 0, 5, "VyrQwtPanelItemThermo", "QwtThermo", "", 1, {}},
    };
    // Kinds whose caption carries their own number. A kind left out of this map gets no caption
    // check.
    const QMap<QString, QString> captions = {
        {"PushButton", "PushButton 1"}, {"PanelButton", "PanelButton 1"}, {"RadioButton", "RadioButton 1"},
        {"CheckBox", "CheckBox 1"},     {"LineEdit", "LineEdit 1"},       {"TextBrowser", "TextBrowser 1"},
        {"TextLabel", "TextLabel 1"},
    };
    // Declared before the items so that it outlives them: each item is destroyed at the end of its
    // pass, while this parent still exists.
    QWidget panel;
    panel.resize(900, 700);
    // Set to look at one rendered item of every row.
    const QString png_dir = qEnvironmentVariable("VYR_PANEL_ITEM_PNG_DIR");
    // Positions count from 1, as at_position() does; 0 is no position and gives null.
    int position = 1;
    const PanelItemTypeInfo *type = PanelItemTypeInfo::first();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type_name);
        // Fatal, since the lines below dereference the entry: a registry shorter than the table
        // ends the test here instead of crashing it.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->name(), row.type_name);
        EXPECT_EQ(type->category(), row.category);
        EXPECT_EQ(type->variant(), row.variant);
        EXPECT_EQ(type->property_names().size(), row.property_count);
        EXPECT_EQ(PanelItemTypeInfo::at_position(position), type);
        // The item lives for one pass only, yet numbers are not reused: the two line kinds share a
        // counter, so the vertical line is vline_2 although hline_1 is already gone.
        std::unique_ptr<VyrPanelItem> item(type->create_item(&panel));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type_info(), type);
        // className() reports the most derived class that has its own meta-object, so a class that
        // leaves out Q_OBJECT would show up here under its base's name.
        EXPECT_STREQ(item->metaObject()->className(), row.item_class);
        QWidget *widget = item->widget();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget(), &panel);
        EXPECT_STREQ(widget->metaObject()->className(), row.widget_class);
        EXPECT_EQ(widget->objectName(), row.object_name);
        EXPECT_EQ(int(item->bindings().size()), row.bindings);
        EXPECT_EQ(list_names(*item), QStringList(row.event_lists.begin(), row.event_lists.end()));
        // Checks that each name the entry lists for storing can be found on the real widget; a
        // misspelt name would otherwise pass the count above.
        for (const QString &property : type->property_names())
            EXPECT_TRUE(panel_properties::has(widget, property.toLatin1().constData())) << property.toStdString();
        if (captions.contains(row.type_name)) {
            // indexOfProperty() gives -1 for a property the widget's class does not declare; the
            // caption is then looked for in the title.
            const char *caption_property = widget->metaObject()->indexOfProperty("text") >= 0 ? "text" : "title";
            EXPECT_EQ(panel_properties::read(widget, caption_property).toString(), captions[row.type_name]);
        }
        // grab() renders a widget that is not on screen, so the panel need not be shown for this.
        if (!png_dir.isEmpty())
            widget->grab().save(QStringLiteral("%1/panel_item_%2.png").arg(png_dir).arg(position));
        type = type->next();
        ++position;
    }
    // The chain must end together with the table; a kind registered but missing from the rows is
    // caught here.
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(PanelItemTypeInfo::find("LED"), PanelItemTypeInfo::at_position(16));
    // The lookup is case-sensitive: LED is found, led is not.
    EXPECT_EQ(PanelItemTypeInfo::find("led"), nullptr);
    EXPECT_EQ(PanelItemTypeInfo::find("Thermo"), PanelItemTypeInfo::at_position(26));
    // One step outside either end of the 26 entries gives null rather than the nearest entry.
    EXPECT_EQ(PanelItemTypeInfo::at_position(0), nullptr);
    EXPECT_EQ(PanelItemTypeInfo::at_position(27), nullptr);
    EXPECT_STREQ(PanelItemTypeInfo::category_title(0), "Analog Signal Control (Input)");
    EXPECT_STREQ(PanelItemTypeInfo::category_title(4), "Data");
    // The categories run from 0 to 4, so 5 is the first number without a title.
    EXPECT_EQ(PanelItemTypeInfo::category_title(5), nullptr);
}

// What a script reads of a kind's text is held to that kind's buffer, less
// its terminator.
TEST(PanelItemKinds, ScriptTextsAreHeldToTheirKindsBuffers)
{
    struct Case {
        const char *kind;
        int32_t key;
        // Size including the terminator: a capacity of 128 leaves 127 characters of text.
        uint32_t capacity;
    };
    const Case cases[] = {
        {"PushButton", 0, 128}, {"RadioButton", 0, 128}, {"CheckBox", 0, 128},  {"LineEdit", 0, 128},
        {"LineEdit", 1, 128},   {"ComboBox", 0, 4096},   {"ComboBox", 1, 4096},
    };
    // Longer than both capacities, and shorter than the caller's buffer below, so it is the kind's
    // own limit that cuts the text and not the size passed in.
    const QString long_text(70000, QLatin1Char('x'));
    std::vector<char> buffer(80000);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.key));
        const std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find(QString::fromLatin1(c.kind))->create_item(nullptr));
        ASSERT_NE(item, nullptr);
        // A combo box takes its text from an entry. Qt makes the first entry added to an empty box
        // the current one, so no selection is needed.
        if (auto *box = qobject_cast<QComboBox *>(item->widget()))
            box->addItem(long_text);
        else
            item->widget()->setProperty("text", long_text);
        // The text was set on the widget by code, so the item first has to take over the widget's
        // state before the script's read can see it.
        item->load_property_values();
        EXPECT_EQ(item->get_property_value_string(c.key, buffer.data(), uint32_t(buffer.size())), c.capacity - 1);
    }
}

// The entry the user chooses is what a script reads when the list fires.
TEST(PanelItemKinds, AComboBoxHoldsTheChosenEntryForItsScript)
{
    const std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find(QStringLiteral("ComboBox"))->create_item(nullptr));
    auto *box = qobject_cast<QComboBox *>(item->widget());
    ASSERT_NE(box, nullptr);
    // Filling an empty box makes "first" current, so a single Down key moves to "second".
    box->addItems({QStringLiteral("first"), QStringLiteral("second")});
    // QComboBox emits activated for a choice made by the user, not for an index set by code, which
    // is why the test sends a key. The overload is named because some Qt versions also have one
    // taking a string.
    QSignalSpy activated(box, QOverload<int>::of(&QComboBox::activated));
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(activated.count(), 1);
    char text[32];
    // No load_property_values() comes before this read: the choice itself must have stored the
    // text. The result is the length without the terminator, 6 for "second".
    EXPECT_EQ(item->get_property_value_string(0, text, sizeof text), 6u);
    EXPECT_STREQ(text, "second");
}

// A script reads and sets a check box's or radio button's state as the
// integer of key 1.
TEST(PanelItemKinds, ScriptsReadAndSetTheCheckedState)
{
    for (const char *kind : {"CheckBox", "RadioButton"}) {
        SCOPED_TRACE(kind);
        // Made without a parent, the radio button has no siblings to be exclusive with. Qt refuses
        // to uncheck the checked button of an exclusive set, which would spoil the last check.
        const std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find(QString::fromLatin1(kind))->create_item(nullptr));
        auto *button = qobject_cast<QAbstractButton *>(item->widget());
        ASSERT_NE(button, nullptr);
        button->setChecked(true);
        item->load_property_values();
        EXPECT_EQ(item->get_property_value_int(1), 1);
        item->set_property_value_int(1, 0);
        // The script's write reaches the button by way of the sync, so the state is checked only
        // after it.
        item->sync_signals();
        EXPECT_FALSE(button->isChecked());
    }
}

// A group box frames items placed before it: it goes behind them, where a
// click on one of them reaches that item.
TEST(PanelItemKinds, AGroupBoxGoesBehindTheItemsBeforeIt)
{
    QWidget panel;
    panel.resize(300, 200);
    // The order matters: Qt stacks a newer sibling on top, so the button has to exist before the
    // box for the test to show that the box goes behind.
    std::unique_ptr<VyrPanelItem> button(PanelItemTypeInfo::find("PushButton")->create_item(&panel));
    button->widget()->setGeometry(40, 40, 80, 30);
    std::unique_ptr<VyrPanelItem> box(PanelItemTypeInfo::find("GroupBox")->create_item(&panel));
    box->widget()->setGeometry(10, 10, 200, 120);
    // The point (80, 55) lies in both widgets, so the stacking decides which is found. The point
    // (150, 100) is right of the button, which ends at x 119, and so belongs to the box alone.
    EXPECT_EQ(panel.childAt(80, 55), button->widget());
    EXPECT_EQ(panel.childAt(150, 100), box->widget());
}

TEST(PanelItemKinds, TimeSubtractAndIntPower)
{
    // Subtracts in place with a borrow: 200 less 500 microseconds is 300 short, so one second
    // becomes 1000000 microseconds, leaving 1 second and 999700. The second pair, 7 s 900 less 2 s
    // 100, needs no borrow.
    TimeValue a{5, 200};
    time_subtract(a, TimeValue{3, 500});
    EXPECT_EQ(a.seconds, 1u);
    EXPECT_EQ(a.microseconds, 999700u);
    TimeValue b{7, 900};
    time_subtract(b, TimeValue{2, 100});
    EXPECT_EQ(b.seconds, 5u);
    EXPECT_EQ(b.microseconds, 800u);

    // A negative exponent gives the reciprocal, so 0.5 to the -3 is 8, and exponent 0 gives 1.
    // Both odd and even exponents are covered.
    const struct
    {
        double x;
        int n;
        double expected;
    } powers[] = {{2.0, -2, 0.25}, {2.0, 0, 1.0}, {10.0, 3, 1000.0}, {16.0, 2, 256.0}, {3.0, 5, 243.0}, {0.5, -3, 8.0}};
    for (const auto &p : powers)
        EXPECT_DOUBLE_EQ(int_power(p.x, p.n), p.expected) << p.x << "^" << p.n;
}

TEST(PanelItemKinds, ScaleStepRule)
{
    // The wanted number of steps is a target, not a promise: 0 to 255 with ten wanted gives 20,
    // which is 12.75 steps. The width alone does not decide either: 0 to 100 and -200 to -100 are
    // equally wide, yet give 10 and 20. For 0 to 1 the step is 1, not a tenth.
    const struct
    {
        double lower, upper, steps, expected;
    } cases[] = {{0, 100, 10, 10}, {0, 100, 5, 20}, {-50, 50, 10, 10}, {-200, -100, 10, 20}, {0, 1, 10, 1},
                 {-10, 10, 10, 2}, {0, 255, 10, 20}, {-20, 100, 10, 20}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(panel_scale_step(c.lower, c.upper, c.steps), c.expected) << c.lower << ".." << c.upper;
}

// With the debug trace on, the rule names each decade it tried and the step.
TEST(PanelItemKinds, ScaleStepRuleTracesItsSearch)
{
    // The switch outlives this test, so it is turned off again below; left on, later tests would
    // write trace lines to stderr.
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    panel_scale_step(0, 100, 10);
    const std::string traced = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    // Worked through for 100 and ten wanted steps: in decade 1 a step of 5 comes nearest, with 20
    // steps and so a distance of 10. In decade 10 a step of 10 gives exactly ten, the distance is
    // 0 and the search ends. The text is compared whole, so a change of format or order fails
    // here.
    EXPECT_EQ(traced, "upper=100.000000, steps_a=100.000000, steps_b=50.000000, step_size=5.000000, tss=1.000000, "
                      "mindist=10.000000\n"
                      "upper=100.000000, steps_a=10.000000, steps_b=5.000000, step_size=10.000000, tss=10.000000, "
                      "mindist=0.000000\n"
                      "step_size=10.000000\n");
}

// A dial dragged by one side stays round: the other side follows. Dragged
// by a corner it takes the size given.
TEST(PanelItemKinds, ADialDraggedByOneSideStaysSquare)
{
    QWidget panel;
    panel.resize(400, 400);
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("Dial")->create_item(&panel));
    QWidget *dial = item->widget();
    panel.show();
    // Qt holds back the resize events of a widget that is not visible, so the panel must be on
    // screen before the dial is dragged.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, vyr_test::patience_ms));
    // Pairs of the size asked for and the size expected, starting from 100 x 100. The first two
    // change one side only and become square; the last changes both and is kept.
    const std::pair<QSize, QSize> rows[] = {
        {{100, 140}, {140, 140}},
        {{130, 100}, {130, 130}},
        {{200, 150}, {200, 150}},
    };
    for (const auto &[dragged, shown] : rows) {
        // Each row needs the same start. Without this, going from the first row's 140 x 140 to 130
        // x 100 would change both sides and count as a corner drag.
        dial->resize(100, 100);
        dial->resize(dragged);
        EXPECT_EQ(dial->size(), shown) << dragged.width() << " x " << dragged.height();
    }
}

// A slider's scale lies below it when horizontal and right of it when
// vertical: its labels darken the far third of the widget, not the near one.
TEST(PanelItemKinds, ASlidersScaleIsBelowOrRightOfIt)
{
    for (const char *kind : {"Horizontal Slider", "Vertical Slider"}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find(QString::fromLatin1(kind))->create_item(nullptr));
        QWidget *slider = item->widget();
        // The orientation is taken from the widget's default shape, so a kind that came up in the
        // wrong direction is measured the way it lies.
        const bool horizontal = slider->width() > slider->height();
        // The pixels start out undefined; render() by default paints the window background as
        // well, which fills them.
        QImage image(slider->size(), QImage::Format_RGB32);
        slider->render(&image);
        // Across the slider: rows of a horizontal one, columns of a vertical one.
        const int lines = horizontal ? image.height() : image.width();
        const int along = horizontal ? image.width() : image.height();
        // Counts the pixels darker than grey 80 in the lines from first up to, but not including,
        // last.
        auto dark_in = [&](int first, int last) {
            int dark = 0;
            for (int line = first; line < last; ++line)
                for (int i = 0; i < along; ++i)
                    dark += qGray(horizontal ? image.pixel(i, line) : image.pixel(line, i)) < 80;
            return dark;
        };
        // The outer thirds are equally wide: with 50 lines they are 0 to 15 and 34 to 49. The
        // middle, counted in neither, cannot blur the comparison.
        const int near = dark_in(0, lines / 3);
        const int far = dark_in(lines - lines / 3, lines);
        EXPECT_GT(far, 100);
        // The division is whole: with 150 dark pixels on the far side, the near side may have at
        // most 14.
        EXPECT_LT(near, far / 10) << near << " dark pixels on the near side";
    }
}

// The dial's scale is a thin line: crossed left of the centre it holds one
// pixel's worth of ink.
TEST(PanelItemKinds, ADialsScaleLineIsOnePixelWide)
{
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("Dial")->create_item(nullptr));
    QWidget *dial = item->widget();
    // A fixed size puts the centre near (100, 100), which the rows and columns sampled below
    // depend on.
    dial->resize(200, 200);
    QImage image(dial->size(), QImage::Format_RGB32);
    dial->render(&image);
    // Near the middle height the round scale line runs almost straight up, so a horizontal cut
    // crosses it at close to its true width.
    for (int y : {96, 100, 104}) {
        // Sums darkness instead of counting dark pixels: an antialiased line spread over two
        // columns as 0.4 and 0.6 still makes 1.0. The background adds to the sum as well, so it
        // has to be nearly white over these 30 columns.
        double ink = 0.0;
        for (int x = 40; x < 70; ++x)
            ink += (255 - qGray(image.pixel(x, y))) / 255.0;
        EXPECT_NEAR(ink, 1.0, 0.3) << "row " << y;
    }
}

// The field shows a number whole in its base, however long, and reads back
// the number it shows; text of no number of its base reads as none.
TEST(PanelItemKinds, LineEditShowsAndReadsInItsBase)
{
    VyrPanelLineEdit edit;
    // The 1 is made a WholeNumber before the shift; a plain int cannot be shifted by 64 places.
    const WholeNumber two_to_the_64 = WholeNumber(1) << 64;
    // Each number is shown, compared and read back. A sign stands before the digits of the base,
    // so -31 is -1f in hexadecimal, and of_decimal(466025, 2) places the point two digits from the
    // right.
    const struct
    {
        VyrPanelLineEdit::Mode mode;
        SignalNumber shown;
        const char *text;
    } cases[] = {
        {VyrPanelLineEdit::Hex, SignalNumber::of_whole(255), "ff"},
        {VyrPanelLineEdit::Bin, SignalNumber::of_whole(5), "101"},
        {VyrPanelLineEdit::Oct, SignalNumber::of_whole(8), "10"},
        {VyrPanelLineEdit::Dec, SignalNumber::of_whole(-12), "-12"},
        {VyrPanelLineEdit::Hex, SignalNumber::of_whole(-31), "-1f"},
        // Past 2^53 and past 64 bits every digit stays.
        {VyrPanelLineEdit::Dec, SignalNumber::of_whole(9007199254740993), "9007199254740993"},
        {VyrPanelLineEdit::Dec, SignalNumber::of_whole(3006477106), "3006477106"},
        {VyrPanelLineEdit::Hex, SignalNumber::of_whole(two_to_the_64), "10000000000000000"},
        {VyrPanelLineEdit::Oct, SignalNumber::of_whole(two_to_the_64 - 1), "1777777777777777777777"},
        {VyrPanelLineEdit::Dec, SignalNumber::of_decimal(466025, 2), "4660.25"},
        {VyrPanelLineEdit::Dec, SignalNumber::of_double(3.14159265), "3.14159265"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        edit.setProperty("mode", int(c.mode));
        edit.display_number(c.shown);
        EXPECT_EQ(edit.text(), c.text);
        SignalNumber read;
        ASSERT_TRUE(edit.read_number(read));
        // Compared as text, not as a double: 9007199254740993 is 2^53 + 1, which a double cannot
        // hold, so a lost last digit would go unnoticed.
        EXPECT_EQ(read.text(), c.shown.text());
    }
    // Texts that must not read as a number: no digits at all, a digit outside the base, a fraction
    // in hexadecimal, and trailing letters, since 12abc is not cut down to 12. Qt's own conversion
    // accepts nan, so that one needs refusing separately.
    const struct
    {
        VyrPanelLineEdit::Mode mode;
        const char *text;
    } refused[] = {{VyrPanelLineEdit::Hex, "zz"}, {VyrPanelLineEdit::Hex, ""},   {VyrPanelLineEdit::Hex, "-"},
                   {VyrPanelLineEdit::Bin, "102"}, {VyrPanelLineEdit::Oct, "8"},  {VyrPanelLineEdit::Hex, "1.5"},
                   {VyrPanelLineEdit::Dec, "abc"}, {VyrPanelLineEdit::Dec, "12abc"}, {VyrPanelLineEdit::Dec, "nan"}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.text);
        edit.setProperty("mode", int(c.mode));
        edit.setText(QString::fromLatin1(c.text));
        SignalNumber read;
        EXPECT_FALSE(edit.read_number(read));
    }
    // The digits limit what is typed; a longer number is shown whole.
    edit.set_mode(VyrPanelLineEdit::Dec);
    edit.setProperty("numDigits", 3);
    // QLineEdit cuts text to its maximum length, so the limit of 3 has to give way for this longer
    // number. Showing 7 afterwards must bring the limit back.
    edit.display_number(SignalNumber::of_double(3.14159265));
    EXPECT_EQ(edit.text(), "3.14159265");
    edit.display_number(SignalNumber::of_whole(7));
    EXPECT_EQ(edit.maxLength(), 3);
    // The digits limit the field from the first value shown, its mode never set.
    VyrPanelLineEdit fresh;
    fresh.setProperty("numDigits", 4);
    fresh.display_number(SignalNumber::of_whole(7));
    EXPECT_EQ(fresh.maxLength(), 4);
}

TEST(PanelItemKinds, ComboBoxTextReplacesEntriesOrSelects)
{
    QWidget panel;
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("ComboBox")->create_item(&panel));
    QWidget *box = item->widget();
    // Through the property system, as the value store writes it.
    ASSERT_TRUE(panel_properties::write(box, "currentText", QStringLiteral("_@A|B")));
    // The prefix _@ makes the text a list: the old entries are replaced by the parts between the
    // bars.
    EXPECT_EQ(box->property("items").toStringList(), (QStringList{"A", "B"}));
    // Without the prefix the text selects the entry that equals it. C, written next, matches none
    // and leaves the selection on B.
    ASSERT_TRUE(panel_properties::write(box, "currentText", QStringLiteral("B")));
    EXPECT_EQ(static_cast<QComboBox *>(box)->currentIndex(), 1);
    panel_properties::write(box, "currentText", QStringLiteral("C"));
    EXPECT_EQ(static_cast<QComboBox *>(box)->currentIndex(), 1);
    panel_properties::write(box, "currentText", QStringLiteral("_@|x|"));
    // Empty parts count as entries, so a bar at either end adds an empty one.
    EXPECT_EQ(box->property("items").toStringList(), (QStringList{"", "x", ""}));
}

TEST(PanelItemKinds, TextBrowserKeepsTextAndFollowsTheEndAnchor)
{
    QWidget panel;
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("TextBrowser")->create_item(&panel));
    auto *browser = static_cast<VyrPanelTextBrowser *>(item->widget());
    // Low enough that the hundred lines below do not fit; otherwise there would be nothing to
    // scroll.
    browser->resize(200, 80);
    panel.show();
    QString lines;
    for (int i = 0; i < 100; ++i)
        lines += QStringLiteral("line %1<br>").arg(i);
    panel_properties::write(browser, "text", lines);
    // What is read back is the markup as it was written, not the document Qt builds from it.
    EXPECT_EQ(panel_properties::read(browser, "text").toString(), lines);
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
    panel_properties::write(browser, "text", lines + "<a name=\"END\"></a>");
    // Guards the next check, which would also hold with a scroll range of zero.
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    EXPECT_EQ(browser->verticalScrollBar()->value(), browser->verticalScrollBar()->maximum());
}

SignalValue int_value(int32_t v)
{
    SignalValue value;
    value.set_int(v);
    return value;
}

TEST(PanelItemKinds, LcdNumberLimitsAndTimeOut)
{
    QWidget panel;
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("LCD Number")->create_item(&panel));
    auto *lcd = static_cast<QtLCDNumber *>(item->widget());
    // Borrowed from the item, which owns its bindings; valid only as long as the item lives.
    PanelSignalBinding *binding = item->bindings()[0].get();
    // Values are held to what the digits can show. A decimal keeps one place for the sign even
    // when positive, so 3 digits end at 99 and -99, but a single digit still reaches 9.
    // Hexadecimal and binary use all their places: 2 digits give 255, 4 give 15.
    const struct
    {
        QtLCDNumber::Mode mode;
        int digits;
        int32_t value;
        int32_t shown;
    } cases[] = {{QtLCDNumber::Dec, 3, 1000, 99},  {QtLCDNumber::Dec, 3, -1000, -99}, {QtLCDNumber::Hex, 2, 1000, 255},
                 {QtLCDNumber::Dec, 1, 50, 9},     {QtLCDNumber::Bin, 4, 100, 15},    {QtLCDNumber::Dec, 6, 1234, 1234}};
    for (const auto &c : cases) {
        lcd->setMode(c.mode);
        lcd->setNumDigits(c.digits);
        binding->value_changed(int_value(c.value));
        // The display is updated with the value's own arrival time, so no waiting time has passed.
        item->update_display(binding->values().time);
        EXPECT_EQ(lcd->intValue(), c.shown) << c.value << " in " << c.digits << " digits";
    }
    lcd->setMode(QtLCDNumber::Dec);
    lcd->setNumDigits(6);
    lcd->setTimeout(500);
    lcd->setTimeoutEnabled(true);
    binding->value_changed(int_value(42));
    const TimeValue arrived = binding->values().time;
    item->update_display(arrived);
    // The arrival time plus ms, with whole seconds carried over: 999700 microseconds plus 500 ms
    // becomes one second more and 499700.
    auto after = [&](uint32_t ms) {
        TimeValue t = arrived;
        t.microseconds += ms * 1000;
        t.seconds += t.microseconds / 1000000;
        t.microseconds %= 1000000;
        return t;
    };
    // The limit itself still counts as in time: at 500 ms the value stays, at 501 it is replaced
    // by dashes.
    item->update_display(after(500));
    EXPECT_EQ(lcd->intValue(), 42);
    item->update_display(after(501));
    EXPECT_EQ(lcd->digitString().trimmed(), "---");
    // With a valid default the display falls back to it after the time-out instead of showing
    // dashes.
    binding->default_value_valid = true;
    binding->default_value = 7.0;
    binding->value_changed(int_value(1));
    item->update_display(binding->values().time);
    // after() counts from the first value's arrival, not from this later one. The 1600 ms leave
    // room for that: the 500 ms are over as long as the second value came less than 1100 ms after
    // the first.
    item->update_display(after(1600));
    EXPECT_DOUBLE_EQ(lcd->value(), 7.0);
}

TEST(PanelItemKinds, LedMeterScalesAndEmptyRangeIsTenEitherSide)
{
    QWidget panel;
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("LED Meter")->create_item(&panel));
    auto *meter = static_cast<QLedMeter *>(item->widget());
    EXPECT_EQ(meter->max_value(), 100);
    // A new meter is fully lit, which the colour test below relies on.
    EXPECT_EQ(meter->value(), 100);
    PanelSignalBinding *binding = item->bindings()[0].get();
    // Without a signal the meter scales on -10..10.
    binding->default_value_valid = true;
    // On a scale of -10 to 10 zero lies in the middle: (0 + 10) / 20 of 100 is 50.
    binding->default_value = 0.0;
    item->reset_display();
    EXPECT_EQ(meter->value(), 50);
}

// Fully lit, the meter's LEDs are green for the first half, then yellow,
// then red for the last fifth.
TEST(PanelItemKinds, LedMeterLightsGreenThenYellowThenRed)
{
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("LED Meter")->create_item(nullptr));
    QWidget *meter = item->widget();
    // The sampled columns belong to this width: yellow begins at 100 and red at 160, so 50, 130
    // and 185 fall well inside their colours. The colours must match exactly, so a column on a gap
    // between LEDs would fail.
    meter->resize(200, 16);
    QImage image(meter->size(), QImage::Format_RGB32);
    meter->render(&image);
    const int y = image.height() / 2;
    EXPECT_EQ(image.pixelColor(50, y), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(130, y), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(185, y), QColor(Qt::red));
}

TEST(PanelItemKinds, RadioGroupsAreKeptApartPerInterface)
{
    // A group is found by interface and signal name together, so the same signal on two interfaces
    // gives two groups, while asking again with the same pair returns the existing one.
    RadioButtonGroup *can1 = RadioButtonGroup::find_or_create("CAN1", "motohawk.ExampleMessage.Enable");
    RadioButtonGroup *can2 = RadioButtonGroup::find_or_create("CAN2", "motohawk.ExampleMessage.Enable");
    EXPECT_NE(can1, can2);
    EXPECT_EQ(RadioButtonGroup::find_or_create("CAN1", "motohawk.ExampleMessage.Enable"), can1);
}

TEST(PanelItemKinds, HexEditCopiesAtMostItsPage)
{
    QWidget panel;
    std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find("Hex Editor")->create_item(&panel));
    auto *hex = static_cast<VyrPanelItemHexEdit *>(item.get());
    // The view shows 32 lines of 16 bytes.
    auto *view = static_cast<QHexEdit *>(item->widget());
    // Row 31 starts at byte 31 * 16 = 496, which is 1f0 in hexadecimal. Row 32 would start at 512,
    // past what the view shows, though the page itself is larger.
    EXPECT_TRUE(view->row_text(31).startsWith("000001f0")) << view->row_text(31).toStdString();
    EXPECT_TRUE(view->row_text(32).isEmpty());
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    hex->set_property_value_data(3, six, sizeof six);
    EXPECT_EQ(hex->page()->data()[0], 0) << "the page takes the bytes on the GUI thread, at the sync";
    item->sync_signals();
    // Seven bytes are compared to see that the one after the six written is still zero. The length
    // is given because the text contains that zero.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(hex->page()->data()), 7), QByteArray("\1\2\3\4\5\6\0", 7));
    // More than the page: the rest is dropped, nothing is written past it (the
    // address sanitizer would see it).
    std::vector<uint8_t> many(5000, 0xab);
    // Of the 5000 bytes the first 2048 are kept, so the last valid index is 2047.
    hex->set_property_value_data(3, many.data(), uint32_t(many.size()));
    item->sync_signals();
    EXPECT_EQ(hex->page()->length(), 2048u);
    EXPECT_EQ(hex->page()->data()[2047], 0xab);
    // Other keys leave the page as it is.
    const uint8_t one = 0x11;
    // Sent through the same sync as a real write, so an unchanged first byte shows that the key
    // was ignored and not merely waiting.
    hex->set_property_value_data(4, &one, 1);
    item->sync_signals();
    EXPECT_EQ(hex->page()->data()[0], 0xab);
    hex->set_property_value_data(3, &one, 1);
    item->sync_signals();
    EXPECT_EQ(hex->page()->data()[0], 0x11) << "a single byte";
}

} // namespace
