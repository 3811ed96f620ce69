// Configure of the diagnostics interface against a stand-in settings dialog:
// every value goes into the dialog, an accepted dialog that changed nothing
// changes nothing, and each value changed alone comes back into the keys and
// marks the configuration changed.
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/diag_settings_dialog.h"
#include "interfaces/diag/diag_working_set.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/qtb_config.h"
#include "diag_settings_support.h"
#include "vyr_test_shell.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using EntityChoice = VyrDiagSettingsDialog::EntityChoice;

// What the dialog holds: filled by configure, edited by the test's run.
struct DialogValues
{
    bool active = false;
    QString channel;
    QStringList files;
    QString symbol, script, dll, dbc, gen_script, gen_suppl, options;
    bool seed_key = false, generate = false;
    // Both start at -1, so a setter that configure skipped would show in the first test, which
    // expects log_and_reconnect and 7.
    int fail_action = -1, reconnect = -1;
    std::vector<EntityChoice> entities;
    bool references_changed = false;
    // Not owned here. It is the pointer configure passed to set_working_set, and the variant test
    // selects a layer through it while the dialog runs.
    DiagWorkingSet *working_set = nullptr;
};

// The values configure filled in, and the edit an accepted run makes.
DialogValues s_shown;
// Must be set before each configure, because run calls it without a check and an empty
// std::function throws. It may capture a test's locals by reference, which is why the fixture's
// destructor empties it.
std::function<void(DialogValues &)> s_edit;

// Setters store into `v` and getters read it back, so a value the edit leaves alone returns to
// configure exactly as it came. The dialog is created by the factory, out of the test's reach, so
// a test talks to it only through s_shown and s_edit.
class StandInDialog : public VyrDiagSettingsDialog
{
public:
    void set_active(bool active) override { v.active = active; }
    bool active() const override { return v.active; }
    void set_channel_name(const QString &id) override { v.channel = id; }
    QString channel_name() const override { return v.channel; }
    void add_description_file(const QString &name) override { v.files << name; }
    // QStringList::value gives an empty string for an index past the end, so reading more files
    // than the edit left does no harm.
    QString description_file(int i) const override { return v.files.value(i); }
    void set_symbol_file(const QString &file) override { v.symbol = file; }
    QString symbol_file() const override { return v.symbol; }
    void set_script_file(const QString &file) override { v.script = file; }
    QString script_file() const override { return v.script; }
    void set_dll_file(const QString &file) override { v.dll = file; }
    QString dll_file() const override { return v.dll; }
    void set_dbc_file(const QString &file) override { v.dbc = file; }
    QString dbc_file() const override { return v.dbc; }
    void set_gen_script_file(const QString &file) override { v.gen_script = file; }
    QString gen_script_file() const override { return v.gen_script; }
    void set_gen_suppl_file(const QString &file) override { v.gen_suppl = file; }
    QString gen_suppl_file() const override { return v.gen_suppl; }
    void set_options(const QString &text) override { v.options = text; }
    QString options() const override { return v.options; }
    void set_use_seed_key(bool on) override { v.seed_key = on; }
    bool use_seed_key() const override { return v.seed_key; }
    void set_generate_output_files(bool on) override { v.generate = on; }
    bool generate_output_files() const override { return v.generate; }
    void set_fail_action(int action) override { v.fail_action = action; }
    int fail_action() const override { return v.fail_action; }
    void set_reconnect_time(int seconds) override { v.reconnect = seconds; }
    int reconnect_time() const override { return v.reconnect; }
    void set_interface(VyrDiagIf *) override {}
    void set_working_set(DiagWorkingSet *working_set) override { v.working_set = working_set; }
    // Filling the list does not raise references_changed; only an edit does.
    void set_reference_list(const std::vector<EntityChoice> &entities) override { v.entities = entities; }
    void reset_description_list_changed() override {}
    bool run() override
    {
        // Copied before the edit, so s_shown holds what configure filled in and not what the test
        // then changed.
        s_shown = v;
        s_edit(v);
        // Every run counts as accepted; a cancelled dialog does not occur in these tests.
        return true;
    }
    // Hands over no set of its own, so a layer can be changed only in the set that configure
    // passed in.
    std::unique_ptr<DiagWorkingSet> take_working_set() override { return nullptr; }
    bool references_changed() const override { return v.references_changed; }
    std::vector<EntityChoice> reference_list() override { return v.entities; }

private:
    DialogValues v;
};

class DiagConfigure : public ::testing::Test
{
protected:
    DiagConfigure()
    {
        // Each call builds a new dialog with default values, so nothing from one run carries over
        // into the next when a test configures several times.
        set_diag_settings_dialog_factory(
            [](QWidget *) -> std::unique_ptr<VyrDiagSettingsDialog> { return std::make_unique<StandInDialog>(); });
    }
    ~DiagConfigure() override
    {
        set_diag_settings_dialog_factory(nullptr);
        s_edit = nullptr;
    }
    // Every setting given; the description file is `description`, in the
    // test's folder (absent unless the test writes it).
    void make(const QString &description = QStringLiteral("ecu.a2l"))
    {
        QtbConfigGroup group;
        group.write_bool("active", true);
        group.write_string("channel_name", QStringLiteral("Udp1"));
        group.write_string("db_file_0", dir.filePath(description));
        // The files are numbered from 0 and the count says how many there are: one file means
        // db_file_0 and a count of 1.
        group.write_int("db_file_count", 1);
        group.write_string("symbol_file", dir.filePath("ecu.map"));
        group.write_string("script_file", dir.filePath("ecu.vsc"));
        group.write_string("dll_file", dir.filePath("seed.so"));
        group.write_string("dbc_file", dir.filePath("out.dbc"));
        // This key reaches the dialog as gen_script, not under a name of its own; the first test
        // expects out.atab there.
        group.write_string("atab_file", dir.filePath("out.atab"));
        group.write_string("gen_suppl_file", dir.filePath("out.sup"));
        group.write_string("options", QStringLiteral("generate_script_for_porsche_gateway"));
        diag_test::write_switches_and_entities(group);
        // The new interface is created before reset deletes the previous one. The cast is
        // unchecked and relies on "Diag" yielding a VyrDiagIf; a null result stays null and is
        // caught by the assertion below.
        diag.reset(static_cast<VyrDiagIf *>(create_signal_if("Diag", &group, &shell, &shell.notification).release()));
        ASSERT_TRUE(diag);
    }
    // The interface's keys as written.
    QtbConfigGroup *written()
    {
        // A fresh configuration for each call, so the first group is the one just written. The
        // returned pointer leads into `config` and must not be used after another call.
        config = std::make_unique<QtbConfig>();
        diag->write_configuration(*config);
        return config->first_group();
    }

    // Declared before `diag`, so it is destroyed after it: the interface holds on to the shell and
    // its notification for as long as it lives.
    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    std::unique_ptr<VyrDiagIf> diag;
    std::unique_ptr<QtbConfig> config;
};

TEST_F(DiagConfigure, AnAcceptedDialogThatChangedNothingChangesNothing)
{
    make();
    // Created after make, so only signals sent from configure onwards are counted.
    QSignalSpy changes(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
    // A raster set and set back still counts as an edit of the list.
    s_edit = [](DialogValues &v) { v.references_changed = true; };
    // The edit raises the flag but leaves the entities as they were, so configure has to compare
    // the lists themselves to return false.
    EXPECT_FALSE(diag->configure(nullptr));
    EXPECT_EQ(changes.count(), 0);

    EXPECT_TRUE(s_shown.active);
    EXPECT_EQ(s_shown.channel, "Udp1");
    EXPECT_EQ(s_shown.files, QStringList({dir.filePath("ecu.a2l")}));
    EXPECT_EQ(s_shown.symbol, dir.filePath("ecu.map"));
    EXPECT_EQ(s_shown.script, dir.filePath("ecu.vsc"));
    EXPECT_EQ(s_shown.dll, dir.filePath("seed.so"));
    EXPECT_EQ(s_shown.dbc, dir.filePath("out.dbc"));
    EXPECT_EQ(s_shown.gen_script, dir.filePath("out.atab"));
    EXPECT_EQ(s_shown.gen_suppl, dir.filePath("out.sup"));
    EXPECT_EQ(s_shown.options, "generate_script_for_porsche_gateway");
    EXPECT_TRUE(s_shown.seed_key);
    EXPECT_TRUE(s_shown.generate);
    EXPECT_EQ(s_shown.fail_action, VyrSignalIf::log_and_reconnect);
    EXPECT_EQ(s_shown.reconnect, 7);
    // An assertion that ends the test, since the lines below index both entries.
    ASSERT_EQ(s_shown.entities.size(), 2u);
    EXPECT_EQ(s_shown.entities[0].name, "engine_speed");
    EXPECT_EQ(s_shown.entities[0].rate, 250);
    EXPECT_TRUE(s_shown.entities[0].has_rate);
    EXPECT_EQ(s_shown.entities[0].raster, "fast");
    EXPECT_EQ(s_shown.entities[1].name, "idle");
    EXPECT_FALSE(s_shown.entities[1].has_rate);
    EXPECT_TRUE(s_shown.entities[1].raster.isEmpty());
}

// Each value changed alone is taken and marks the configuration changed.
TEST_F(DiagConfigure, EachValueChangedAloneIsTakenIntoTheKeys)
{
    struct Case
    {
        const char *what;
        std::function<void(DialogValues &)> edit;
        std::function<void(QtbConfigGroup &)> check;
    };
    // This file is never written to disk. The lambdas below capture the name by reference, so it
    // has to outlive the loop.
    const QString other_file = dir.filePath("other.a2l");
    const Case cases[] = {
        {"inactive, with a reconnect time", [](DialogValues &v) { v.active = false; },
         [](QtbConfigGroup &keys) { EXPECT_FALSE(keys.read_bool("active", true)); }},
        {"a rate", [](DialogValues &v) {
             v.references_changed = true;
             // engine_speed goes from 250 to 50; the flag is raised as well, as an edit of the
             // list would do.
             v.entities[0].rate = 50;
         },
         [](QtbConfigGroup &keys) {
             QtbConfigGroup *entities = keys.get_group("entity_ref_list");
             ASSERT_NE(entities, nullptr);
             ASSERT_NE(entities->first_group(), nullptr);
             // The default of 0 differs from the expected 50, so a missing key fails too. The
             // other checks pick their defaults the same way, such as true for `active`.
             EXPECT_EQ(entities->first_group()->read_int("rate", 0), 50);
         }},
        // Neither file is there: no layer before and none after.
        {"the description file", [&](DialogValues &v) { v.files = QStringList({other_file}); },
         [&](QtbConfigGroup &keys) {
             EXPECT_EQ(keys.read_int("db_file_count", 0), 1);
             EXPECT_EQ(keys.read_string("db_file_0", QString()), other_file);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every row from the same settings, so that each change really stands alone.
        make();
        QSignalSpy changes(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
        s_edit = c.edit;
        EXPECT_TRUE(diag->configure(nullptr));
        EXPECT_EQ(changes.count(), 1);
        QtbConfigGroup *keys = written();
        ASSERT_NE(keys, nullptr);
        c.check(*keys);
    }
}

// The output files are written at the start only where the setup text asks
// for the gateway script: a new interface whose dialog turns them on with
// no setup text writes none, and with that text it does.
TEST_F(DiagConfigure, OutputFilesTurnedOnInANewInterfaceWaitForTheSetupTextsAsking)
{
    for (const QString &options : {QString(), QStringLiteral("generate_script_for_porsche_gateway")}) {
        SCOPED_TRACE(options.toStdString());
        const QString table = dir.filePath("new.atab");
        // Clears the table before each round, so its existence below can only come from this
        // round's start.
        QFile::remove(table);
        // No settings group here, unlike make: the interface starts from its defaults and gets its
        // values from the dialog alone.
        diag.reset(static_cast<VyrDiagIf *>(create_signal_if("Diag", nullptr, &shell, &shell.notification).release()));
        ASSERT_TRUE(diag);
        s_edit = [&](DialogValues &v) {
            v.generate = true;
            v.gen_script = table;
            v.options = options;
        };
        // Both rounds count as a change, even the one without setup text that will write no file.
        EXPECT_TRUE(diag->configure(nullptr));
        diag->prepare_start();
        // With the empty text the table must be absent, with the gateway text it must be present.
        EXPECT_EQ(QFile::exists(table), !options.isEmpty());
        diag->stop();
    }
}

// Another variant chosen in the dialog (the project above the module) is a
// change by itself.
TEST_F(DiagConfigure, AnotherVariantAloneIsAChange)
{
    QFile file(dir.filePath("ecu.a2l"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n/end MODULE\n/end PROJECT\n");
    // Closing flushes the text to disk before make creates the interface that reads it.
    file.close();
    make();
    ASSERT_NE(diag->selected_layer(), nullptr);
    QSignalSpy changes(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
    // No value of the dialog itself changes, so configure can notice the new choice only in the
    // working set.
    s_edit = [](DialogValues &v) { v.working_set->select_layer("P"); };
    EXPECT_TRUE(diag->configure(nullptr));
    EXPECT_EQ(changes.count(), 1);
    QtbConfigGroup *keys = written();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->read_string("group_name", QString()), "P");
}

} // namespace
