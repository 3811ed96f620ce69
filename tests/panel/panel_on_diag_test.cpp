// The controls of a panel bound to a U32 (a U16, an I32) characteristic of the
// real XCP slave: a value past the 32-bit int is written whole, as the scale
// shows it, whichever control sets it, and one past the variable's limits or
// type is held to them with the interface's warning; another master reads the
// bytes back.
#include "tests/common/eventually.h"
#include "tests/interfaces/diag_slave_support.h"
#include "windows/panel/panel_item_kinds.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"

#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <qwt_dial.h>
#include <qwt_slider.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr uint32_t address = 0x80010004;

// Ticks the panel, as its window's timer does, until the condition holds:
// nothing wakes the shell's loop for what the interface's thread does, so it
// runs 20 ms between ticks. The bound (a minute at least) only ends a stalled
// run: a busy machine may hold the interface's thread back for seconds.
bool ticked_until(vyr_test::VyrTestShell &shell, VyrPanel &panel, const std::function<bool()> &condition)
{
    return vyr_test::eventually(
        [&] {
            panel.update_signals();
            return condition();
        },
        vyr_test::patience, [] { vyr_test::for_a_while(20); });
}

struct PositionCase
{
    const char *item_type;
    const char *layout;          // the characteristic's record layout (its type)
    const char *limits;          // the characteristic's limits
    double scale_maximum;        // the binding's own range 0..this; 0: the signal's
    double position;
    std::vector<uint8_t> bytes;  // little-endian, as the slave holds them
    const char *warning;         // said once, or null
};

TEST(PanelOnDiag, ControlsWriteTheirValueWholeHeldToTheLimits)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    const PositionCase cases[] = {
        // 3e9 was written as 2^31 - 1 (FF FF FF 7F).
        {"Horizontal Slider", "U32", "0 4294967295", 0, 3e9, {0x00, 0x5E, 0xD0, 0xB2}, nullptr},
        {"Vertical Slider", "U32", "0 4294967295", 0, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
        // The dial's scale stopped at 2^31 - 1.
        {"Dial", "U32", "0 4294967295", 0, 3000000001.0, {0x01, 0x5E, 0xD0, 0xB2}, nullptr},
        {"Horizontal Slider", "U32", "0 3500000000", 4294967295.0, 4e9, {0x00, 0xC3, 0x9D, 0xD0},
         "lies outside its limits: sent as"},
        {"Dial", "U32", "0 4294967295", 5e9, 4.5e9, {0xFF, 0xFF, 0xFF, 0xFF},
         "lies outside its limits: sent as"},
        // A variable whose values are ints: the whole position, and one past
        // the int that the interface holds to the type.
        {"Horizontal Slider", "U16", "0 65535", 0, 40000.7, {0x40, 0x9C, 0x00, 0x00}, nullptr},
        {"Dial", "U16", "0 4294967295", 5e9, 4e9, {0xFF, 0xFF, 0x00, 0x00},
         "is beyond its raw range: sent as"},
        // The text committed and the box's active value go through the same
        // rule: past the int, whole, held to the limits.
        {"LineEdit", "U32", "0 3500000000", 0, 4e9, {0x00, 0xC3, 0x9D, 0xD0},
         "lies outside its limits: sent as"},
        {"CheckBox", "U32", "0 4294967295", 0, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr},
        // An int variable: a number below the int goes as the number it is
        // (and is held to the limits); a text that is no number ("nan") and
        // a fraction, which no int is, write nothing and say why.
        {"LineEdit", "I32", "-2147483648 -5", 0, NAN, {0x5A, 0x5A, 0x00, 0x00},
         "\"nan\" is not a number: signal 'wide' keeps its value"},
        {"LineEdit", "I32", "-2147483648 2147483647", 0, -3e9, {0x00, 0x00, 0x00, 0x80},
         "lies outside its limits: sent as"},
        {"LineEdit", "U16", "0 2147483648.5", 0, 2147483648.7, {0x5A, 0x5A, 0x00, 0x00},
         "Value 2147483648.7 of signal 'wide' is not a whole number: not written"},
    };
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("u32.a2l");
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(std::string(c.item_type) + " to " + std::to_string(c.position));
        QString a2l = slave_a2l;
        a2l.replace("/end MODULE", QStringLiteral("/begin CHARACTERISTIC wide \"\" VALUE 0x80010004 %1 0 "
                                                  "NO_COMPU_METHOD %2 /end CHARACTERISTIC\n/end MODULE")
                                       .arg(QLatin1String(c.layout), QLatin1String(c.limits)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();
        // Bytes that no case writes.
        ASSERT_TRUE(ecu.written_by_another_master(address, 0, {0x5A, 0x5A, 0x00, 0x00}));
        ecu.make({{"wide", 10, nullptr}}, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });

        VyrPanel panel(nullptr);
        VyrPanelItem *item = panel.insert_new_item(QString::fromLatin1(c.item_type));
        ASSERT_NE(item, nullptr);
        PanelSignalBinding *binding = item->bindings()[0].get();
        binding->set_names(QString::fromStdString(ecu.diag->make_id()), QStringLiteral("wide"));
        if (c.scale_maximum > 0) {
            binding->override_range = true;
            binding->range_minimum = 0;
            binding->range_maximum = c.scale_maximum;
        }
        panel.resize(400, 300);
        panel.show();
        item->widget()->show();
        shell.lines.clear();
        // Started after the interface, the panel scales on the variable's limits.
        ASSERT_EQ(ecu.start(), 0);
        panel.startup();
        // A line edit or a check box shows the ECU's value first and writes
        // only what changes after it, as a user sees it: the control is set
        // once the panel has shown the first value polled (set before, it
        // would be overwritten by it whenever that value came before the
        // panel's first tick).
        EXPECT_TRUE(ticked_until(shell, panel, [&] { return binding->values().has_value; }));
        panel.update_signals();
        if (auto *slider = qobject_cast<QwtSlider *>(item->widget())) {
            slider->setValue(c.position);
        } else if (auto *edit = qobject_cast<QLineEdit *>(item->widget())) {
            edit->setText(QString::number(c.position, 'f', 1));
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (auto *box = qobject_cast<QCheckBox *>(item->widget())) {
            binding->active_value = c.position;
            box->setChecked(true);
        } else {
            auto *dial = static_cast<QwtDial *>(item->widget());
            // The scale runs from 0 to the range's upper end.
            EXPECT_EQ(dial->lowerBound(), 0.0);
            EXPECT_EQ(dial->upperBound(), c.scale_maximum > 0 ? c.scale_maximum : 4294967295.0);
            dial->setValue(c.position);
        }
        // The interface's image of the slave's memory holds what it wrote;
        // another master reads the slave itself once the measurement stops.
        NamedMemoryPage *params = ecu.diag->memory_image()->find_page("params");
        ASSERT_NE(params, nullptr);
        EXPECT_TRUE(ticked_until(shell, panel, [&] {
            std::vector<uint8_t> bytes(4);
            return params->read(address, bytes.data(), 4) == 0 && bytes == c.bytes;
        }));
        if (c.warning) {
            EXPECT_TRUE(shell.wait_until([&] { return shell.count_lines(c.warning) > 0; }));
        }
        panel.stop();
        ecu.stop();
        EXPECT_EQ(shell.count_lines(": sent as "), c.warning && std::strstr(c.warning, ": sent as") ? 1 : 0)
            << shell.all_lines();
        EXPECT_EQ(ecu.bytes_read_by_another_master(address, 0, 4), c.bytes);
    }
}

// A start puts the slider at its default position without writing it: the
// ECU keeps what it holds, also after a measurement in which the slider
// wrote another value.
TEST(PanelOnDiag, AStartWritesNothingUntilTheSliderMoves)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    QString a2l = QString::fromUtf8(slave_file.readAll());
    a2l.replace("/end MODULE", "/begin CHARACTERISTIC wide \"\" VALUE 0x80010004 U32 0 NO_COMPU_METHOD 0 4294967295 "
                               "/end CHARACTERISTIC\n/end MODULE");
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("restart.a2l");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(a2l.toUtf8());
    file.close();
    ASSERT_TRUE(ecu.written_by_another_master(address, 0, {0, 0, 0, 0}));
    ecu.make({{"wide", 10, nullptr}}, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
    VyrPanel panel(nullptr);
    VyrPanelItem *item = panel.insert_new_item(QStringLiteral("Horizontal Slider"));
    ASSERT_NE(item, nullptr);
    item->bindings()[0]->set_names(QString::fromStdString(ecu.diag->make_id()), QStringLiteral("wide"));
    panel.show();
    // The interface's image of the slave's memory holds what it polled or wrote.
    const auto holds = [&](const std::vector<uint8_t> &bytes) {
        NamedMemoryPage *params = ecu.diag->memory_image()->find_page("params");
        std::vector<uint8_t> held(4);
        return params && params->read(address, held.data(), 4) == 0 && held == bytes;
    };
    const auto ticked_until_held = [&](const std::vector<uint8_t> &bytes) {
        return ticked_until(shell, panel, [&] { return holds(bytes); });
    };
    ASSERT_EQ(ecu.start(), 0);
    panel.startup();
    static_cast<QwtSlider *>(item->widget())->setValue(3e9);
    EXPECT_TRUE(ticked_until_held({0x00, 0x5E, 0xD0, 0xB2}));
    panel.stop();
    ecu.stop();

    const std::vector<uint8_t> meanwhile = {0x01, 0x00, 0x00, 0x00};
    ASSERT_TRUE(ecu.written_by_another_master(address, 0, meanwhile));
    ASSERT_EQ(ecu.start(), 0);
    panel.startup();
    // Ticks until the poll has read the new value, and some more.
    EXPECT_TRUE(ticked_until_held(meanwhile));
    for (int tick = 0; tick < 10; ++tick) {
        panel.update_signals();
        vyr_test::for_a_while(20);
    }
    panel.stop();
    ecu.stop();
    EXPECT_EQ(ecu.bytes_read_by_another_master(address, 0, 4), meanwhile);
}


// A line edit bound to a characteristic of the real slave writes what the
// user commits and nothing else: the value shown whole stays in the ECU over
// many ticks, a number typed key by key without Return writes nothing (nor
// do the values polled meanwhile replace it), Return writes it exactly, and
// a text that is no number in the field's base writes nothing and says so.
// Another master reads the bytes back once the measurement stops.
struct CommitCase
{
    const char *layout;
    VyrPanelLineEdit::Mode mode;
    std::vector<uint8_t> before; // little-endian, as another master sets them
    const char *shown;           // the field's text once the poll has read them
    const char *typed;           // typed key by key, then Return
    std::vector<uint8_t> written;
};

TEST(PanelOnDiag, ALineEditWritesWhatIsCommittedExactlyAndNothingElse)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    const CommitCase cases[] = {
        // 2^53 + 1: a double holds neither it nor 123456789's neighbours exactly.
        {"U64", VyrPanelLineEdit::Dec, {0x01, 0, 0, 0, 0, 0, 0x20, 0}, "9007199254740993", "123456789",
         {0x15, 0xCD, 0x5B, 0x07, 0, 0, 0, 0}},
        {"U32", VyrPanelLineEdit::Dec, {0x32, 0x33, 0x33, 0xB3}, "3006477106", "3006477107",
         {0x33, 0x33, 0x33, 0xB3}},
        {"U32", VyrPanelLineEdit::Hex, {0x32, 0x33, 0x33, 0xB3}, "b3333332", "1FFFF", {0xFF, 0xFF, 0x01, 0x00}},
    };
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("commit.a2l");
    for (const CommitCase &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " typed " + c.typed);
        QString a2l = slave_a2l;
        a2l.replace("/end MODULE", QStringLiteral("/begin CHARACTERISTIC wide \"\" VALUE 0x80010004 %1 0 "
                                                  "NO_COMPU_METHOD 0 18446744073709551615 /end CHARACTERISTIC\n"
                                                  "/end MODULE")
                                       .arg(QLatin1String(c.layout)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();
        ASSERT_TRUE(ecu.written_by_another_master(address, 0, c.before));
        ecu.make({{"wide", 10, nullptr}}, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });

        VyrPanel panel(nullptr);
        VyrPanelItem *item = panel.insert_new_item(QStringLiteral("LineEdit"));
        ASSERT_NE(item, nullptr);
        PanelSignalBinding *binding = item->bindings()[0].get();
        binding->set_names(QString::fromStdString(ecu.diag->make_id()), QStringLiteral("wide"));
        item->widget()->setObjectName(QStringLiteral("wide_edit"));
        auto *edit = panel.findChild<VyrPanelLineEdit *>(QStringLiteral("wide_edit"));
        ASSERT_NE(edit, nullptr);
        edit->set_mode(c.mode);
        panel.resize(400, 300);
        panel.show();
        item->widget()->show();
        shell.lines.clear();
        ASSERT_EQ(ecu.start(), 0);
        panel.startup();
        NamedMemoryPage *params = ecu.diag->memory_image()->find_page("params");
        ASSERT_NE(params, nullptr);
        const auto holds = [&](const std::vector<uint8_t> &bytes) {
            std::vector<uint8_t> held(bytes.size());
            return params->read(address, held.data(), uint32_t(held.size())) == 0 && held == bytes;
        };
        const auto ticks = [&](int count) {
            for (int tick = 0; tick < count; ++tick) {
                panel.update_signals();
                vyr_test::for_a_while(20);
            }
        };
        EXPECT_TRUE(ticked_until(shell, panel, [&] { return edit->text() == c.shown; })) << edit->text().toStdString();
        ticks(25);
        EXPECT_TRUE(holds(c.before)) << "the field wrote what it shows";

        edit->selectAll();
        for (const char *key = c.typed; *key; ++key) {
            QTest::keyClicks(edit, QString(QLatin1Char(*key)));
            ticks(3);
        }
        EXPECT_EQ(edit->text().toStdString(), std::string(c.typed)) << "a value polled replaced the typed one";
        EXPECT_TRUE(holds(c.before)) << "a number half typed was written";
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(ticked_until(shell, panel, [&] { return holds(c.written); }));

        edit->selectAll();
        // "abc" is a number in base 16: "xyz" is none in any base.
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(shell.wait_until([&] { return shell.count_lines("\"xyz\" is not a number") > 0; }))
            << shell.all_lines();
        ticks(10);
        EXPECT_TRUE(holds(c.written)) << "a word was written";
        if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
            panel.grab().save(QString::fromLocal8Bit(dir) + "/panel_line_edit_" + c.layout + ".png");
        panel.stop();
        ecu.stop();
        EXPECT_EQ(shell.count_lines(": sent as "), 0) << shell.all_lines();
        EXPECT_EQ(ecu.bytes_read_by_another_master(address, 0, uint32_t(c.written.size())), c.written);
    }
}

} // namespace
