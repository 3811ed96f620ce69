// The tune window on the diagnostics interface to the real XCP slave: the
// signal selection lists the slave's variables, their rows follow the polled
// values, and a value committed for a characteristic is downloaded into the
// slave, where the next poll and another master read it back; values past
// the 32-bit int are shown, stepped, typed and written whole.
#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/diag_slave_support.h"
#include "windows/signals/vyr_signal_select.h"
#include "windows/tune/vyr_signal_view.h"
#include "windows/tune/vyr_tune.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

double number(const SignalValue &value)
{
    return value.type == SignalValue::Int ? double(value.int_value) : value.double_value;
}

class TuneOnDiag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
        ecu.make({{"global_counter", 50, nullptr}, {"params.counter_max", 50, nullptr}});
        diag = ecu.diag.get();
    }
    void TearDown() override
    {
        delete tune;
        ecu.stop();
    }
    VyrSignalViewItem *item(int i) const { return tune->view()->item(i); }
    // Runs the window's update ticks until the condition holds.
    bool shown(const std::function<bool()> &condition)
    {
        return shell.wait_until([&] {
            tune->update_signals();
            return condition();
        });
    }

    bool written_by_another_master(const std::vector<uint8_t> &bytes)
    {
        xcp_peer::UdpMaster other;
        if (!other.open(ecu.slave.port()) || other.connect() != 0)
            return false;
        const int result = other.download(0x80010004, 0, uint32_t(bytes.size()), bytes.data());
        other.disconnect();
        return result == 0;
    }
    std::vector<uint8_t> read_by_another_master(size_t size)
    {
        xcp_peer::UdpMaster other;
        std::vector<uint8_t> bytes(size);
        if (!other.open(ecu.slave.port()) || other.connect() != 0)
            return {};
        const int result = other.upload(0x80010004, 0, uint32_t(size), bytes.data());
        other.disconnect();
        return result == 0 ? bytes : std::vector<uint8_t>();
    }

    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
    VyrTune *tune = nullptr;
    int counter_row = 0;
    int max_row = 1;
};

TEST_F(TuneOnDiag, SelectedVariablesFollowThePollAndACommittedValueReachesTheSlave)
{
    tune = static_cast<VyrTune *>(VyrTune::create(nullptr, nullptr));
    tune->view()->on_popup_menu_command(VyrSignalView::InsertSignals);
    VyrSignalSelect *dialog = signal_select_dialog();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget *list = dialog->signal_list();
    // A dotted name shows its last part, the part before it as the message.
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->text(VyrSignalSelect::ListIface) != QString::fromStdString(diag->name()))
            continue;
        listed << row->text(VyrSignalSelect::ListMessage) + "/" + row->text(VyrSignalSelect::ListName);
        dialog->doubleClicked(row);
    }
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"/global_counter", "params/counter_max"}));
    delete_signal_select_dialog();
    ASSERT_EQ(tune->view()->item_count(), 2);
    if (item(0)->signal() != diag->signal_list()->find("global_counter"))
        std::swap(counter_row, max_row);
    ASSERT_EQ(item(counter_row)->signal(), diag->signal_list()->find("global_counter"));
    ASSERT_EQ(item(max_row)->signal(), diag->signal_list()->find("params.counter_max"));
    tune->resize(420, 220);
    tune->show();

    tune->startup();
    ASSERT_EQ(ecu.start(), 0);
    ASSERT_TRUE(shown([&] { return item(max_row)->current_value().int_value == 1024; })) << "the parameter's default";
    const double counted = number(item(counter_row)->current_value());
    ASSERT_TRUE(shown([&] { return number(item(counter_row)->current_value()) > counted; })) << "the counter rises";

    tune->view()->display_list()->set_cursor(item(max_row));
    ASSERT_TRUE(tune->edit_field()->isEnabled()) << "an ECU variable can be written";
    tune->edit_field()->setText("555");
    QTest::mouseClick(tune->findChild<QToolButton *>(QStringLiteral("commit_button")), Qt::LeftButton);
    // A poll that read the slave before the write may still bring the old
    // value back once; the polls after the write bring the new one.
    EXPECT_TRUE(shown([&] { return item(max_row)->current_value().int_value == 555; }));
    // The write leaves its bytes in the shadow page before it downloads them;
    // the thread ends the download before it stops.
    NamedMemoryPage *params = diag->memory_image()->find_page("params");
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(shown([&] {
        uint8_t bytes[2] = {};
        return params->read(0x80010004, bytes, 2) == 0 && (bytes[0] | bytes[1] << 8) == 555;
    }));
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
        tune->grab().save(QString::fromLocal8Bit(dir) + "/tune_diag.png");
    tune->stop();
    ecu.stop();

    EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), 555);
}

TEST_F(TuneOnDiag, AVariableInsertedDuringTheMeasurementFollowsThePoll)
{
    tune = static_cast<VyrTune *>(VyrTune::create(nullptr, nullptr));
    tune->startup();
    ASSERT_EQ(ecu.start(), 0);
    tune->insert_signal(QString::fromStdString(diag->make_id()), QStringLiteral("global_counter"));
    ASSERT_EQ(tune->view()->item_count(), 1);
    ASSERT_TRUE(shown([&] { return number(item(0)->current_value()) > 0; })) << "never polled";
    const double counted = number(item(0)->current_value());
    EXPECT_TRUE(shown([&] { return number(item(0)->current_value()) > counted; })) << "the counter rises";
    tune->stop();
}

// One characteristic at 0x80010004 whose bytes another master sets before
// the start: the text its row shows, then after each step (a button, the
// display in hexadecimal, or a text typed and entered) the edit field's
// text, and once written the object's bytes and the row's text as the poll
// reads them back. Another master reads the last bytes after the stop.
struct WideStep
{
    const char *action;         // "+", "-", "commit", "hex", or a text typed and entered
    const char *field;          // the edit field's text after it; null: as typed
    std::vector<uint8_t> bytes; // the object's bytes once written; empty: nothing written
    const char *row = nullptr;  // the row's text once written
};

struct WideCase
{
    const char *layout;
    const char *limits;
    std::vector<uint8_t> before;
    const char *shown;
    std::vector<WideStep> steps;
    const char *warning; // the one warning of the steps, or null
    // The conversion's coefficients: "COEFFS_LINEAR a b" of a linear one,
    // "COEFFS a b c d e f" of a rational function; null for none.
    const char *conversion = nullptr;
    int warnings = 1; // the lines of that warning
};

TEST_F(TuneOnDiag, ValuesPastTheIntAreShownSteppedTypedAndWrittenWhole)
{
    const std::vector<uint8_t> ones(8, 0xFF);
    const WideCase cases[] = {
        {"U32",
         "0 4294967295",
         {0x00, 0x5E, 0xD0, 0xB2},
         "3000000000",
         {{"+", "3000000001", {}},
          {"commit", "3000000001", {0x01, 0x5E, 0xD0, 0xB2}, "3000000001"},
          {"3000000005", nullptr, {0x05, 0x5E, 0xD0, 0xB2}, "3000000005"},
          {"4294967295", nullptr, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
          {"+", "4294967295", {}},
          {"4294967296", nullptr, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
          {"hex", "ffffffffH", {}},
          {"B2D05E00h", nullptr, {0x00, 0x5E, 0xD0, 0xB2}, "b2d05e00H"}},
         "Value 4294967296 of signal 'wide' lies outside its limits: sent as 4294967295"},
        // A number typed past a 64-bit type's end is held to it with the
        // warning that names both numbers whole.
        {"U64",
         "0 18446744073709551615",
         std::vector<uint8_t>(8),
         "0",
         {{"18446744073709551616", nullptr, ones, "18446744073709551615"},
          {"99999999999999999999999", nullptr, ones, "18446744073709551615"}},
         "Value 18446744073709551616 of signal 'wide' lies outside its limits: sent as 18446744073709551615"},
        {"I64",
         "-10 10",
         std::vector<uint8_t>(8),
         "0",
         {{"-99999999999999999999", nullptr, {0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-10"},
          {"-1", nullptr, ones, "-1"}},
         "Value -99999999999999999999 of signal 'wide' lies outside its limits: sent as -10"},
        // Past 2^53 every value is exact to its last bit, and +/- stop at
        // the type's ends.
        {"U64",
         "0 18446744073709551615",
         {0x01, 0, 0, 0, 0, 0, 0x20, 0},
         "9007199254740993",
         {{"+", "9007199254740994", {}},
          {"commit", "9007199254740994", {0x02, 0, 0, 0, 0, 0, 0x20, 0}, "9007199254740994"},
          {"18446744073709551615", nullptr, ones, "18446744073709551615"},
          {"+", "18446744073709551615", {}},
          {"commit", "18446744073709551615", ones, "18446744073709551615"},
          {"10000000000000000000", nullptr, {0x00, 0x00, 0xE8, 0x89, 0x04, 0x23, 0xC7, 0x8A}, "10000000000000000000"},
          {"9223372036854775809", nullptr, {0x01, 0, 0, 0, 0, 0, 0, 0x80}, "9223372036854775809"},
          {"hex", "8000000000000001H", {}},
          {"-", "8000000000000000H", {}},
          {"commit", "8000000000000000H", {0, 0, 0, 0, 0, 0, 0, 0x80}, "8000000000000000H"}},
         nullptr},
        {"I64",
         "-9223372036854775808 9223372036854775807",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF},
         "-9007199254740993",
         {{"-", "-9007199254740994", {}},
          {"commit", "-9007199254740994", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF}, "-9007199254740994"},
          {"-9223372036854775808", nullptr, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
          {"-", "-9223372036854775808", {}},
          {"9223372036854775807", nullptr, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "9223372036854775807"},
          {"+", "9223372036854775807", {}},
          {"-1", nullptr, ones, "-1"},
          {"9007199254740993", nullptr, {0x01, 0, 0, 0, 0, 0, 0x20, 0}, "9007199254740993"}},
         nullptr},
        // Through a factor of decimal coefficients the physical value is
        // exact past 2^53 too: shown, stepped by one and written back to the
        // raw value it stands for.
        {"U64",
         "0 36893488147419103230",
         std::vector<uint8_t>(8),
         "0",
         {{"18014398509481986", nullptr, {0x01, 0, 0, 0, 0, 0, 0x20, 0}, "18014398509481986"}},
         nullptr,
         "COEFFS_LINEAR 2 0"},
        {"U64",
         "0 9223372036854775807",
         {0x03, 0, 0, 0, 0, 0, 0x20, 0},
         "4503599627370497.5",
         {{"+", "4503599627370498.5", {}},
          {"commit", "4503599627370498.5", {0x05, 0, 0, 0, 0, 0, 0x20, 0}, "4503599627370498.5"},
          {"-", "4503599627370497.5", {}},
          {"-", "4503599627370496.5", {}},
          {"commit", "4503599627370496.5", {0x01, 0, 0, 0, 0, 0, 0x20, 0}, "4503599627370496.5"}},
         nullptr,
         "COEFFS_LINEAR 0.5 0"},
        // An int variable takes a number past the int whole: the interface
        // holds it and names the value it wrote, once a measurement.
        {"I32",
         "-2147483648 2147483647",
         {0xFF, 0xFF, 0xFF, 0x7F},
         "2147483647",
         {{"+", "2147483647", {}},
          {"3000000000", nullptr, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"},
          {"-3000000000", nullptr, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
          {"-", "-2147483648", {}}},
         "Value 3000000000 of signal 'wide' lies outside its limits: sent as 2147483647"},
        {"I16",
         "-32768 32767",
         {0x00, 0x00},
         "0",
         {{"99999999999", nullptr, {0xFF, 0x7F}, "32767"}},
         "Value 99999999999 of signal 'wide' lies outside its limits: sent as 32767"},
        {"I16",
         "-32768 32767",
         {0x00, 0x00},
         "0",
         {{"-99999999999", nullptr, {0x00, 0x80}, "-32768"},
          // A fraction is no value of it: refused when committed, nothing written.
          {"4660.5", nullptr, {}},
          {"1FFFh", nullptr, {0xFF, 0x1F}, "8191"}},
         "Value -99999999999 of signal 'wide' lies outside its limits: sent as -32768"},
        // Past what a record carries, the warning still names what was written.
        {"U64",
         "0 18446744073709551615",
         std::vector<uint8_t>(8),
         "0",
         {{"1000000000000000000000000000000", nullptr, ones, "18446744073709551615"},
          {"1FFFFh", nullptr, {0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0}, "131071"},
          {"4660.5", nullptr, {}}},
         "lies outside its limits: sent as 18446744073709551615"},
        // A decimal typed for a linear conversion of factor 0.5 is its raw value.
        {"U32",
         "0 2147483647",
         std::vector<uint8_t>(4),
         "0",
         {{"4660.5", nullptr, {0x69, 0x24, 0x00, 0x00}, "4660.5"}},
         nullptr,
         "COEFFS_LINEAR 0.5 0"},
        // INT = 100 - PHYS^2 gives raw 0 to 100 over 0..10: raw 200 stands
        // for no physical value and shows raw; a step from it steps the raw
        // value, a value typed is a physical one, and a step from that steps it.
        {"U16",
         "0 10",
         {0xC8, 0x00},
         "200",
         {{"+", "201", {}},
          {"commit", "201", {0xC9, 0x00}, "201"},
          {"-", "200", {}},
          {"-", "199", {}},
          {"commit", "199", {0xC7, 0x00}, "199"},
          {"5", nullptr, {0x4B, 0x00}, "5"},
          {"+", "6", {}},
          {"commit", "6", {0x40, 0x00}, "6"}},
         nullptr,
         "COEFFS -1 0 100 0 0 1"},
        // A double takes a number typed as it is where the double reads back
        // as that number, however large; else it warns of the double written.
        {"F64",
         "-1e30 1e30",
         std::vector<uint8_t>(8),
         "0",
         {{"1.23e23", nullptr, {0xF7, 0x11, 0x7E, 0xE6, 0xD7, 0x0B, 0xBA, 0x44}, "123000000000000002097152"}},
         nullptr},
        {"F64",
         "-1e30 1e30",
         std::vector<uint8_t>(8),
         "0",
         {{"9007199254740993", nullptr, {0, 0, 0, 0, 0, 0, 0x40, 0x43}, "9007199254740992"}},
         "Value 9007199254740993 of signal 'wide' cannot be held exactly: written as 9007199254740992"},
    };
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("wide.a2l");
    constexpr uint32_t address = 0x80010004;
    for (const WideCase &c : cases) {
        SCOPED_TRACE(c.layout);
        QString a2l = slave_a2l;
        const bool linear = c.conversion && QLatin1String(c.conversion).startsWith(QLatin1String("COEFFS_LINEAR"));
        const QString method = c.conversion ? QStringLiteral("/begin COMPU_METHOD cm.wide \"\" %1 \"%8.3\" \"\" %2 "
                                                             "/end COMPU_METHOD\n")
                                                  .arg(QLatin1String(linear ? "LINEAR" : "RAT_FUNC"),
                                                       QLatin1String(c.conversion))
                                            : QString();
        a2l.replace("/end MODULE",
                    method + QStringLiteral("/begin CHARACTERISTIC wide \"\" VALUE 0x80010004 %1 0 %3 "
                                            "%2 /end CHARACTERISTIC\n/end MODULE")
                                 .arg(QLatin1String(c.layout), QLatin1String(c.limits),
                                      QLatin1String(c.conversion ? "cm.wide" : "NO_COMPU_METHOD")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();
        ASSERT_TRUE(written_by_another_master(c.before));
        // The window shows the signals of the interface that make() replaces:
        // it goes first.
        delete tune;
        tune = nullptr;
        ecu.make({{"wide", 10, nullptr}}, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        diag = ecu.diag.get();
        tune = static_cast<VyrTune *>(VyrTune::create(nullptr, nullptr));
        tune->insert_signal(QString::fromStdString(diag->make_id()), QStringLiteral("wide"));
        ASSERT_EQ(tune->view()->item_count(), 1);
        tune->view()->display_list()->set_cursor(item(0));
        tune->resize(420, 120);
        tune->show();
        shell.lines.clear();
        tune->startup();
        ASSERT_EQ(ecu.start(), 0);
        const auto row_text = [&] { return VyrSignalView::value_text(*item(0)).toStdString(); };
        EXPECT_TRUE(shown([&] { return row_text() == c.shown; })) << row_text();
        tune->view()->display_list()->set_cursor(item(0)); // a click on the row
        EXPECT_EQ(tune->edit_field()->text().toStdString(), c.shown);

        NamedMemoryPage *params = diag->memory_image()->find_page("params");
        ASSERT_NE(params, nullptr);
        std::vector<uint8_t> last = c.before;
        for (const WideStep &step : c.steps) {
            SCOPED_TRACE(step.action);
            const std::string action = step.action;
            if (action == "+" || action == "-") {
                QTest::mouseClick(
                    tune->findChild<QToolButton *>(action == "+" ? "increment_button" : "decrement_button"),
                    Qt::LeftButton);
            } else if (action == "commit") {
                QTest::mouseClick(tune->findChild<QToolButton *>(QStringLiteral("commit_button")), Qt::LeftButton);
            } else if (action == "hex") {
                tune->view()->on_popup_menu_command(VyrSignalView::ShowHexadecimal);
                tune->view()->display_list()->set_cursor(item(0));
            } else {
                // Typed key by key: every key stays.
                tune->edit_field()->clear();
                for (const char key : action) {
                    QTest::keyClicks(tune->edit_field(), QString(QLatin1Char(key)));
                    EXPECT_TRUE(action.compare(0, size_t(tune->edit_field()->text().size()),
                                               tune->edit_field()->text().toStdString()) == 0)
                        << tune->edit_field()->text().toStdString();
                }
                QTest::keyClick(tune->edit_field(), Qt::Key_Return);
            }
            EXPECT_EQ(tune->edit_field()->text().toStdString(), step.field ? step.field : step.action);
            if (step.bytes.empty())
                continue;
            last = step.bytes;
            // The bytes the poll reads back, and the row showing them.
            EXPECT_TRUE(shown([&] {
                std::vector<uint8_t> bytes(last.size());
                return params->read(address, bytes.data(), uint32_t(bytes.size())) == 0 && bytes == last &&
                    row_text() == step.row;
            })) << row_text();
        }
        const auto count_lines = [&](const char *part) {
            return std::count_if(shell.lines.begin(), shell.lines.end(),
                                 [&](const auto &line) { return line.text.find(part) != std::string::npos; });
        };
        if (c.warning) {
            EXPECT_TRUE(shell.wait_until([&] { return count_lines(c.warning) > 0; }));
        }
        if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
            tune->grab().save(QString::fromLocal8Bit(dir) + "/tune_wide_" + c.layout + ".png");
        tune->stop();
        ecu.stop();
        for (const char *warning :
             {"lies outside its limits", "is beyond its raw range", "cannot be held exactly"})
            EXPECT_EQ(count_lines(warning),
                      c.warning && std::string(c.warning).find(warning) != std::string::npos ? c.warnings : 0)
                << warning;
        EXPECT_EQ(read_by_another_master(last.size()), last);
    }
}

} // namespace
