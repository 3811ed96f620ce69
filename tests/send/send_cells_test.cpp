// The cells of the send table without a bus: which identifier texts the
// editor takes and what frame each one makes, the data cell's fixed-length
// text under DLC changes and typing, and the lengths the DLC editor offers.
#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/frames/vyr_can_message.h"
#include "windows/send/can_send_table.h"
#include "windows/send/send_cell_syntax.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace send_cell;

// A database with the message "Ramp" (0x64) whose signals are Speed (byte
// 0) and Mode (byte 1).
struct RampDatabase
{
    RampDatabase()
    {
        auto network = std::make_unique<CANdbNetwork>();
        auto message = std::make_unique<CANdbMessage>("Ramp");
        message->id = 0x64;
        message->dlc = 4;
        for (const auto &[name, start] : {std::pair{"Speed", 0}, std::pair{"Mode", 8}}) {
            auto signal = std::make_unique<CANdbSignal>();
            signal->name = name;
            signal->start_bit = start;
            signal->length = 8;
            signal->value_type = CANdbRawUnsigned;
            message->insert_signal(std::move(signal));
        }
        ramp = message.get();
        network->insert_message(std::move(message));
        cluster.add_network(std::move(network));
    }
    CANdbCluster cluster;
    CANdbMessage *ramp;
};

TEST(SendCells, IdentifierTextsTheEditorTakes)
{
    RampDatabase db;
    struct Case
    {
        const char *text;
        bool accepted;
    };
    const Case cases[] = {
        {"100", true},      {"100h", true},       {"100hx", true},  {"7E0hr", true},     {"12s+", true},
        {"100xh", false},   {"Ramp", true},       {"Ramp:100", true}, {"Ramp:100xh", false}, {"Ramp:", false},
        {"Nope:100", false}, {"Nope", false},     {"err", true},    {"ERROR FR", true},  {"error frames", false},
        {"Ramp,Speed=10,Mode=0Fh", true},         {"", false},
        // The number must read up to its suffix letters: decimal 1FF does not.
        {"1FFx", false},    {"1FFhx", true},      {"h", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(id_text_acceptable(QString::fromLatin1(c.text), &db.cluster), c.accepted) << c.text;
    // The validator of the editor says the same, except that an emptied
    // field and the start of a message name are on the way to one.
    IdValidator validator(nullptr, &db.cluster);
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.text);
        int position = 0;
        const QValidator::State refused = text.isEmpty() ? QValidator::Intermediate : QValidator::Invalid;
        EXPECT_EQ(validator.validate(text, position), c.accepted ? QValidator::Acceptable : refused) << c.text;
    }
    for (const char *start : {"R", "Ra", "Ram"}) {
        QString text = QString::fromLatin1(start);
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), QValidator::Intermediate) << start;
    }
    QString lower = QStringLiteral("ra");
    int position = 0;
    EXPECT_EQ(validator.validate(lower, position), QValidator::Invalid) << "names are matched with their case";
}

TEST(SendCells, AssignmentsSetRawValuesOfTheNamedSignals)
{
    RampDatabase db;
    uint8_t data[8] = {};
    const IdParts parts = split_id_text(QStringLiteral("Ramp: 100 , Speed = 10, Mode=0Fh,Nope=3,Speed"));
    EXPECT_EQ(parts.name, "Ramp");
    EXPECT_TRUE(parts.has_colon);
    QStringList words;
    EXPECT_EQ(apply_assignments(*db.ramp, parts.assignments, data, 4, &words), 2);
    EXPECT_EQ(data[0], 10);
    EXPECT_EQ(data[1], 0x0F);
    // A name without a value is no assignment, though it names a signal.
    EXPECT_EQ(words, (QStringList{QStringLiteral("\"Nope=3\" names no signal of message 'Ramp': left out"),
                                  QStringLiteral("\"Speed\" names no signal of message 'Ramp': left out")}));
}

// Raw values of 64-bit signals go into the frame exactly, past 2^53 and
// up to the ends of the type; the oracle writes the value's 8 bytes in the
// signal's byte order. Neighbours of each row differ in their last bit.
TEST(SendCells, WholeRawValuesOf64BitSignalsGoOutExactly)
{
    CANdbMessage wide("Wide");
    wide.dlc = 8;
    // Intel fields start at their lowest bit 0; the Motorola one's least
    // significant bit is bit 0 of the last byte.
    const struct {
        const char *name;
        CANdbRawType type;
        CANdbByteOrder order;
        int start;
    } fields[] = {{"U", CANdbRawUnsigned, CANdbIntel, 0},
                  {"S", CANdbRawSigned, CANdbIntel, 0},
                  {"M", CANdbRawSigned, CANdbMotorola, 56}};
    for (const auto &field : fields) {
        auto signal = std::make_unique<CANdbSignal>(field.name);
        signal->start_bit = field.start;
        signal->length = 64;
        signal->value_type = field.type;
        signal->byte_order = field.order;
        wide.insert_signal(std::move(signal));
    }
    struct Case
    {
        const char *assignment;
        uint64_t bits;
    };
    const Case cases[] = {
        {"U=9007199254740993", (uint64_t(1) << 53) + 1},
        {"U=9007199254740992", uint64_t(1) << 53},
        {"U=18446744073709551615", UINT64_MAX},
        {"U=18446744073709551614", UINT64_MAX - 1},
        {"U=FFFFFFFFFFFFFFFFh", UINT64_MAX},
        {"U=9223372036854775809", (uint64_t(1) << 63) + 1},
        {"S=-9007199254740993", uint64_t(-((int64_t(1) << 53) + 1))},
        {"S=-9223372036854775808", uint64_t(1) << 63},
        {"S=9223372036854775807", uint64_t(INT64_MAX)},
        {"M=-9007199254740993", uint64_t(-((int64_t(1) << 53) + 1))},
        {"M=9007199254740993", (uint64_t(1) << 53) + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.assignment);
        uint8_t data[8] = {};
        ASSERT_EQ(apply_assignments(wide, QString::fromLatin1(c.assignment), data, 8), 1);
        const bool motorola = c.assignment[0] == 'M';
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(data[motorola ? 7 - i : i], uint8_t(c.bits >> (8 * i))) << "byte " << i;
    }
    // Past 64 bits the value is held to the type's end, with the word that
    // names both numbers.
    const struct
    {
        const char *assignment;
        uint64_t bits;
        const char *word;
    } beyond[] = {
        {"U=18446744073709551616", UINT64_MAX,
         "Value 18446744073709551616 of signal 'U' is beyond its raw range: sent as 18446744073709551615"},
        {"U=10000000000000000h", UINT64_MAX,
         "Value 18446744073709551616 of signal 'U' is beyond its raw range: sent as 18446744073709551615"},
        {"S=-18446744073709551615", uint64_t(1) << 63,
         "Value -18446744073709551615 of signal 'S' is beyond its raw range: sent as -9223372036854775808"},
        {"S=-8000000000000001h", uint64_t(1) << 63,
         "Value -9223372036854775809 of signal 'S' is beyond its raw range: sent as -9223372036854775808"},
    };
    for (const auto &c : beyond) {
        SCOPED_TRACE(c.assignment);
        uint8_t data[8] = {};
        QStringList words;
        EXPECT_EQ(apply_assignments(wide, QString::fromLatin1(c.assignment), data, 8, &words), 1);
        EXPECT_EQ(words, QStringList{QString::fromLatin1(c.word)});
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(data[i], uint8_t(c.bits >> (8 * i))) << "byte " << i;
    }
}

TEST(SendCells, DataTextFollowsTheDlc)
{
    struct Case
    {
        const char *text;
        int dlc;
        const char *resized;
    };
    const Case cases[] = {
        {"11 22 33 44 55 66 77 88", 2, "11 22"},
        {"11 22", 4, "11 22 00 00"},
        {"", 3, "00 00 00"},
        {"11 22", 0, ""},
        {"01 02 03 04 05 06 07 08", 12, "01 02 03 04 05 06 07 08 00 00 00 00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resize_data_text(QString::fromLatin1(c.text), c.dlc), c.resized) << c.text << " " << c.dlc;
    uint8_t data[64] = {};
    EXPECT_EQ(parse_data_text(QStringLiteral("0a ff 10"), data), 3);
    EXPECT_EQ(data[0], 0x0A);
    EXPECT_EQ(data[1], 0xFF);
    EXPECT_EQ(format_data(data, 3), "0a ff 10");
}

TEST(SendCells, DataEditorTypesOverInPlace)
{
    DataLineEdit editor(nullptr, QStringLiteral("00 00 00"), 3);
    editor.show();
    QTest::keyClicks(&editor, QStringLiteral("ab1"));
    EXPECT_EQ(editor.text(), "ab 10 00");
    EXPECT_EQ(editor.cursorPosition(), 4);
    // Backspace moves left over the blank and deletes nothing; a non-hex digit is refused.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.cursorPosition(), 1);
    QTest::keyClicks(&editor, QStringLiteral("g"));
    EXPECT_EQ(editor.text(), "ab 10 00");
    QTest::keyClicks(&editor, QStringLiteral("C"));
    EXPECT_EQ(editor.text(), "aC 10 00");
    // Ctrl+X copies without cutting.
    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), "aC 10 00");

    DataValidator validator(nullptr, 8);
    for (const char *wrong : {"00 00 0", "00-00 00", "0g 00 00"}) {
        QString text = QString::fromLatin1(wrong);
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), QValidator::Invalid) << wrong;
    }
}

TEST(SendCells, DlcEditorWithoutInterfaceOffersClassicLengths)
{
    EXPECT_EQ(dlc_choices(true).mid(9), QStringList({"12", "16", "20", "24", "32", "48", "64"}));
    DlcItem item(8, nullptr);
    QWidget parent;
    auto *combo = qobject_cast<QComboBox *>(item.create_editor(&parent, nullptr));
    ASSERT_NE(combo, nullptr);
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(combo->currentText(), "8");
    combo->setCurrentText(QStringLiteral("3"));
    item.set_content_from_editor(combo);
    EXPECT_EQ(item.dlc(), 3);
    EXPECT_EQ(item.text(), "3");
}

} // namespace
