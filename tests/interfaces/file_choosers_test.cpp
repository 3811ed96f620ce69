// Every file chooser of the interface dialogs stores the chosen file by one
// rule: relative inside the configuration's folder (the working directory),
// absolute outside it, so that the names still lead to the files once the
// folder has moved. "Make relative path" still climbs out when asked to.
#include "core/vyr_env_var_list.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"
#include "interfaces/widgets/vyr_dialog_serial_settings.h"
#include "interfaces/widgets/vyr_dialog_udp_settings.h"
#include "interfaces/widgets/vyr_dialog_usb_settings.h"
#include "plugin_test_support.h"
#include "tests/app/form_test_support.h"
#include "vyr_test_shell.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The type of the dialog's member picks between this overload and the list's when chooser() is
// instantiated.
QString chooser_text(const QLineEdit *field)
{
    return field->text();
}

// Reads the last entry, where a newly added file is expected; an empty list gives an empty string,
// which then fails the comparison instead of reading a null item.
QString chooser_text(const QListWidget *list)
{
    return list->count() > 0 ? list->item(list->count() - 1)->text() : QString();
}

// Opens the dialog, activates it (and ticks the box the chooser needs),
// clicks the chooser's button and answers what the dialog then holds in the
// chooser's field or list.
template <class Dialog, class Field>
std::function<QString()> chooser(QPushButton *Dialog::*button, Field field, QCheckBox *Dialog::*needed = nullptr)
{
    // Only pointers to members are captured. Each call builds a fresh dialog, so a file chosen for
    // one place can't show up in the result for the next.
    return [button, field, needed] {
        Dialog dialog;
        dialog.set_active(true);
        // click() toggles the box and emits its signals as a user's click does; this relies on the
        // box being unticked in a new dialog.
        if (needed)
            (dialog.*needed)->click();
        (dialog.*button)->click();
        return chooser_text(dialog.*field);
    };
}

struct Chooser
{
    const char *name;
    const char *file; // the chosen file's name, in the folder and outside it
    // Takes no file name: the dialog gets it from the chooser that the fixture installs, which
    // answers with the fixture's `chosen`.
    std::function<QString()> choose;
};

// Initialising the table builds no widget, which matters because it happens before a QApplication
// exists. The file names differ from row to row: files stay in place between rows, and a second
// "plugin.so" would fail because QFile::copy() does not overwrite.
const Chooser choosers[] = {
    {"CAN script", "can.vys",
     chooser<VyrDialogCANBitrate>(&VyrDialogCANBitrate::pb_select_script, &VyrDialogCANBitrate::le_script_file)},
    {"CAN description", "can.dbc",
     chooser<VyrDialogCANBitrate>(&VyrDialogCANBitrate::pb_select_candb, &VyrDialogCANBitrate::lb_candb_files)},
    {"LIN script", "lin.vys",
     chooser<VyrDialogLINBitrate>(&VyrDialogLINBitrate::pb_select_script, &VyrDialogLINBitrate::le_script_file)},
    {"LIN description", "lin.ldf",
     chooser<VyrDialogLINBitrate>(&VyrDialogLINBitrate::pb_select_candb, &VyrDialogLINBitrate::lb_candb_files)},
    {"FlexRay script", "fr.vys",
     chooser<VyrDialogFrSettings>(&VyrDialogFrSettings::pb_select_script, &VyrDialogFrSettings::le_script_file)},
    {"FlexRay CHI", "fr.chi",
     chooser<VyrDialogFrSettings>(&VyrDialogFrSettings::pb_select_chi, &VyrDialogFrSettings::le_chi_file,
                                  &VyrDialogFrSettings::cb_use_chi)},
    {"FlexRay description", "fr.dbc",
     chooser<VyrDialogFrSettings>(&VyrDialogFrSettings::pb_select_candb, &VyrDialogFrSettings::lb_candb_files)},
    {"UDP script", "udp.sig",
     chooser<VyrDialogUdpSettings>(&VyrDialogUdpSettings::pb_select_script, &VyrDialogUdpSettings::le_script_file)},
    {"USB script", "usb.sig",
     chooser<VyrDialogUsbSettings>(&VyrDialogUsbSettings::pb_select_script, &VyrDialogUsbSettings::le_script_file)},
    {"plug-in script", "dll.sig",
     chooser<VyrDialogDllIfSettings>(&VyrDialogDllIfSettings::pb_select_script,
                                     &VyrDialogDllIfSettings::le_script_file)},
    {"plug-in library", "plugin.so",
     chooser<VyrDialogDllIfSettings>(&VyrDialogDllIfSettings::pb_select_dll, &VyrDialogDllIfSettings::le_dll_file)},
    {"serial script", "serial.sig",
     chooser<VyrDialogSerialSettings>(&VyrDialogSerialSettings::pb_select_script_file,
                                      &VyrDialogSerialSettings::le_script_file)},
    {"serial database", "serial.sdb",
     chooser<VyrDialogSerialSettings>(&VyrDialogSerialSettings::pb_select_db_file,
                                      &VyrDialogSerialSettings::le_db_file)},
    {"serial map", "serial.map",
     chooser<VyrDialogSerialSettings>(&VyrDialogSerialSettings::pb_select_map_file,
                                      &VyrDialogSerialSettings::le_map_file)},
    {"diagnostics script", "diag.sig",
     chooser<VyrDialogDiagIfSettings>(&VyrDialogDiagIfSettings::pb_select_script_file,
                                      &VyrDialogDiagIfSettings::le_script_file)},
    {"diagnostics symbols", "diag.map",
     chooser<VyrDialogDiagIfSettings>(&VyrDialogDiagIfSettings::pb_select_symbol_file,
                                      &VyrDialogDiagIfSettings::le_symbol_file)},
    {"diagnostics seed and key library", "seed.so",
     chooser<VyrDialogDiagIfSettings>(&VyrDialogDiagIfSettings::pb_select_dll, &VyrDialogDiagIfSettings::le_dll_file,
                                      &VyrDialogDiagIfSettings::cb_seed_key)},
    {"diagnostics description", "diag.a2l",
     chooser<VyrDialogDiagIfSettings>(&VyrDialogDiagIfSettings::pb_select_db_file,
                                      &VyrDialogDiagIfSettings::lb_db_files)},
};

// Gives each test its own folder tree and makes data/config the working directory. The directory,
// the installed chooser and the variable list are state of the whole process, so TearDown has to
// put them back for the tests that follow.
class FileChoosers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        VyrEnvVarList::set_instance(&variables);
        // Read before the directory changes below, as TearDown returns to it.
        previous_directory = QDir::currentPath();
        for (const char *folder : {"data/config/sub", "outside"})
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        ASSERT_TRUE(QDir::setCurrent(path("data/config")));
        // `chosen` is read when a dialog asks, not now, so a test sets it at any time before the
        // click. The lambda holds the fixture's pointer and must not outlive the fixture.
        set_interface_file_chooser(
            [this](QWidget *, const QString &, const QString &, const QString &) { return chosen; });
    }

    void TearDown() override
    {
        set_interface_file_chooser({});
        // Leaves the temporary tree before `root` deletes it; otherwise the process would be left
        // in a directory that no longer exists.
        QDir::setCurrent(previous_directory);
        // `variables` is a member and goes with the fixture, so the global pointer to it is
        // cleared first.
        VyrEnvVarList::set_instance(nullptr);
    }

    QString path(const QString &name) const { return root.filePath(name); }

    // A file a chooser can read; a library where a dialog loads one.
    void make_file(const QString &name) const
    {
        // Only the plug-in row gets a real library; the others, "seed.so" included, get an empty
        // file. A failed ASSERT leaves just this function, and the calling test goes on.
        if (name.endsWith("plugin.so"))
            ASSERT_TRUE(QFile::copy(plugin_test::plugin_path(), path(name)));
        else
            ASSERT_TRUE(QFile(path(name)).open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
    QString previous_directory;
    vyr_test::VyrTestShell shell;
    VyrEnvVarList variables;
    QString chosen;
};

// Runs every row of the table through three places, then moves the configuration's folder and
// looks up the names the dialogs had stored.
TEST_F(FileChoosers, StoreRelativeInsideTheConfigurationsFolderAndAbsoluteOutsideIt)
{
    const struct
    {
        const char *where;
        const char *folder;
        bool relative;
    } places[] = {{"in the folder", "data/config/", true},
                  {"below it", "data/config/sub/", true},
                  {"beside it", "outside/", false}};
    for (const Chooser &c : choosers) {
        SCOPED_TRACE(c.name);
        QStringList stored;
        for (const auto &place : places) {
            SCOPED_TRACE(place.where);
            const QString file = QString::fromLatin1(place.folder) + c.file;
            make_file(file);
            // The chooser answers with an absolute name, as a file dialog does, so any relative
            // name found afterwards was made by the dialog.
            chosen = path(file);
            const QString name = c.choose();
            // The prefix "data/config/" is 12 characters long: "data/config/sub/can.vys" is
            // expected as "sub/can.vys", while "outside/can.vys" is expected as the full name
            // under the root.
            EXPECT_EQ(name.toStdString(),
                      (place.relative ? file.mid(int(strlen("data/config/"))) : path(file)).toStdString());
            stored << name;
        }
        // The folder moves one level deeper: every stored name still leads to its file.
        ASSERT_TRUE(QDir(root.path()).mkpath("moved"));
        ASSERT_TRUE(QDir().rename(path("data"), path("moved/data")));
        // filePath() puts the folder before a relative name, so "sub/can.vys" is looked up in
        // moved/data/config/sub, and returns an absolute name unchanged. The file outside is thus
        // found where it was, since only `data` has moved.
        for (const QString &name : stored)
            EXPECT_TRUE(QFileInfo::exists(QDir(path("moved/data/config")).filePath(name))) << name.toStdString();
        // Moved back and entered again by name, so the next row finds the tree and working
        // directory as SetUp left them.
        ASSERT_TRUE(QDir().rename(path("moved/data"), path("data")));
        ASSERT_TRUE(QDir::setCurrent(path("data/config")));
    }
}

// A library in the configuration's folder is stored under its bare name,
// which the loader would look for in the system's folders: the dialog loads
// it from the folder and shows its properties.
TEST_F(FileChoosers, APlugInLibraryStoredRelativeIsLoadedFromTheConfigurationsFolder)
{
    make_file("data/config/plugin.so");
    chosen = path("data/config/plugin.so");
    VyrDialogDllIfSettings dialog;
    dialog.set_active(true);
    dialog.pb_select_dll->click();
    EXPECT_EQ(dialog.le_dll_file->text().toStdString(), "plugin.so");
    // The click alone has to both store the name and load the library: nothing else here asks for
    // the properties.
    EXPECT_GT(dialog.property_table->rowCount(), 0);
}

// What the user asks of the path menu is made as asked: a climb out of the
// folder too.
TEST_F(FileChoosers, MakeRelativePathStillClimbsOutOfTheFolder)
{
    make_file("outside/can.vys");
    chosen = path("outside/can.vys");
    VyrDialogCANBitrate dialog;
    dialog.set_active(true);
    dialog.pb_select_script->click();
    // The field must start out absolute, or the menu action below would have nothing to convert
    // and the test would prove nothing.
    ASSERT_EQ(dialog.le_script_file->text(), path("outside/can.vys"));
    // The caller owns the menu. It is never shown: its action is found by object name and
    // triggered directly.
    std::unique_ptr<QMenu> menu(dialog.make_script_menu());
    menu->findChild<QAction *>("action_relative")->trigger();
    // From data/config, one ".." leads to data and the second to the root, where "outside" lies.
    EXPECT_EQ(dialog.le_script_file->text().toStdString(), "../../outside/can.vys");
}

// The choosers hand their caption, starting file and filter on: to the
// chooser installed, and without one to Qt's file dialog.
TEST(FileChooserArguments, CaptionStartAndFilterReachTheDialog)
{
    QTemporaryDir dir;
    // The file is never created; only its folder has to exist for Qt's dialog to open there.
    const QString start = dir.filePath("start.txt");
    const QString filter = "Text Files (*.txt)";
    // Each call is made twice, first with a chooser installed and then without one; what it
    // returns is not looked at.
    const struct
    {
        const char *name;
        std::function<void()> choose;
    } calls[] = {
        {"open", [&] { choose_interface_file(nullptr, "Caption", start, filter); }},
        {"save", [&] { choose_interface_save_file(nullptr, "Caption", start, filter); }},
        {"open several", [&] { choose_interface_files(nullptr, "Caption", start, filter); }},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        set_interface_file_chooser(
            [&seen](QWidget *, const QString &caption, const QString &from, const QString &offered) {
                seen << caption << from << offered;
                return QString();
            });
        c.choose();
        // One comparison covers the order of the three arguments, their unchanged text and that
        // the chooser was asked exactly once.
        EXPECT_EQ(seen, QStringList({"Caption", start, filter}));
        // Removing the chooser lets the second call reach Qt's dialog, and drops the reference to
        // `seen`, which ends with this round of the loop.
        set_interface_file_chooser({});
        // Has to be set up before the call, which blocks in the modal dialog until reject() closes
        // it.
        form_test::when_modal([&dir, &filter](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QString("Caption"));
            EXPECT_EQ(dialog->nameFilters(), QStringList({filter}));
            // The starting name is a file, so the dialog is expected to open in the folder that
            // holds it.
            EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
            dialog->reject();
        });
        c.choose();
    }
}

} // namespace
