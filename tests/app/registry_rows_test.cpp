// The registries as the program links them: every row that the program
// registers is there, in its order, although nothing in the program names
// the classes behind them. Rows join these tables as their classes are built.
#include "core/candb_file_format.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger_cond.h"
#include "windows/base/data_window_type_info.h"
#include "windows/logging/log_file.h"
#include "windows/panel/panel_item_type_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walks the linked list twice over in one pass: `names` takes each row, `with_factory` only those
// whose create() gives an object. A type registered without a working factory would therefore show
// up in the first list and be absent from the second.
TEST(Registries, InterfaceTypesInOrderWithTheSharedHardwareHooksOfTheCanFamily)
{
    // The texts of the rows are checked with the registry itself; here: all
    // of them, in order, and the factories of the interfaces that are built.
    std::vector<std::string> names;
    std::vector<std::string> with_factory;
    for (const VyrSignalIfType *type = get_first_signal_if_type(); type; type = type->next()) {
        names.push_back(type->type_name());
        if (type->create())
            with_factory.push_back(type->type_name());
    }
    // Comparing whole vectors catches a missing, an additional and a swapped row alike, and a
    // failure prints both lists.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Serial", "RawSerial", "CAN", "CAN-RX", "LIN", "DLL", "Udp", "Usb", "Diag",
                                        "FlexRay"}));
    EXPECT_EQ(with_factory, (std::vector<std::string>{"Serial", "RawSerial", "CAN", "CAN-RX", "LIN", "DLL", "Udp", "Usb", "Diag",
                                                        "FlexRay"}));

    const VyrSignalIfType *can = find_signal_if_type("CAN");
    const VyrSignalIfType *can_rx = find_signal_if_type("CAN-RX");
    const VyrSignalIfType *lin = find_signal_if_type("LIN");
    // One preparation of the hardware serves the three types.
    ASSERT_NE(can->start_up_hook(), nullptr);
    // The CAN hook was checked for null first, so this equality cannot pass merely because both
    // hooks are null.
    EXPECT_EQ(can_rx->start_up_hook(), can->start_up_hook());
    EXPECT_EQ(lin->start_up_hook(), can->start_up_hook());
    EXPECT_EQ(can_rx->exit_hook(), can->exit_hook());
    EXPECT_EQ(lin->exit_hook(), can->exit_hook());
    ASSERT_NE(can->measurement_start_hook(), nullptr);
    EXPECT_EQ(can_rx->measurement_start_hook(), can->measurement_start_hook());
    // LIN shares the start-up and exit hooks with CAN but has no hook at measurement start, so the
    // three types are not interchangeable here.
    EXPECT_EQ(lin->measurement_start_hook(), nullptr);
}

// Each format must bring a factory, and the order of the chain is part of what is checked. The
// loop reports a missing factory by format name and goes on, so one run shows every format that
// lacks one.
TEST(Registries, DescriptionFormatsInOrder)
{
    std::vector<std::string> names;
    for (const CANdbFileFormat *format = CANdbFileFormat::first(); format; format = format->next()) {
        names.push_back(format->name());
        EXPECT_NE(format->factory(), nullptr) << format->name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DBC", "LDF", "FIBEX"}));
    // Looks the format up by name instead of by position, so the search is covered as well as the
    // chain.
    EXPECT_EQ(CANdbFileFormat::find_by_name("DBC")->flags(), 3);
}

// The names are compared exactly, including case, spaces and brackets. Adding a log format means
// adding its name here at the place where the chain gives it.
TEST(Registries, LogFormatsInOrder)
{
    std::vector<std::string> names;
    for (const LogFileFormat *format = LogFileFormat::first(); format; format = format->next())
        names.push_back(format->name());
    EXPECT_EQ(names, (std::vector<std::string>{"ASCII", "VYR-BINARY", "Binary (mdf)", "ASCII (Vector)", "Archivant",
                                               "Archivant2"}));
    // Creation by name is tried for this one format; the others are checked by name and order
    // only.
    EXPECT_NE(LogFileFormat::create("ASCII"), nullptr);
}

// Checks the chain in two passes: first the keys and factories of all ten types, then the texts,
// number and flags of the first eight. DiagWindow and MemoryWindow, at the end, are checked by key
// and factory only.
TEST(Registries, WindowTypesInOrder)
{
    std::vector<std::string> keys;
    for (const DataWindowTypeInfo *type = DataWindowTypeInfo::first(); type; type = type->next()) {
        keys.push_back(type->class_key());
        EXPECT_NE(type->factory(), nullptr) << type->class_key();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Statistics", "CanSend", "CanReplay", "Trace", "Scope", "Tune", "panel",
                                              "PacketTrace", "DiagWindow", "MemoryWindow"}));
    // Rows are matched to types by position, so they must stay in the order of the keys above: the
    // first row belongs to "Statistics", the fourth to "Trace". The type numbers do not follow
    // that order (28, 26, 27, 25).
    struct Row
    {
        const char *title;
        const char *description;
        int type_number;
    };
    const Row rows[] = {
        {"CAN Bus Statistics Window", "Display information about received and transmitted CAN messages", 28},
        {"CAN Send Window", "Send CAN Messages", 26},
        {"CAN Replay Window", "Replay CAN Log Files", 27},
        {"CAN Trace Window", "View CAN Messages", 25},
        {"Scope Window", "Watch Signals in graphic format", 21},
        {"Tune Window", "Watch Signals and modify them", 17},
        {"Panel Window", "Create your own windows", 18},
        {"Packet Trace Window", "View CAN HLP Messages", 16}};
    // Starts again at the head, since the loop above ran to the end of the chain. The null check
    // in the loop ends the test if the chain is shorter than the table, before the type is used.
    const DataWindowTypeInfo *type = DataWindowTypeInfo::first();
    for (const Row &row : rows) {
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->title(), row.title);
        EXPECT_STREQ(type->description(), row.description);
        EXPECT_EQ(type->type_number(), row.type_number);
        // An exact comparison: a type with any further flag set fails too.
        EXPECT_EQ(type->flags(), unsigned(DataWindowTypeInfo::CanWindow));
        type = type->next();
    }
}

// Position and kind number are different things here: position 0 holds kind 2 and position 1 holds
// kind 1. Code that has a kind number must go through find(), not kind_at().
TEST(Registries, TriggerConditionKindsInTheirFixedOrder)
{
    struct Row
    {
        int kind;
        const char *identifier;
        const char *title;
    };
    const Row rows[] = {{2, "TriggerCondCan", "On CAN Message"},
                        {1, "TriggerCondKey", "On Key"},
                        {3, "TriggerCondSignal", "On Signal"},
                        {4, "TriggerCondTimer", "On Timer"}};
    // Ends the test on a wrong count, because the loop below uses each kind without a null check.
    ASSERT_EQ(VyrTriggerCondKind::count(), 4);
    for (int index = 0; index < 4; ++index) {
        const VyrTriggerCondKind *kind = VyrTriggerCondKind::kind_at(index);
        EXPECT_EQ(kind->kind(), rows[index].kind);
        EXPECT_STREQ(kind->identifier(), rows[index].identifier);
        EXPECT_EQ(kind->title(), QString::fromLatin1(rows[index].title));
        // The condition made by the factory must report the same number as its registry row; a
        // factory attached to the wrong row fails here.
        EXPECT_EQ(kind->create()->kind(), rows[index].kind);
        // Compares pointers: the search by number has to return the registered object itself. For
        // index 0, find(2) gives what kind_at(0) gave.
        EXPECT_EQ(VyrTriggerCondKind::find(rows[index].kind), kind);
    }
    // One past the last position gives null, not a wrapped or repeated kind.
    EXPECT_EQ(VyrTriggerCondKind::kind_at(4), nullptr);
}

// The order of registration is the expected order, so a new item type has to be entered in this
// list at its own place, not just at the end.
TEST(Registries, PanelItemTypesInMenuOrder)
{
    std::vector<std::string> names;
    for (const PanelItemTypeInfo *type = PanelItemTypeInfo::first(); type; type = type->next()) {
        names.push_back(type->name().toStdString());
        // The name was pushed just before, so names.back() tells which type lacks its factory.
        EXPECT_NE(type->factory(), nullptr) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "PushButton", "PanelButton", "RadioButton", "CheckBox", "LineEdit", "TextBrowser",
                         "ComboBox", "Tacho", "Compass", "Horizont", "XY-Indicator", "Vertical Bar", "Horizontal Bar",
                         "LCD Number", "LED Meter", "LED", "TextLabel", "GroupBox", "Horizontal Line",
                         "Vertical Line", "Bitmap Graphic", "Hex Editor", "Horizontal Slider", "Vertical Slider",
                         "Dial", "Thermo"}));
}

} // namespace
