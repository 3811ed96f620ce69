// The panel item base: its typed value store with every setter on every kind,
// the getters and the copies to and from real widgets, the widget property
// names of panel files, item ids and the item directory, and the store under
// a script thread that sets values while the GUI thread copies them.
#include "widgets/gauges/qttacho.h"
#include "widgets/lcd/qtlcdnumber.h"
#include "windows/panel/panel_widget_properties.h"
#include "windows/panel/vyr_panel_item.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// An item whose widget the test gives.
class TestItem : public VyrPanelItem
{
public:
    explicit TestItem(QWidget *widget) { set_widget(widget); }
};

// These keys are looked up in the store, not used as positions: other tests give a lone entry key
// 0 and use 99 as a key that no entry has.
enum Key : int32_t { IntKey = 1, DoubleKey = 2, TextKey = 3, DataKey = 4 };
// For text this includes the terminator, so 16 bytes hold 15 characters; data has no terminator
// and fills all 16.
constexpr uint32_t capacity = 16;

// One entry of each kind, mirrored into properties of a line edit.
struct StoreFixture
{
    // Must stay declared before item: members are initialised in declaration order, and item's
    // initialiser reads this pointer.
    QLineEdit *edit = new QLineEdit;
    TestItem item{edit};
    StoreFixture()
    {
        // QLineEdit has a property of its own for "text"; the other three names become dynamic
        // properties on it.
        item.add_property_value(PanelItemValue::Integer, IntKey, "int_value", capacity);
        item.add_property_value(PanelItemValue::Double, DoubleKey, "double_value", capacity);
        item.add_property_value(PanelItemValue::String, TextKey, "text", capacity);
        item.add_property_value(PanelItemValue::Data, DataKey, "bytes", capacity);
    }
    // Repeats the names given to add_property_value in the constructor, so both must change
    // together. A key other than the first three falls through to "bytes".
    static const char *property_of(int32_t key)
    {
        return key == IntKey ? "int_value" : key == DoubleKey ? "double_value" : key == TextKey ? "text" : "bytes";
    }
    // Whether the entry was marked changed: sync_signals overwrites a marker
    // in the widget property only then.
    bool take_changed(int32_t key)
    {
        const QVariant marker = QStringLiteral("unchanged-marker");
        // For TextKey this replaces the text shown in the line edit. The case table still expects
        // the set value from the getters afterwards, so the marker must not flow back into the
        // store.
        edit->setProperty(property_of(key), marker);
        // The sync also clears the changed marks, so a second call without a new set in between
        // reports false.
        item.sync_signals();
        return edit->property(property_of(key)) != marker;
    }
    std::string text(int32_t key)
    {
        // Larger than the 16 bytes of an entry, so any cut seen in a result was made when the
        // value was stored, not while it was copied out.
        char buffer[64];
        const uint32_t length = item.get_property_value_string(key, buffer, sizeof buffer);
        // The getter's result leaves out the terminator. A data entry can be read this way too, as
        // long as its bytes hold no zero, where strlen would stop early.
        EXPECT_EQ(length, std::strlen(buffer));
        return buffer;
    }
};

struct SetterCase
{
    const char *what;
    int32_t key;
    std::function<void(VyrPanelItem &, int32_t)> before; // changed marks are cleared after it
    std::function<void(VyrPanelItem &, int32_t)> set;
    bool changed;
    // The getters for int, double and text run in every case, also on entries of another kind. A
    // setter fills the entry's own form only, so an Integer entry set to 2.75 reads 2 as int, 0.0
    // as double and "" as text.
    int32_t int_value;
    double double_value; // NaN: NaN expected
    const char *text;
};

TEST(PanelItemValueStore, EverySetterOnEveryKind)
{
    const auto none = [](VyrPanelItem &, int32_t) {};
    // These factories bind the value now and take the item and key later, so a table row names its
    // key once for both before and set.
    const auto set_int = [](int32_t v) { return [v](VyrPanelItem &i, int32_t k) { i.set_property_value_int(k, v); }; };
    const auto set_double = [](double v) {
        return [v](VyrPanelItem &i, int32_t k) { i.set_property_value_double(k, v); };
    };
    // Captures the pointer, not the characters, which is enough for the string literals in the
    // table.
    const auto set_text = [](const char *v) {
        return [v](VyrPanelItem &i, int32_t k) { i.set_property_value_string(k, v); };
    };
    // Captures the vector by value, because the braced list in a table row is gone by the time the
    // setter runs.
    const auto set_data = [](std::vector<uint8_t> v) {
        return [v](VyrPanelItem &i, int32_t k) { i.set_property_value_data(k, v.data(), uint32_t(v.size())); };
    };
    const double nan = std::nan("");
    // An integer entry compares before it drops the fraction: 2.75 on a stored 2 is a change
    // although 2 is stored again, while 2.0 is none. NaN becomes 0, and 1e300 stops at INT_MAX.
    // "1Ah" gives 1 * 16 + 10 = 26, "101b" gives 4 + 1 = 5. Text compares after the cut:
    // "ABCDEFGHIJKLMNOXY" loses its last two characters and equals the stored 15. NaN never equals
    // itself, so setting it again is a change, and data counts as changed even with equal bytes.
    const SetterCase cases[] = {
        {"int: 2.75 on 0", IntKey, none, set_double(2.75), true, 2, 0.0, ""},
        {"int: 2.75 on 2 differs from 2", IntKey, set_int(2), set_double(2.75), true, 2, 0.0, ""},
        {"int: 2.0 on 2", IntKey, set_int(2), set_double(2.0), false, 2, 0.0, ""},
        {"int: NaN", IntKey, set_int(5), set_double(nan), true, 0, 0.0, ""},
        {"int: 1e300 held to the range", IntKey, none, set_double(1e300), true, INT_MAX, 0.0, ""},
        {"int: -1e300", IntKey, none, set_double(-1e300), true, INT_MIN, 0.0, ""},
        {"int: 1Ah is hexadecimal", IntKey, none, set_text("1Ah"), true, 26, 0.0, ""},
        {"int: 101b is binary", IntKey, none, set_text("101b"), true, 5, 0.0, ""},
        {"int: same int", IntKey, set_int(7), set_int(7), false, 7, 0.0, ""},
        {"int: data ignored", IntKey, none, set_data({1, 2}), false, 0, 0.0, ""},
        {"double: int", DoubleKey, none, set_int(3), true, 0, 3.0, ""},
        {"double: text in the C locale", DoubleKey, none, set_text("2.5"), true, 0, 2.5, ""},
        {"double: same", DoubleKey, set_double(1.25), set_double(1.25), false, 0, 1.25, ""},
        {"double: same as text", DoubleKey, set_double(1.25), set_text("1.25"), false, 0, 1.25, ""},
        {"double: NaN again is a change", DoubleKey, set_double(nan), set_double(nan), true, 0, nan, ""},
        {"double: 1e300", DoubleKey, none, set_double(1e300), true, 0, 1e300, ""},
        {"text: 7", TextKey, none, set_int(7), true, 0, 0.0, "7"},
        {"text: 7 on 7", TextKey, set_text("7"), set_int(7), false, 0, 0.0, "7"},
        {"text: 1.5", TextKey, none, set_double(1.5), true, 0, 0.0, "1.500000"},
        {"text: NaN", TextKey, none, set_double(nan), true, 0, 0.0, "nan"},
        {"text: 1e300 cut to the capacity", TextKey, none, set_double(1e300), true, 0, 0.0,
         "100000000000000"},
        {"text: exactly the capacity keeps its terminator", TextKey, none, set_text("ABCDEFGHIJKLMNOP"), true, 0,
         0.0, "ABCDEFGHIJKLMNO"},
        {"text: the same cut text again", TextKey, set_text("ABCDEFGHIJKLMNOP"),
         set_text("ABCDEFGHIJKLMNOXY"), false, 0, 0.0, "ABCDEFGHIJKLMNO"},
        {"text: data ignored", TextKey, set_text("x"), set_data({'y', 0}), false, 0, 0.0, "x"},
        {"data: int ignored", DataKey, none, set_int(7), false, 0, 0.0, ""},
        {"data: same bytes still a change", DataKey, set_data({1, 2}), set_data({1, 2}), true, 0, 0.0,
         "\x01\x02"},
    };
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new store for each case, so no value or changed mark carries over from the row before.
        StoreFixture store;
        c.before(store.item, c.key);
        // Uses up the mark left by before; otherwise a case that expects no change would see that
        // earlier one.
        store.item.sync_signals();
        c.set(store.item, c.key);
        // This syncs the store first, so the getters below also show that copying to the widget
        // leaves the stored value alone.
        EXPECT_EQ(store.take_changed(c.key), c.changed);
        EXPECT_EQ(store.item.get_property_value_int(c.key), c.int_value);
        // EXPECT_EQ would fail on an expected NaN, which is unequal even to itself.
        if (std::isnan(c.double_value))
            EXPECT_TRUE(std::isnan(store.item.get_property_value_double(c.key)));
        else
            EXPECT_EQ(store.item.get_property_value_double(c.key), c.double_value);
        EXPECT_EQ(store.text(c.key), c.text);
    }
}

TEST(PanelItemValueStore, DataIsCutToTheCapacityAndSyncedAsBytes)
{
    StoreFixture store;
    // Two bytes more than the capacity, all different, so a shifted copy or a cut at the wrong end
    // would show.
    const uint8_t eighteen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    store.item.set_property_value_data(DataKey, eighteen, sizeof eighteen);
    uint8_t out[32] = {};
    // The result is the number of bytes copied, the smaller of stored size and buffer size: 16
    // into 32 bytes here, 3 into a buffer of 3 below.
    EXPECT_EQ(store.item.get_property_value_data(DataKey, out, sizeof out), capacity);
    EXPECT_EQ(std::vector<uint8_t>(out, out + capacity), std::vector<uint8_t>(eighteen, eighteen + capacity));
    EXPECT_EQ(store.item.get_property_value_data(DataKey, out, 3), 3u);
    store.item.sync_signals();
    EXPECT_EQ(store.edit->property("bytes").toByteArray(), QByteArray(reinterpret_cast<const char *>(eighteen), int(capacity)));
}

TEST(PanelItemValueStore, GettersOfAbsentKeysAndShortBuffers)
{
    StoreFixture store;
    // Four characters and the terminator fill the array, and the text makes it visible whether a
    // getter wrote to it.
    char buffer[5] = "full";
    EXPECT_EQ(store.item.get_property_value_int(99), 0);
    EXPECT_EQ(store.item.get_property_value_double(99), 0.0);
    // An absent key yields length 0 but still terminates the buffer, so a caller doesn't read its
    // old contents.
    EXPECT_EQ(store.item.get_property_value_string(99, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(store.item.get_property_value_data(99, buffer, sizeof buffer), 0u);
    // Filled again because the lookup of the absent key emptied it.
    std::strcpy(buffer, "full");
    store.item.set_property_value_string(TextKey, "abc");
    // With size 0 there is no room even for a terminator, so the buffer has to stay untouched
    // although the entry holds "abc".
    EXPECT_EQ(store.item.get_property_value_string(TextKey, buffer, 0), 0u);
    EXPECT_STREQ(buffer, "full") << "a buffer of size 0 was written";

    QLineEdit *edit = new QLineEdit;
    TestItem item(edit);
    item.add_property_value(PanelItemValue::String, 0, "text", 128);
    item.set_property_value_string(0, "hello world");
    // The five bytes take four characters and the terminator, and the result counts what was
    // copied, not the 11 characters stored.
    EXPECT_EQ(item.get_property_value_string(0, buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "hell");

    // A later entry of the same key hides the earlier one.
    item.add_property_value(PanelItemValue::Integer, 0, "maxLength", 0);
    // Both setter and getters now reach the Integer entry. It was added with capacity 0 and so has
    // no text form, which is why the string getter returns 0 instead of "hello world".
    item.set_property_value_int(0, 12);
    EXPECT_EQ(item.get_property_value_int(0), 12);
    EXPECT_EQ(item.get_property_value_string(0, buffer, sizeof buffer), 0u) << "no buffer";
}

// Entries of one byte: a text holds only its terminator, data its one byte.
TEST(PanelItemValueStore, OneByteEntries)
{
    // The starting text makes the sync visible: an empty line edit afterwards can only mean that
    // the empty text was copied to it.
    QLineEdit *edit = new QLineEdit(QStringLiteral("before"));
    TestItem item(edit);
    item.add_property_value(PanelItemValue::String, TextKey, "text", 1);
    item.add_property_value(PanelItemValue::Data, DataKey, "bytes", 1);
    // Nothing of "xyz" fits beside the terminator, yet the entry must count as changed, or the
    // sync would skip it and leave "before" in place.
    item.set_property_value_string(TextKey, "xyz");
    item.sync_signals();
    EXPECT_EQ(edit->text(), QString()) << "the text cut to nothing was not stored";
    const uint8_t two[] = {0x5A, 0x6B};
    item.set_property_value_data(DataKey, two, sizeof two);
    uint8_t out[4] = {};
    EXPECT_EQ(item.get_property_value_data(DataKey, out, sizeof out), 1u);
    EXPECT_EQ(out[0], 0x5A);
}

TEST(PanelItemValueStore, ValuesComeFromAndGoToRealWidgets)
{
    QSpinBox *spin = new QSpinBox;
    spin->setRange(-1000, 1000);
    TestItem spin_item(spin);
    // The capacity matters for a number too: it is the room for the text form that a load makes,
    // such as "-42".
    spin_item.add_property_value(PanelItemValue::Integer, 0, "value", 16);
    QDoubleSpinBox *level = new QDoubleSpinBox;
    level->setRange(-100.0, 100.0);
    TestItem level_item(level);
    level_item.add_property_value(PanelItemValue::Double, 0, "value", 16);
    QLineEdit *edit = new QLineEdit;
    TestItem edit_item(edit);
    edit_item.add_property_value(PanelItemValue::String, 0, "text", 16);
    char text[32];

    spin->setValue(-42);
    // Unlike a setter, a load fills the int, double and text forms together, so each getter
    // answers whatever the entry's kind.
    spin_item.load_property_values();
    EXPECT_EQ(spin_item.get_property_value_int(0), -42);
    EXPECT_EQ(spin_item.get_property_value_double(0), -42.0);
    spin_item.get_property_value_string(0, text, sizeof text);
    EXPECT_STREQ(text, "-42");

    level->setValue(2.5);
    level_item.load_property_values();
    // The int form of 2.5 drops the fraction.
    EXPECT_EQ(level_item.get_property_value_int(0), 2);
    EXPECT_EQ(level_item.get_property_value_double(0), 2.5);
    level_item.get_property_value_string(0, text, sizeof text);
    EXPECT_STREQ(text, "2.500000");
    // The integer form stays that of the last load until the widget is read again.
    level_item.set_property_value_double(0, 9.75);
    EXPECT_EQ(level_item.get_property_value_int(0), 2);
    level_item.sync_signals();
    EXPECT_EQ(level->value(), 9.75);

    // Typed as key events, the way a user would change the widget, so the load must pick up a
    // value that did not come through the store.
    QTest::keyClicks(edit, "3.25 V");
    edit_item.load_property_values();
    // The number forms of a text come from its leading number: "3.25 V" gives 3 and 3.25, and the
    // unit is ignored.
    EXPECT_EQ(edit_item.get_property_value_int(0), 3);
    EXPECT_EQ(edit_item.get_property_value_double(0), 3.25);
    edit_item.get_property_value_string(0, text, sizeof text);
    EXPECT_STREQ(text, "3.25 V");
    edit_item.set_property_value_string(0, "from script");
    edit_item.sync_signals();
    EXPECT_EQ(edit->text(), "from script");
    spin_item.set_property_value_int(0, 17);
    spin_item.sync_signals();
    EXPECT_EQ(spin->value(), 17);
}

// Numbers a property cannot take: a fraction or a number beyond an integer
// or enum property's range, a double that is not finite, a tacho angle off
// its dial (0 to 360 degrees); the ends of each range are taken.
TEST(PanelWidgetProperties, NumbersOutsideWhatThePropertyHoldsDoNotFit)
{
    QtTacho tacho;
    QtLCDNumber lcd;
    const double nan = std::nan(""), inf = HUGE_VAL;
    // The value is a QVariant, so rows can pass an int, a double or a text; a text is judged by
    // its number, hence "7" fits numDigits and "1e300" does not fit arcSize. 2147483648.0 is
    // INT_MAX + 1, the first whole number too large. INT_MIN passes for numDigits because the
    // check is on the integer range, not on what makes a sensible display. A string property takes
    // 1.5, fraction and all.
    const struct
    {
        QWidget *widget;
        const char *property;
        QVariant value;
        bool fits;
    } cases[] = {
        {&tacho, "arcStart", 0.0, true},
        {&tacho, "arcStart", 360.0, true},
        {&tacho, "arcStart", -0.01, false},
        {&tacho, "arcStart", 360.01, false},
        {&tacho, "arcSize", 360, true},
        {&tacho, "arcSize", 361, false},
        {&tacho, "arcSize", nan, false},
        {&tacho, "arcSize", QStringLiteral("1e300"), false},
        {&tacho, "pictureHScale", -1e300, true},
        {&tacho, "pictureHScale", inf, false},
        {&tacho, "pictureVScale", -inf, false},
        {&tacho, "pictureVScale", nan, false},
        {&tacho, "pixmapHAlign", 5.0, true},
        {&tacho, "pixmapHAlign", 4.5, false},
        {&lcd, "numDigits", double(INT_MAX), true},
        {&lcd, "numDigits", double(INT_MIN), true},
        {&lcd, "numDigits", 2147483648.0, false},
        {&lcd, "numDigits", 2.5, false},
        {&lcd, "numDigits", QStringLiteral("7"), true},
        {&lcd, "mode", 2.0, true},
        {&lcd, "mode", 1.5, false},
        {&lcd, "mode", nan, false},
        {&lcd, "mode", 1e300, false},
        {&lcd, "text", 1.5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.value.toString().toStdString());
        EXPECT_EQ(panel_properties::value_fits(c.widget, c.property, c.value), c.fits);
    }
}

TEST(PanelWidgetProperties, NamesOfPanelFilesMapToQt5)
{
    QLineEdit edit;
    EXPECT_TRUE(panel_properties::write(&edit, "name", QStringLiteral("Speed")));
    EXPECT_EQ(edit.objectName(), "Speed");
    EXPECT_EQ(panel_properties::read(&edit, "name").toString(), "Speed");
    // The type named is the one used in panel files, "cstring", although objectName itself is a
    // QString.
    EXPECT_EQ(panel_properties::stored_type_name(&edit, "name"), "cstring");

    // Checked before the colour is written, so the true "ownPalette" below is known to come from
    // that write.
    EXPECT_FALSE(edit.testAttribute(Qt::WA_SetPalette));
    EXPECT_TRUE(panel_properties::write(&edit, "paletteForegroundColor", QColor(Qt::red)));
    // One colour name covers two palette roles: labels draw with WindowText, while a line edit
    // draws its content with Text.
    EXPECT_EQ(edit.palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(panel_properties::read(&edit, "paletteForegroundColor").value<QColor>(), QColor(Qt::red));
    EXPECT_TRUE(panel_properties::read(&edit, "ownPalette").toBool());
    EXPECT_FALSE(panel_properties::read(&edit, "ownFont").toBool());
    EXPECT_FALSE(panel_properties::write(&edit, "paletteForegroundColor", QStringLiteral("no colour")));
    // A file's "ownPalette" and "ownFont" set the widget's attributes.
    EXPECT_TRUE(panel_properties::write(&edit, "ownPalette", false));
    EXPECT_FALSE(edit.testAttribute(Qt::WA_SetPalette));
    EXPECT_TRUE(panel_properties::write(&edit, "ownFont", true));
    EXPECT_TRUE(edit.testAttribute(Qt::WA_SetFont));
    EXPECT_TRUE(panel_properties::read(&edit, "ownFont").toBool());
    // QObject::setProperty turns an unknown name into a dynamic property, so a name passed on
    // unmapped would be listed here. This has to run before "unit" is set below.
    EXPECT_TRUE(edit.dynamicPropertyNames().isEmpty()) << "a mapped name became a property of its own";
    // A value that does not fit is refused and leaves the widget as it was.
    QtLCDNumber lcd;
    const int digits = lcd.numDigits();
    EXPECT_FALSE(panel_properties::write(&lcd, "numDigits", 2.5));
    EXPECT_EQ(lcd.numDigits(), digits);
    // A file's cstring is UTF-8 for a string property, an enum's name for an enum.
    EXPECT_TRUE(panel_properties::write(&edit, "text", QByteArray("Gr\xC3\xBC\xC3\x9F")));
    // The six bytes decode to four characters; read as Latin-1 they would give six.
    EXPECT_EQ(edit.text(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"));
    EXPECT_TRUE(panel_properties::write(&edit, "echoMode", QByteArray("Password")));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);

    // "ownPalette" and "paletteForegroundColor" have a type although QLineEdit has no such Qt
    // properties, a flags property such as alignment is a "set", and an unknown name gives an
    // empty type.
    const std::pair<const char *, const char *> types[] = {
        {"text", "string"},       {"maxLength", "number"}, {"readOnly", "bool"}, {"font", "font"},
        {"geometry", "rect"},     {"alignment", "set"},    {"echoMode", "enum"}, {"ownPalette", "bool"},
        {"paletteForegroundColor", "color"},               {"minimumSize", "size"}, {"noSuchProperty", ""}};
    for (const auto &[name, type] : types)
        EXPECT_EQ(panel_properties::stored_type_name(&edit, name), type) << name;
    EXPECT_TRUE(panel_properties::has(&edit, "text"));
    EXPECT_TRUE(panel_properties::has(&edit, "objectName")) << "Qt's first property";
    EXPECT_FALSE(panel_properties::has(&edit, "unit"));
    // An empty QString is still a valid QVariant, so the property exists from here on; an invalid
    // QVariant would remove it.
    edit.setProperty("unit", QString());
    EXPECT_TRUE(panel_properties::has(&edit, "unit"));
}

TEST(PanelItemDirectory, IdsCountUpAndTheDirectoryKeepsTheFirstOfAName)
{
    // On the heap so that the test can destroy it before second and watch the directory.
    auto first = std::make_unique<TestItem>(new QLineEdit);
    TestItem second(new QLineEdit);
    // Holds only while no other item is constructed between these two.
    EXPECT_EQ(second.id(), first->id() + 1);
    first->widget()->setObjectName("Gauge");
    second.widget()->setObjectName("Gauge");
    // The names are set before this, and the order decides who holds "Gauge": the item registered
    // first.
    first->register_item();
    second.register_item();
    EXPECT_EQ(VyrPanelItem::find_item_by_id(first->id()), first.get());
    EXPECT_EQ(VyrPanelItem::find_item_by_id(second.id()), &second);
    EXPECT_EQ(VyrPanelItem::find_id_by_name("Gauge"), int32_t(first->id()));
    // Names are case-sensitive, and -1 means not found, which is why the ids are compared as
    // int32_t.
    EXPECT_EQ(VyrPanelItem::find_id_by_name("gauge"), -1);
    second.unregister_item(); // not the holder of the name: the name stays
    EXPECT_EQ(VyrPanelItem::find_id_by_name("Gauge"), int32_t(first->id()));
    EXPECT_EQ(VyrPanelItem::find_item_by_id(second.id()), nullptr);
    second.register_item(); // the next measurement registers it again
    EXPECT_EQ(VyrPanelItem::find_item_by_id(second.id()), &second);
    // Leaves first as the only registered item called "Gauge", so the name must be gone once it is
    // deleted.
    second.unregister_item();
    // Saved now because the item can no longer be asked after the reset.
    const uint32_t first_id = first->id();
    first.reset(); // a deleted item leaves the directory
    EXPECT_EQ(VyrPanelItem::find_item_by_id(first_id), nullptr);
    EXPECT_EQ(VyrPanelItem::find_id_by_name("Gauge"), -1);
}

// A script thread sets values every microsecond while the GUI thread copies
// them into the widget: every text shown is one that was set, whole, and the
// last one shows at the end.
TEST(PanelItemValueStore, ScriptThreadAndGuiThreadShareTheStore)
{
    QLineEdit *edit = new QLineEdit;
    TestItem item(edit);
    item.add_property_value(PanelItemValue::String, 0, "text", 32);
    item.add_property_value(PanelItemValue::Double, 1, "level", 0);
    std::atomic<bool> done{false};
    // Different letters and lengths, so a mix of two texts or a wrong length matches none of them.
    const char *texts[] = {"AAAAAAAAAAAAAAAAAAAA", "BBBBB", "CCCCCCCCCCCCC"};
    // The thread touches the item but not the line edit, since widgets belong to the GUI thread.
    // Its captures are references to locals, which stay alive because the test joins it before
    // returning.
    std::thread script([&] {
        for (int n = 0; n < 20000; ++n) {
            // Neighbouring rounds use different texts, so each call is a real change for the GUI
            // thread to copy.
            item.set_property_value_string(0, texts[n % 3]);
            item.set_property_value_double(1, n);
            std::this_thread::sleep_for(std::chrono::microseconds(1));
        }
        item.set_property_value_string(0, "last");
        item.set_property_value_double(1, -1.0);
        // Set after the final values, so a loop that sees it knows they are in the store.
        done = true;
    });
    int torn = 0;
    while (!done) {
        item.sync_signals();
        const QString shown = edit->text();
        // Empty is allowed because the first syncs may run before the script has set anything.
        if (!shown.isEmpty() && shown != texts[0] && shown != texts[1] && shown != texts[2] && shown != "last")
            ++torn;
    }
    script.join();
    // The loop can end after a sync that ran just before the final values were set, so one more is
    // needed after the join.
    item.sync_signals();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(edit->text(), "last");
    // The rounds count from 0 to 19999, so -1.0 can only be the final value.
    EXPECT_EQ(edit->property("level").toDouble(), -1.0);
}

} // namespace
