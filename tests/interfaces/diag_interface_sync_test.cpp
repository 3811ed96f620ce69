// The diagnostics interface's signals and shadow pages from description
// files, without an ECU: which entity entries become signals with which
// attributes, what a changed entity list does to them, and the pages of the
// memory segments of a public A2L file and of one per memory type.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "bus_test_support.h"
#include "test_support.h"
#include "vyr_test_shell.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how entity entries and a parsed A2L module combine into signals and shadow memory pages,
// with no ECU and no open connection. A test usually lets the fixture write this module text, or
// one of its own, to a temporary file, hands the interface an entity list and reads the file; the
// read itself builds the signals and the pages. Later steps replace the entity list or rewrite the
// file, then sync or read again and look at what was rebound, removed or announced. Signals are
// looked up by name in the interface's list, announcements come through a signal spy and warnings
// through the shell's recorded lines. The spy and the shell outlive a second interface made in the
// same test, so what they hold accumulates.
const char sync_module_text[] =
    "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
    "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
    "/begin COMPU_METHOD twice \"\" LINEAR \"%6.3\" \"\" COEFFS_LINEAR 2 0 /end COMPU_METHOD\n"
    "/begin COMPU_METHOD same \"\" LINEAR \"%6.3\" \"\" COEFFS_LINEAR 1 0 /end COMPU_METHOD\n"
    "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
    "/begin MEASUREMENT word \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
    "/begin MEASUREMENT doubled \"\" SWORD twice 0 0 -10 10 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
    "/begin MEASUREMENT unscaled \"\" SWORD same 0 0 -10 10 ECU_ADDRESS 0x1004 /end MEASUREMENT\n"
    "/begin MEASUREMENT single \"\" FLOAT32_IEEE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x1008 /end MEASUREMENT\n"
    "/begin MEASUREMENT nowhere \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
    "/begin CHARACTERISTIC limit \"\" VALUE 0x2000 U16 0 NO_COMPU_METHOD 0 500 /end CHARACTERISTIC\n"
    "/begin MOD_PAR \"\"\n"
    "/begin MEMORY_SEGMENT ram \"\" DATA RAM INTERN 0x1000 16 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT rom \"\" DATA ROM INTERN 0x3000 2 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT eprom \"\" DATA EPROM INTERN 0x4000 3 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT eeprom \"\" DATA EEPROM INTERN 0x5000 4 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT flash \"\" DATA FLASH INTERN 0x2000 8 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT registers \"\" DATA REGISTER INTERN 0x6000 5 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT broken \"\" DATA RAM INTERN 0x7000 0 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/end MOD_PAR\n"
    "/begin IF_DATA XCP\n/begin DAQ\n"
    "DYNAMIC 0 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE "
    "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8 OVERLOAD_INDICATION_PID\n"
    "/begin EVENT \"fast\" \"fast\" 0x3 DAQ 0xFF 1 6 0 /end EVENT\n"
    "/end DAQ\n"
    "/begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP\n"
    "/end IF_DATA\n/end MODULE\n/end PROJECT\n";

// One line of an entity list in short form. The name is matched against the measurements and
// characteristics of the module text.
struct SyncEntity
{
    const char *name;
    // Polling rate; -1 leaves it open, and the signal then shows 1000.
    int rate;
    // Name of the DAQ event to measure on, or null for a polled variable. The default module has
    // one event, "fast".
    const char *raster;
};

// The order of the members matters: the spy is constructed from the shell's notification object,
// so the shell is declared before it, and the interface, which holds pointers to both shell and
// notification, is declared last and so destroyed first.
class DiagSync : public ::testing::Test
{
protected:
    DiagSync() : changed(&shell.notification, &VyrSignalIfNotification::signal_changed) {}

    // Builds the list in the given order, duplicates included, which the tests on announcement
    // order and on double entries rely on. A null raster becomes an empty string. The caller gets
    // ownership and passes it on to the interface.
    std::unique_ptr<DescriptionList> entity_list(const std::vector<SyncEntity> &entities)
    {
        auto list = std::make_unique<DescriptionList>();
        for (const SyncEntity &entity : entities)
            list->append(diag_entity::make(QString::fromLatin1(entity.name), entity.rate,
                                           QString::fromLatin1(entity.raster ? entity.raster : "")));
        return list;
    }
    // Reads the module, then binds the entities.
    void make(const std::vector<SyncEntity> &entities, const QByteArray &text = sync_module_text)
    {
        // The file has to be on disk before the read below; a second make() in one test overwrites
        // it.
        write_module(text);
        // A fresh interface replaces an earlier one, so no signal or page of that one carries
        // over.
        diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
        // The entities are set before the files are read, so the read finds them and creates the
        // signals without a separate sync_signals(). Tests that change the list afterwards have to
        // call the sync themselves.
        diag->set_entity_list(entity_list(entities));
        diag->add_description_file(dir.filePath("ecu.a2l"));
        ASSERT_EQ(diag->read_description_files(), 0);
    }
    // Writes the module file the interface reads, over the one it read.
    void write_module(const QByteArray &text)
    {
        // WriteOnly truncates, so a shorter text leaves no tail of the longer one behind.
        QFile file(dir.filePath("ecu.a2l"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
    }
    // Looks the record up anew at each call, because a sync or a repeated read may have removed
    // it; null means that the list has no signal of that name. Don't keep the result across a sync
    // unless the test proves that the record stays.
    SignalRecord *signal(const char *name) const { return diag->signal_list()->find(name); }
    // Searches what has been logged so far and does not wait. Lines of an earlier make() in the
    // same test still count.
    bool logged(const std::string &part) const
    {
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Returns the names announced since the last call, in order, and empties the spy. Calling it
    // and ignoring the result discards what a setup step announced.
    QStringList changed_names()
    {
        // Delivers notifications that are still queued as events; without it the spy could miss
        // them, as no event loop runs here.
        QCoreApplication::sendPostedEvents();
        QStringList names;
        // The second argument of signal_changed carries the signal's name.
        for (const QList<QVariant> &arguments : changed)
            names << arguments.at(1).toString();
        changed.clear();
        return names;
    }

    vyr_test::VyrTestShell shell;
    QSignalSpy changed;
    QTemporaryDir dir;
    std::unique_ptr<VyrDiagIf> diag;
};

// A listener that ignores values. It serves to make a signal count as followed, which keeps the
// signal in the list when its entity goes.
class NullListener : public VyrSignalListener
{
public:
    // The listener is a local of the test and goes before the fixture's interface, so it detaches
    // while the signal it follows still exists.
    ~NullListener() override { detach(); }
    void value_changed(const SignalValue &) override {}
};

// Seven entries give five signals: "nowhere" is in the module but has no ECU_ADDRESS, and
// "missing" is not in it. The other five cover a plain integer, two linear conversions, a float
// and a characteristic measured on an event.
TEST_F(DiagSync, EntitiesWithAnObjectOfTheLayerBecomeSignals)
{
    make({{"word", 20, nullptr},
          {"doubled", -1, nullptr},
          {"unscaled", -1, nullptr},
          {"single", -1, nullptr},
          {"limit", -1, "fast"},
          {"nowhere", -1, nullptr},
          {"missing", -1, nullptr}});
    EXPECT_EQ(diag->signal_list()->count(), 5);
    EXPECT_EQ(signal("nowhere"), nullptr) << "no address";
    EXPECT_EQ(signal("missing"), nullptr) << "no object in the layer";

    struct Expected
    {
        const char *name;
        int mode;
        int rate;
        int value_type;
        double min, max;
    };
    // The value type follows from base type and conversion: "doubled" is an SWORD with factor 2
    // and becomes a double, "unscaled" has factor 1 and offset 0 and stays an integer, "single" is
    // a float already. "limit" takes its type from the record layout U16 and is in event mode
    // because its entry names "fast". Rate -1 shows as 1000.
    const Expected expected[] = {{"word", SignalRecord::Polling, 20, SignalValue::Int, 0, 1000},
                                 {"doubled", SignalRecord::Polling, 1000, SignalValue::Double, -10, 10},
                                 {"unscaled", SignalRecord::Polling, 1000, SignalValue::Int, -10, 10},
                                 {"single", SignalRecord::Polling, 1000, SignalValue::Double, 0, 1},
                                 {"limit", SignalRecord::Event, 1000, SignalValue::Int, 0, 500}};
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        SignalRecord *record = signal(e.name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->flags(), 0x101u) << "the sync's own flags are cleared once announced";
        EXPECT_EQ(record->owner(), diag.get());
        EXPECT_EQ(record->mode(), e.mode);
        EXPECT_EQ(record->rate(), e.rate);
        EXPECT_EQ(record->value_type(), e.value_type);
        EXPECT_EQ(record->direction(), SignalRecord::InputOutput);
        EXPECT_EQ(record->characteristic(), SignalRecord::Continuous);
        EXPECT_EQ(record->min(), e.min);
        EXPECT_EQ(record->max(), e.max);
        ASSERT_NE(record->description_ref(), nullptr);
        EXPECT_EQ(record->description_ref()->name(), e.name) << "the description refers to the object";
    }
    // Announcements come in the order of the entity list, one for each signal; the two rejected
    // entries announce nothing.
    EXPECT_EQ(changed_names(), (QStringList{"word", "doubled", "unscaled", "single", "limit"}));
    EXPECT_FALSE(logged("not found")) << "a variable without a raster looks for none";
}

// A variable of each base type the interface codes becomes a signal and is
// announced; one whose record layout names no type the reader knows does not.
TEST_F(DiagSync, VariablesOfEveryCodedBaseTypeBecomeSignals)
{
    // "untyped" has a valid address, 0x2000, so the unknown type in its layout "odd" is what keeps
    // it out. "u16" has both limits 0, the same as a signal without a range, to show that the
    // announcement does not depend on a changed limit.
    const QByteArray text =
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin RECORD_LAYOUT odd FNC_VALUES 1 NO_SUCH_TYPE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
        "/begin MEASUREMENT s8 \"\" SBYTE NO_COMPU_METHOD 0 0 -1 1 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
        "/begin MEASUREMENT u16 \"\" UWORD NO_COMPU_METHOD 0 0 0 0 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/begin MEASUREMENT f32 \"\" FLOAT32_IEEE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x1004 /end MEASUREMENT\n"
        "/begin MEASUREMENT f64 \"\" FLOAT64_IEEE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x1008 /end MEASUREMENT\n"
        "/begin CHARACTERISTIC untyped \"\" VALUE 0x2000 odd 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n"
        "/end MODULE\n/end PROJECT\n";
    make({{"s8", -1, nullptr}, {"u16", -1, nullptr}, {"f32", -1, nullptr}, {"f64", -1, nullptr},
          {"untyped", -1, nullptr}},
         text);
    const std::pair<const char *, int> typed[] = {
        {"s8", SignalValue::Int}, {"u16", SignalValue::Int}, {"f32", SignalValue::Double}, {"f64", SignalValue::Double}};
    for (const auto &[name, value_type] : typed) {
        SCOPED_TRACE(name);
        ASSERT_NE(signal(name), nullptr);
        EXPECT_EQ(signal(name)->value_type(), value_type);
        EXPECT_EQ(signal(name)->flags(), 0x101u) << "announced, also with limits of 0 that change nothing";
    }
    EXPECT_EQ(signal("untyped"), nullptr);
    EXPECT_EQ(changed_names(), (QStringList{"s8", "u16", "f32", "f64"}));
}

// A limit that is not a number is left out by the reader: one limit alone
// gives the signal no range.
TEST_F(DiagSync, OneLimitAloneGivesNoRange)
{
    // Each measurement has a word in place of one limit: "low" keeps the lower limit 5, "high" the
    // upper limit 7.
    const QByteArray text =
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin MEASUREMENT low \"\" UWORD NO_COMPU_METHOD 0 0 5 high ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
        "/begin MEASUREMENT high \"\" UWORD NO_COMPU_METHOD 0 0 low 7 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/end MODULE\n/end PROJECT\n";
    make({{"low", -1, nullptr}, {"high", -1, nullptr}}, text);
    for (const char *name : {"low", "high"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(signal(name), nullptr);
        // The single valid limit must not show through: "low" gives 0 and 0, not 5 and 0, and
        // "high" gives 0 and 0, not 0 and 7.
        EXPECT_EQ(signal(name)->min(), 0.0);
        EXPECT_EQ(signal(name)->max(), 0.0);
    }
}

// A conversion that can be computed as a linear function is applied when a value is decoded. The
// verbal table and the formula are not: their signals stay integers with the raw value, and a
// warning names the conversion and the signal.
TEST_F(DiagSync, LinearRationalFunctionsConvertAndOtherConversionsShowRaw)
{
    // RAT_FUNC coefficients map the physical value to the raw one: COEFFS 0 10 0 0 0 1 means raw =
    // 10 * physical, so decoding divides by 10. With 0 1 0 0 0 1 raw and physical are equal, and
    // the signal can stay an integer.
    const QByteArray text =
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin COMPU_METHOD same_ratio \"\" RAT_FUNC \"%6.3\" \"\" COEFFS 0 1 0 0 0 1 /end COMPU_METHOD\n"
        "/begin COMPU_METHOD tenth_ratio \"\" RAT_FUNC \"%6.3\" \"\" COEFFS 0 10 0 0 0 1 /end COMPU_METHOD\n"
        "/begin COMPU_METHOD states \"\" TAB_VERB \"%6.3\" \"\" COMPU_TAB_REF state_names /end COMPU_METHOD\n"
        "/begin COMPU_VTAB state_names \"\" TAB_VERB 2 0 \"off\" 1 \"on\" /end COMPU_VTAB\n"
        "/begin COMPU_METHOD squared \"\" FORM \"%6.3\" \"\" /begin FORMULA \"X1*X1\" /end FORMULA "
        "/end COMPU_METHOD\n"
        "/begin MEASUREMENT same \"\" UWORD same_ratio 0 0 0 1000 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
        "/begin MEASUREMENT tenth \"\" UWORD tenth_ratio 0 0 0 1000 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/begin MEASUREMENT state \"\" UBYTE states 0 0 0 1 ECU_ADDRESS 0x1004 /end MEASUREMENT\n"
        "/begin MEASUREMENT square \"\" UWORD squared 0 0 0 1000 ECU_ADDRESS 0x1006 /end MEASUREMENT\n"
        "/end MODULE\n/end PROJECT\n";
    make({{"same", -1, nullptr}, {"tenth", -1, nullptr}, {"state", -1, nullptr}, {"square", -1, nullptr}}, text);

    struct Expected
    {
        const char *name;
        int value_type;
        double value_of_raw_250; // the bytes 00 FA, little-endian for the word
        const char *unapplied;    // the conversion the warning names, or null
    };
    // The bytes 00 FA read as a little-endian word are 0xFA00 = 64000. "same" and "square" show
    // that number, "tenth" shows 64000 / 10 = 6400, and "state" is a UBYTE that takes just the
    // first byte, 0.
    const Expected expected[] = {{"same", SignalValue::Int, 250 * 256 + 0, nullptr},
                                 {"tenth", SignalValue::Double, 6400.0, nullptr},
                                 {"state", SignalValue::Int, 0, "states"},
                                 {"square", SignalValue::Int, 250 * 256, "squared"}};
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        SignalRecord *record = signal(e.name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value_type(), e.value_type);
        const auto *object = static_cast<const DescriptionObject *>(record->description_ref());
        ASSERT_NE(object, nullptr);
        const uint8_t bytes[] = {0x00, 0xFA};
        SignalValue value;
        ASSERT_TRUE(DiagValueCoding::of(object, false).decode(bytes, value));
        EXPECT_EQ(value.type, uint32_t(e.value_type));
        // The type tag says which member holds the value, so the comparison picks the member by it
        // and compares as double.
        EXPECT_EQ(value.type == SignalValue::Int ? double(value.int_value) : value.double_value, e.value_of_raw_250);
        // Counts the lines instead of searching for one, so a warning given twice for the same
        // signal fails as well.
        int warnings = 0;
        for (const auto &line : shell.lines)
            warnings += line.text.find("of signal '" + std::string(e.name) + "' is not applied") != std::string::npos;
        EXPECT_EQ(warnings, e.unapplied ? 1 : 0);
        if (e.unapplied) {
            EXPECT_TRUE(logged("Conversion '" + std::string(e.unapplied) + "' of signal '" + e.name +
                               "' is not applied"));
        }
    }
}

// An entity named twice (a settings file written by hand) is measured as
// its last entry says, whether the list came from the settings or from the
// settings dialog.
TEST_F(DiagSync, AnEntityNamedTwiceTakesItsLastEntryEitherWayIn)
{
    // The two entries differ in the rate alone, so a result of 50 shows that the second won and 20
    // that the first did.
    const std::vector<SyncEntity> twice = {{"word", 20, nullptr}, {"word", 50, nullptr}};
    make(twice);
    ASSERT_NE(signal("word"), nullptr);
    EXPECT_EQ(signal("word")->rate(), 50) << "from the dialog";

    // The same two entries in the form of the settings: a group "entity_ref_list" with one group
    // "entity" for each entry. The equal group names are intended, as add_group() has to append a
    // second entry for this test to mean anything.
    QtbConfigGroup group;
    QtbConfigGroup *entities = group.add_group("entity_ref_list");
    for (const SyncEntity &entity : twice) {
        QtbConfigGroup *entry = entities->add_group("entity");
        entry->write_string("name", QString::fromLatin1(entity.name));
        entry->write_int("rate", entity.rate);
    }
    // The file comes from the settings here, so add_description_file() is not called.
    group.write_string("db_file_0", dir.filePath("ecu.a2l"));
    // A new interface, so that the rate of 50 from the first half cannot satisfy the second.
    diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    diag->read_configuration(&group);
    ASSERT_EQ(diag->read_description_files(), 0);
    ASSERT_NE(signal("word"), nullptr);
    EXPECT_EQ(signal("word")->rate(), 50) << "from the settings";
}

// Four bound signals meet a new list that names one of them: "word" has a listener, "unscaled" has
// the keep flag, "doubled" has neither, and "single" stays in the list. A fifth signal, "limit",
// shares its name with a characteristic of the module but was not made by the sync.
TEST_F(DiagSync, AChangedEntityListRebindsRemovesOrKeepsSignals)
{
    make({{"word", -1, nullptr}, {"doubled", -1, nullptr}, {"unscaled", -1, nullptr}, {"single", -1, nullptr}});
    // Drops the announcements of the first read, so the list checked below holds those of the
    // change alone.
    changed_names();
    NullListener follower;
    ASSERT_EQ(diag->add_signal_listener(&follower, signal("word")), 0);
    // Without this flag "unscaled" would go the way of "doubled", since nothing listens to it.
    signal("unscaled")->add_flags(VyrDiagIf::keep_flag);
    // A signal of the same name that is not an ECU variable stays as it is.
    SignalRecord *foreign = diag->new_signal("limit", SignalRecord::Predefined);
    EXPECT_EQ(foreign->flags(), uint32_t(SignalRecord::Predefined));
    // new_signal() creates the record without entering it; the sync can meet it by name once it is
    // in the list, which owns it from here on.
    diag->signal_list()->insert(foreign);
    // As a script's compile leaves a signal it defined.
    const uint32_t foreign_flags = SignalRecord::Predefined | SignalRecord::DefinedByCompile |
                                   SignalRecord::CreatedByScript | SignalRecord::Changed;
    foreign->set_flags(foreign_flags);

    // Only "single" stays, with a new rate; "limit" names the foreign signal.
    diag->set_entity_list(entity_list({{"single", 50, nullptr}, {"limit", -1, nullptr}}));
    // The change takes two steps: set_entity_list() drops the bindings at once, while the records
    // stay in the list until sync_signals() decides which of them to remove.
    EXPECT_EQ(signal("word")->description(), nullptr) << "unbound when the list went";
    diag->sync_signals();
    EXPECT_EQ(signal("doubled"), nullptr) << "no listener, no keep flag: removed";
    ASSERT_NE(signal("unscaled"), nullptr) << "kept";
    EXPECT_EQ(signal("unscaled")->flags() & VyrDiagIf::bound_flag, 0u);
    ASSERT_NE(signal("word"), nullptr) << "followed by a window";
    EXPECT_EQ(signal("word")->flags() & VyrDiagIf::bound_flag, 0u);
    EXPECT_EQ(signal("single")->rate(), 50);
    EXPECT_EQ(signal("limit"), foreign);
    // Even the Changed flag is still set, so the sync neither bound this record nor announced it.
    EXPECT_EQ(foreign->flags(), foreign_flags);
    // "unscaled" is unbound too but has no listener, so it is not announced. "single" comes first
    // although "word" was created before it.
    EXPECT_EQ(changed_names(), (QStringList{"single", "word"})) << "the changed one and the followed unbound one";

    // Back in the list, the kept signal is bound again and loses its keep flag.
    diag->set_entity_list(entity_list({{"unscaled", -1, nullptr}}));
    diag->sync_signals();
    // The exact value shows the binding is back and the keep flag gone. The next list that leaves
    // "unscaled" out would therefore remove it.
    EXPECT_EQ(signal("unscaled")->flags(), 0x101u);
    // Out of the list now, with neither listener nor keep flag, so the second sync removes it.
    EXPECT_EQ(signal("single"), nullptr);
    EXPECT_TRUE(changed_names().contains("unscaled"));
}

// new_signal() filters the flags it is given: of 0x100 | 0x6 | 0x8000 the bit 0x8000 is dropped
// and 0x106 remains. These records never enter a list, so the test owns and deletes them.
TEST_F(DiagSync, SignalsOfTheInterfacesOwnKind)
{
    auto diag_if = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    std::unique_ptr<SignalRecord> plain(diag_if->new_signal("a", SignalRecord::Predefined));
    EXPECT_EQ(plain->flags(), uint32_t(SignalRecord::Predefined));
    std::unique_ptr<SignalRecord> variable(diag_if->new_signal("b", 0x100 | 0x6 | 0x8000));
    EXPECT_EQ(variable->flags(), 0x106u);
    EXPECT_STREQ(variable->name(), "b");
}

// Reads and writes check binding and address before they ask for a master.
TEST_F(DiagSync, ResultsBeforeATransfer)
{
    make({{"word", -1, nullptr}});
    VyrSignalEntry entry;
    entry.bind(signal("word"));
    SignalValue value;
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::protocol_error) << "no master";
    // Takes the address out of the description object and leaves the signal bound, so binding and
    // address can be tested apart.
    signal("word")->description_ref()->set_data_ref(DescriptionObject::address_word, nullptr);
    // There is still no master, yet the result is ok and no longer protocol_error: the address is
    // checked before the master.
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::ok) << "no address: nothing to transfer";
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::ok);
    EXPECT_EQ(value.type, 0u) << "no value";
    // Unbinds the signal while the entry still points to it. The result turns to internal_error
    // although the address is missing too, so the binding is checked first.
    diag->detach_signals();
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::internal_error) << "unbound";
    entry.bind(nullptr);
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::internal_error) << "an entry of no signal";
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::internal_error);
    EXPECT_EQ(diag->read_script_signal(nullptr, value), VyrSignalIf::internal_error) << "no entry";

    // A signal a script defined on the interface is no ECU variable.
    SignalRecord *scripted = diag->new_signal("scripted", SignalRecord::DefinedByCompile);
    // The list takes the record over, and the fixture's interface cleans it up with the others.
    diag->signal_list()->insert(scripted);
    entry.bind(scripted);
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::internal_error);
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::internal_error);
    entry.bind(nullptr);
}

// The debug trace names each written value as its signal holds it.
TEST_F(DiagSync, WrittenValuesReachTheDebugTraceAsTheirSignalsHoldThem)
{
    make({{"word", -1, nullptr}, {"single", -1, nullptr}});
    ASSERT_EQ(signal("word")->value_type(), SignalValue::Int);
    ASSERT_EQ(signal("single")->value_type(), SignalValue::Double);
    VyrSignalEntry entry;
    // The switch is global. No ASSERT stands between here and the line that turns it off, because
    // an early return would leave the trace on for the tests that follow.
    set_debug_trace_enabled(true);
    can_test::StderrCapture capture;
    entry.bind(signal("word"));
    // There is no master, so the write cannot reach an ECU and its result is not looked at; the
    // trace line has to appear all the same.
    diag->write_script_signal(&entry, SignalValue::SignalValue_int(7));
    entry.bind(signal("single"));
    diag->write_script_signal(&entry, SignalValue::SignalValue_double(0.25));
    const std::string trace = capture.restore();
    set_debug_trace_enabled(false);
    entry.bind(nullptr);
    // The integer is traced as "iv" and the double as "dv" with six decimals, so 0.25 reads
    // 0.250000.
    EXPECT_NE(trace.find("sig='word', iv=7"), std::string::npos) << trace;
    EXPECT_NE(trace.find("sig='single', dv=0.250000"), std::string::npos) << trace;
}

// Reading the files again binds the variables to the objects read now: one
// the file no longer has is no signal any more.
TEST_F(DiagSync, AVariableGoneFromTheFileReadAgainIsNoSignalAnyMore)
{
    make({{"word", -1, nullptr}, {"single", -1, nullptr}});
    ASSERT_NE(signal("word"), nullptr);
    QByteArray text = sync_module_text;
    const QByteArray word_line =
        "/begin MEASUREMENT word \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1000 /end MEASUREMENT\n";
    // replace() does nothing when the line is not found. This check catches a change of the module
    // text that is not repeated in word_line.
    ASSERT_TRUE(text.contains(word_line));
    text.replace(word_line, "");
    write_module(text);
    // The same interface with the same entity list reads the rewritten file, so what differs
    // afterwards comes from the file.
    ASSERT_EQ(diag->read_description_files(), 0);
    EXPECT_EQ(signal("word"), nullptr);
    ASSERT_NE(signal("single"), nullptr);
    EXPECT_NE(signal("single")->flags() & VyrDiagIf::bound_flag, 0u);
}

TEST_F(DiagSync, UnknownRasterIsReportedAndTheVariablePolled)
{
    // The module has the event "fast" but none called "slow", so one entry falls back to polling
    // while the other shows that event mode still works beside it.
    make({{"word", -1, "slow"}, {"single", -1, "fast"}});
    EXPECT_TRUE(logged("Raster 'slow' not found"));
    EXPECT_EQ(signal("word")->mode(), SignalRecord::Polling);
    EXPECT_EQ(signal("single")->mode(), SignalRecord::Event);

    // A module without a protocol has no events: its variables are polled.
    QByteArray text = sync_module_text;
    // Everything from the protocol block to the end is cut off, and the two closing lines are
    // added again to keep the file well formed.
    const int if_data = text.indexOf("/begin IF_DATA XCP");
    ASSERT_GT(if_data, 0);
    text = text.left(if_data) + "/end MODULE\n/end PROJECT\n";
    make({{"word", -1, "fast"}}, text);
    ASSERT_NE(signal("word"), nullptr);
    EXPECT_EQ(signal("word")->mode(), SignalRecord::Polling);
}

// The files read again give new events: a variable measured on one takes
// the event of that name read now, or is polled when it is gone.
TEST_F(DiagSync, ARasterGoneFromTheFileReadAgainIsNoLongerMeasuredOn)
{
    make({{"word", -1, "fast"}});
    ASSERT_EQ(signal("word")->mode(), SignalRecord::Event);
    QByteArray text = sync_module_text;
    const QByteArray event_line = "/begin EVENT \"fast\" \"fast\" 0x3 DAQ 0xFF 1 6 0 /end EVENT\n";
    ASSERT_TRUE(text.contains(event_line));
    // The new event keeps the number 0x3 and changes its name alone. That "word" is polled
    // afterwards shows that events are matched by name, not by number.
    text.replace(event_line, "/begin EVENT \"slow\" \"slow\" 0x3 DAQ 0xFF 1 6 0 /end EVENT\n");
    write_module(text);
    ASSERT_EQ(diag->read_description_files(), 0);
    EXPECT_TRUE(logged("Raster 'fast' not found"));
    EXPECT_EQ(signal("word")->mode(), SignalRecord::Polling);
}

// Pages depend on the memory segments and not on the entities, so the list is empty. The module
// has seven segments, one of them of size 0, which leaves six pages.
TEST_F(DiagSync, ShadowPagesOfEveryMemoryType)
{
    make({});
    // The image stays the same object through the rebuilds below, while its pages are looked up
    // again after each one.
    MemoryImage *shadow = diag->memory_image();
    ASSERT_TRUE(diag->has_memory_access());
    // Name, type number, start address and length; start and length repeat the values of the
    // MEMORY_SEGMENT lines.
    const std::tuple<const char *, int, uint32_t, uint32_t> pages[] = {
        {"ram", 1, 0x1000, 16},   {"rom", 2, 0x3000, 2},   {"eprom", 5, 0x4000, 3},
        {"eeprom", 4, 0x5000, 4}, {"flash", 3, 0x2000, 8}, {"registers", 8, 0x6000, 5}};
    EXPECT_EQ(shadow->page_count(), int(std::size(pages))) << "the segment of size 0 gets none";
    EXPECT_TRUE(logged("Memory segment 'broken' of 0 bytes gets no shadow page"));
    for (const auto &[name, kind, start, length] : pages) {
        SCOPED_TRACE(name);
        NamedMemoryPage *page = shadow->find_page(name);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->type(), kind);
        EXPECT_EQ(page->start(), start);
        EXPECT_EQ(page->length(), length);
    }

    // The segments are edited in the layer already read, so the size limits can be tried without
    // writing a file for each.
    DescriptionList *segments = diag->selected_layer()->data_list(DescriptionLayer::memory_segments_word);
    // A page may be as large as 256 MiB; a segment larger than that gets none.
    constexpr int32_t largest_page = 256 << 20;
    // Slot 3 of a segment holds its size. 256 << 20 is 268435456 bytes, the largest size that
    // still gets a page; one byte more is refused below.
    segments->find_by_name("ram")->set_data_ref(3, new DescriptionValue(largest_page));
    ASSERT_EQ(diag->rebuild_shadow_pages(), 0);
    ASSERT_NE(shadow->find_page("ram"), nullptr);
    EXPECT_EQ(shadow->find_page("ram")->length(), uint32_t(largest_page));
    segments->find_by_name("ram")->set_data_ref(3, new DescriptionValue(largest_page + 1));
    // A segment that is passed over is logged and does not fail the rebuild, which still returns
    // 0.
    ASSERT_EQ(diag->rebuild_shadow_pages(), 0);
    EXPECT_EQ(shadow->find_page("ram"), nullptr);
    EXPECT_TRUE(logged("Memory segment 'ram' of 268435457 bytes gets no shadow page"));

    // A segment without a size value gets no page.
    segments->find_by_name("ram")->set_data_ref(3, nullptr);
    ASSERT_EQ(diag->rebuild_shadow_pages(), 0);
    EXPECT_EQ(shadow->find_page("ram"), nullptr);
    // Leaving out "ram" does not stop the rebuild from making the pages of the other segments.
    EXPECT_NE(shadow->find_page("flash"), nullptr);
}

TEST_F(DiagSync, ShadowPagesOfAPublicA2lAreZeroFilledFlash)
{
    VYR_REQUIRE_TESTDATA();
    // Set up by hand instead of through make(), since the file is a given one and no entities are
    // needed to get pages.
    diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    diag->add_description_file(QString::fromStdString(vyr_test::testdata_dir()) +
                               "/a2l/xcplite/test/fixtures/cpp_demo.a2l");
    ASSERT_EQ(diag->read_description_files(), 0);
    EXPECT_TRUE(logged("Rebuild shadow memory pages"));
    const std::pair<const char *, uint32_t> pages[] = {
        {"epk", 8}, {"kParameters", 8}, {"SigGen1", 88}, {"SigGen2", 88}};
    MemoryImage *shadow = diag->memory_image();
    ASSERT_EQ(shadow->page_count(), 4);
    NamedMemoryPage *page = shadow->first_page();
    for (const auto &[name, length] : pages) {
        SCOPED_TRACE(name);
        // The loop follows the next() chain, so a chain shorter than the table has to stop here
        // before the page is used.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->name(), name) << "in the file's order";
        EXPECT_EQ(page->type(), 3);
        EXPECT_STREQ(memory_type_name(page->type()), "FLASH");
        EXPECT_EQ(page->length(), length);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(page->data()), int(length)), QByteArray(int(length), '\0'));
        page = page->next();
    }
    // The page is 88 bytes long, so offset 87 from 0x80020000 is its last byte: the lookup by
    // address has to include the end of the range.
    EXPECT_EQ(shadow->find_page_at(0x80020000 + 87), shadow->find_page("SigGen1"));
}

} // namespace
