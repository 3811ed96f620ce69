// The log-to-file dialog driven through its widgets: loading and applying a
// LogFile, enabling by the switches, switching the format, Cancel and the
// file dialog with its unwritable-path message.
#include "core/vyr_trigger.h"
#include "test_paths.h"
#include "windows/logging/log_file.h"
#include "windows/logging/vyr_dialog_log_to_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A second writable format, so that the dialog has a format to switch to.
class PlainLogFile : public LogFile
{
public:
    int write_message(const VyrCanMessage &, uint32_t &bytes_written) override
    {
        bytes_written = 0;
        return Success;
    }
    // Its options dialog reports a change.
    bool setup_dialog(QWidget *parent) override
    {
        setup_parent = parent;
        return true;
    }
    QWidget *setup_parent = nullptr;
};

const LogFileFormat g_plain("Plain", "test format", "test format\n", "pln", LogFileFormat::Writable,
                             [] { return std::unique_ptr<LogFile>(new PlainLogFile); });
// Readable only: never offered.
const LogFileFormat g_read_only("Replay only", "test format", "test format\n", "rpl", LogFileFormat::Readable,
                                [] { return std::unique_ptr<LogFile>(new PlainLogFile); });

// The program's own desktop, kept before the tests put theirs in its place.
const VyrDialogLogToFile::Desktop g_native_desktop = VyrDialogLogToFile::desktop();

QString chosen_file;
QString offered_start;
QString offered_filter;
bool writable = true;
QString error_caption;
QString error_text;

QString choose(QWidget *, const QString &start, const QString &filter)
{
    offered_start = start;
    offered_filter = filter;
    return chosen_file;
}
bool is_writable(const QString &) { return writable; }
void show_error(QWidget *, const QString &caption, const QString &text)
{
    error_caption = caption;
    error_text = text;
}

// Picks a format by the keyboard, as a user would.
void choose_format(VyrDialogLogToFile &dialog, const QString &name)
{
    QComboBox *combo = dialog.combo_format;
    const int wanted = combo->findText(name);
    ASSERT_GE(wanted, 0);
    combo->setFocus();
    while (combo->currentIndex() != wanted)
        QTest::keyClick(combo, combo->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
}

class LogToFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VyrDialogLogToFile::desktop() = {choose, is_writable, show_error};
        error_caption.clear();
        error_text.clear();
        writable = true;
        VyrTriggerList::set_instance(&triggers);
        new VyrTrigger(&triggers, QStringLiteral("Start"));
        new VyrTrigger(&triggers, QStringLiteral("Stop"));
        ascii = LogFileFormat::create("ASCII");
        ascii->set_file_name("trace.txt");
        ascii->set_active(true);
        ascii->set_write_mode(LogFile::Overwrite);
        ascii->set_size_mode(LogFile::LimitBytes);
        ascii->set_max_bytes(5000000);
        ascii->set_max_messages(777);
        ascii->set_max_pretrigger_messages(3000);
    }
    void TearDown() override { VyrTriggerList::set_instance(nullptr); }

    VyrTriggerList triggers;
    std::unique_ptr<LogFile> ascii;
};

TEST_F(LogToFileDialogTest, OffersWritableFormatsAndShowsTheLoadedFile)
{
    VyrDialogLogToFile dialog;
    QStringList formats;
    for (int i = 0; i < dialog.combo_format->count(); ++i)
        formats << dialog.combo_format->itemText(i);
    formats.sort();
    EXPECT_EQ(formats, QStringList({"ASCII", "ASCII (Vector)", "Binary (mdf)", "Plain", "VYR-BINARY"}));
    EXPECT_EQ(dialog.combo_trigger_name->count(), 2);

    ascii->set_delete_empty_files(true);
    ascii->set_enable_trigger(true);
    ascii->set_trigger(triggers.find("Stop"));
    dialog.load(ascii.get());
    dialog.polish();
    EXPECT_EQ(dialog.current(), ascii.get());
    EXPECT_TRUE(dialog.cb_delete_empty_files->isChecked());
    EXPECT_TRUE(dialog.cb_enable_trigger->isChecked());
    EXPECT_EQ(dialog.combo_trigger_name->currentText(), "Stop");
    EXPECT_EQ(dialog.le_logfile_name->text(), "trace.txt");
    EXPECT_TRUE(dialog.rb_overwrite->isChecked());
    EXPECT_TRUE(dialog.rb_max_size->isChecked());
    EXPECT_EQ(dialog.cb_max_size->currentText(), "5 MByte");
    EXPECT_TRUE(dialog.cb_max_size->isEnabled());
    EXPECT_FALSE(dialog.cb_max_messages->isEnabled());
    EXPECT_EQ(dialog.cb_max_messages->currentText(), "777");
    EXPECT_EQ(dialog.combo_pre_trigger->currentText(), "3000");
    EXPECT_FALSE(dialog.has_changed());

    // The limits of the typed numbers: 0 up to the limit.
    const struct
    {
        QComboBox *combo;
        QString text;
        bool acceptable;
    } typed[] = {
        {dialog.cb_max_messages, "0", true},          {dialog.cb_max_messages, "100000000", true},
        {dialog.cb_max_messages, "100000001", false}, {dialog.combo_pre_trigger, "0", true},
        {dialog.combo_pre_trigger, "50000", true},    {dialog.combo_pre_trigger, "50001", false},
    };
    for (auto c : typed) {
        int at = 0;
        EXPECT_EQ(c.combo->validator()->validate(c.text, at) == QValidator::Acceptable, c.acceptable)
            << c.combo->objectName().toStdString() << " " << c.text.toStdString();
    }
}

// Each write mode and size mode of a loaded file checks its button; a mode
// without a button (a file set to be read, a size mode from a newer
// configuration) leaves the buttons as they were.
TEST_F(LogToFileDialogTest, LoadedModesCheckTheirButtons)
{
    VyrDialogLogToFile dialog;
    const struct
    {
        int write_mode, size_mode;
        QRadioButton *write, *size;
    } cases[] = {
        {LogFile::Numbered, LogFile::LimitMessages, dialog.rb_increment_filename, dialog.rb_max_messages},
        {LogFile::Append, LogFile::Unlimited, dialog.rb_append, dialog.rb_no_limit},
        {LogFile::Overwrite, LogFile::LimitBytes, dialog.rb_overwrite, dialog.rb_max_size},
        {LogFile::ReadMode, 3, dialog.rb_overwrite, dialog.rb_max_size},
        {-1, -1, dialog.rb_overwrite, dialog.rb_max_size},
    };
    for (const auto &c : cases) {
        ascii->set_write_mode(c.write_mode);
        ascii->set_size_mode(c.size_mode);
        dialog.load(ascii.get());
        EXPECT_TRUE(c.write->isChecked()) << c.write_mode;
        EXPECT_TRUE(c.size->isChecked()) << c.size_mode;
    }
}

TEST_F(LogToFileDialogTest, EnablingFollowsTheSwitches)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    QWidget *const follow_active[] = {dialog.combo_format, dialog.pb_popup_logfile, dialog.pb_select_logfile,
                                      dialog.bg_write_mode, dialog.bg_max_size, dialog.le_logfile_name,
                                      dialog.cb_delete_empty_files, dialog.cb_enable_trigger, dialog.pb_setup};
    for (QWidget *widget : follow_active)
        EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_FALSE(dialog.combo_trigger_name->isEnabled());
    EXPECT_TRUE(dialog.pb_ok->isEnabled());

    // The limit's field follows its choice.
    dialog.rb_max_messages->click();
    EXPECT_TRUE(dialog.cb_max_messages->isEnabled());
    EXPECT_FALSE(dialog.cb_max_size->isEnabled());
    dialog.rb_max_size->click();
    EXPECT_FALSE(dialog.cb_max_messages->isEnabled());
    EXPECT_TRUE(dialog.cb_max_size->isEnabled());

    dialog.cb_enable_trigger->click();
    EXPECT_TRUE(dialog.combo_trigger_name->isEnabled());
    EXPECT_TRUE(dialog.combo_pre_trigger->isEnabled());

    // An empty file name blocks OK only while logging is on.
    dialog.le_logfile_name->clear();
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
    dialog.cb_enable_logging->click();
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    for (QWidget *widget : follow_active)
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    EXPECT_FALSE(dialog.combo_trigger_name->isEnabled());
    EXPECT_FALSE(dialog.combo_pre_trigger->isEnabled());
    EXPECT_TRUE(dialog.pb_help->isEnabled());
    EXPECT_TRUE(dialog.cb_enable_logging->isEnabled());
}

TEST_F(LogToFileDialogTest, ApplyWritesTheControlsBack)
{
    ascii->set_max_bytes(1234); // no entry: shown as the first, stored back as it
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    EXPECT_EQ(dialog.cb_max_size->currentIndex(), 0);
    dialog.rb_increment_filename->click();
    dialog.cb_delete_empty_files->click();
    dialog.cb_enable_trigger->click();
    dialog.combo_trigger_name->setCurrentText("Stop");
    dialog.combo_pre_trigger->setCurrentText("250");
    dialog.cb_max_messages->setCurrentText("555");

    EXPECT_EQ(dialog.apply(), ascii.get());
    EXPECT_FALSE(dialog.has_changed());
    EXPECT_EQ(ascii->max_bytes(), 100000u);
    EXPECT_EQ(ascii->write_mode(), LogFile::Numbered);
    EXPECT_EQ(ascii->size_mode(), LogFile::LimitBytes);
    EXPECT_TRUE(ascii->delete_empty_files());
    EXPECT_TRUE(ascii->enable_trigger());
    EXPECT_EQ(ascii->trigger_name(), "Stop");
    EXPECT_EQ(ascii->max_pretrigger_messages(), 250u);
    EXPECT_EQ(ascii->max_messages(), 555u);
}

// Each choice of the limit and of the size list goes back to the file as it
// was chosen, and the logging switch shows whether the file is active,
// whatever its other settings.
TEST_F(LogToFileDialogTest, EachLimitAndSizeChoiceIsAppliedAsChosen)
{
    const struct
    {
        QRadioButton *VyrDialogLogToFile::*limit;
        int size_entry;
        int size_mode;
    } cases[] = {
        {&VyrDialogLogToFile::rb_no_limit, 1, LogFile::Unlimited},
        {&VyrDialogLogToFile::rb_max_messages, 2, LogFile::LimitMessages},
        {&VyrDialogLogToFile::rb_max_size, int(std::size(VyrDialogLogToFile::max_size_entries)) - 1,
         LogFile::LimitBytes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size_mode);
        ascii->set_active(false);
        ascii->set_write_mode(LogFile::Overwrite);
        VyrDialogLogToFile dialog;
        dialog.load(ascii.get());
        EXPECT_FALSE(dialog.cb_enable_logging->isChecked());
        (dialog.*c.limit)->setChecked(true);
        dialog.cb_max_size->setCurrentIndex(c.size_entry);
        dialog.apply();
        EXPECT_EQ(ascii->size_mode(), c.size_mode);
        EXPECT_EQ(ascii->write_mode(), LogFile::Overwrite);
        EXPECT_EQ(ascii->max_bytes(), VyrDialogLogToFile::max_size_entries[c.size_entry]);
    }
    // Each size entry applies the bytes its text names ("500 kByte" is 500000).
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.rb_max_size->setChecked(true);
    for (int i = 0; i < dialog.cb_max_size->count(); ++i) {
        const QStringList words = dialog.cb_max_size->itemText(i).split(' ');
        ASSERT_EQ(words.size(), 2) << dialog.cb_max_size->itemText(i).toStdString();
        dialog.cb_max_size->setCurrentIndex(i);
        dialog.apply();
        EXPECT_EQ(ascii->max_bytes(), words[0].toUInt() * (words[1] == "kByte" ? 1000u : 1000000u)) << words.join(' ').toStdString();
    }
}

TEST_F(LogToFileDialogTest, SwitchingFormatMakesANewLogFileAndCancelDropsIt)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    choose_format(dialog, "Plain");
    LogFile *plain = dialog.current();
    ASSERT_NE(plain, ascii.get());
    EXPECT_EQ(plain->format()->name(), "Plain");
    EXPECT_EQ(dialog.le_logfile_name->text(), "trace.pln");
    EXPECT_TRUE(dialog.has_changed());
    EXPECT_FALSE(dialog.pb_setup->isEnabled()); // the format has no options

    // Back to ASCII: yet another object, the loaded one stays untouched.
    choose_format(dialog, "ASCII");
    EXPECT_EQ(dialog.le_logfile_name->text(), "trace.txt");
    ASSERT_NE(dialog.current(), ascii.get());
    EXPECT_EQ(dialog.current()->format()->name(), "ASCII");

    dialog.pbutton_cancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.current(), ascii.get());
    EXPECT_EQ(ascii->file_name(), "trace.txt");
    EXPECT_EQ(ascii->write_mode(), LogFile::Overwrite);
}

TEST_F(LogToFileDialogTest, BinaryMdfAndVectorFormatsTakeTheirExtensionsAndOptions)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    const struct
    {
        const char *format, *file;
        bool setup;
    } cases[] = {
        {"VYR-BINARY", "trace.wbl", false},
        {"Binary (mdf)", "trace.log", false},
        {"ASCII (Vector)", "trace.asc", true},
    };
    for (const auto &c : cases) {
        choose_format(dialog, c.format);
        EXPECT_EQ(dialog.current()->format()->name(), c.format);
        EXPECT_EQ(dialog.le_logfile_name->text(), c.file);
        EXPECT_EQ(dialog.pb_setup->isEnabled(), c.setup) << c.format;
    }
}

// A name that already ends in the new format's extension stays as it is, and
// Setup still follows the format.
TEST_F(LogToFileDialogTest, SetupFollowsAFormatWhoseExtensionTheNameHasAlready)
{
    ascii->set_file_name("trace.log");
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    ASSERT_TRUE(dialog.pb_setup->isEnabled());
    // Straight there by its first letter: no other format's name comes between.
    dialog.combo_format->setFocus();
    QTest::keyClick(dialog.combo_format, Qt::Key_B);
    EXPECT_EQ(dialog.current()->format()->name(), "Binary (mdf)");
    EXPECT_EQ(dialog.le_logfile_name->text(), "trace.log");
    EXPECT_FALSE(dialog.pb_setup->isEnabled());
}

TEST_F(LogToFileDialogTest, AcceptedNewFormatIsHandedOver)
{
    std::unique_ptr<LogFile> kept;
    {
        VyrDialogLogToFile dialog;
        dialog.load(ascii.get());
        choose_format(dialog, "Plain");
        kept.reset(dialog.apply());
        EXPECT_TRUE(dialog.has_changed());
    }
    ASSERT_NE(kept.get(), ascii.get());
    EXPECT_EQ(kept->file_name(), "trace.pln");
    EXPECT_TRUE(kept->active());
}

TEST_F(LogToFileDialogTest, NothingLoadedMakesALogFileOfTheChosenFormat)
{
    VyrDialogLogToFile dialog;
    dialog.load(nullptr);
    EXPECT_EQ(dialog.apply(), nullptr); // nothing made before the dialog shows
    dialog.show();
    ASSERT_NE(dialog.current(), nullptr);
    EXPECT_EQ(QString::fromStdString(dialog.current()->format()->name()), dialog.combo_format->currentText());
    // A new log appends to its file.
    EXPECT_TRUE(dialog.rb_append->isChecked());
    EXPECT_TRUE(dialog.has_changed());
    std::unique_ptr<LogFile> kept(dialog.apply());
    EXPECT_EQ(kept.get(), dialog.current());
}

// Loaded again with nothing after a file that logs, the dialog keeps the
// switches as they were; the file it makes on showing offers its options.
TEST_F(LogToFileDialogTest, ALogFileMadeOnShowingOffersItsOptions)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.load(nullptr);
    ASSERT_TRUE(dialog.cb_enable_logging->isChecked());
    EXPECT_FALSE(dialog.pb_setup->isEnabled());
    dialog.show();
    ASSERT_NE(dialog.current(), nullptr);
    EXPECT_EQ(dialog.current()->format()->name(), "ASCII");
    EXPECT_TRUE(dialog.pb_setup->isEnabled());
}

TEST_F(LogToFileDialogTest, FileDialogAppendsTheExtensionAndRefusesUnwritableFiles)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();

    chosen_file = "/tmp/capture";
    dialog.pb_select_logfile->click();
    EXPECT_EQ(offered_start, "trace.txt");
    EXPECT_EQ(offered_filter, "*.txt");
    EXPECT_EQ(dialog.le_logfile_name->text(), "/tmp/capture.txt");

    chosen_file = "/tmp/CAPTURE2.TXT";
    dialog.pb_select_logfile->click();
    EXPECT_EQ(dialog.le_logfile_name->text(), "/tmp/CAPTURE2.TXT");

    // An existing file that cannot be written: the message, and no change.
    chosen_file = vyr_test::source_dir() + "/tests/logging/log_to_file_dialog_test.cpp";
    writable = false;
    dialog.pb_select_logfile->click();
    EXPECT_EQ(error_caption, "Error");
    EXPECT_EQ(error_text,
              QString("Unable to open file '%1' for writing! Is the target path writable?").arg(chosen_file));
    EXPECT_EQ(dialog.le_logfile_name->text(), "/tmp/CAPTURE2.TXT");

    // Cancelled: nothing changes.
    chosen_file.clear();
    dialog.pb_select_logfile->click();
    EXPECT_EQ(dialog.le_logfile_name->text(), "/tmp/CAPTURE2.TXT");

    // With the program's own check: a new file and an existing writable one
    // are taken without a message.
    VyrDialogLogToFile::desktop().is_writable = g_native_desktop.is_writable;
    QTemporaryDir dir;
    QFile existing(dir.filePath("existing.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    error_text.clear();
    for (const QString &name : {dir.filePath("new.txt"), existing.fileName()}) {
        chosen_file = name;
        dialog.pb_select_logfile->click();
        EXPECT_EQ(dialog.le_logfile_name->text(), name);
        EXPECT_EQ(error_text, QString());
    }
}

// The working directory is the configuration's folder: a log file in it or
// below is stored relative, one outside it absolute (never a climb of ../,
// which would lead elsewhere once the folder moves).
TEST_F(LogToFileDialogTest, AChosenFileIsStoredRelativeInsideTheConfigurationsFolderAbsoluteOutsideIt)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("config/logs"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.filePath("config")));
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    const struct
    {
        QString chosen, stored;
    } cases[] = {{root.filePath("config/capture"), "capture.txt"},
                 {root.filePath("config/logs/capture.txt"), "logs/capture.txt"},
                 {root.filePath("capture.txt"), root.filePath("capture.txt")}};
    for (const auto &c : cases) {
        chosen_file = c.chosen;
        dialog.pb_select_logfile->click();
        EXPECT_EQ(dialog.le_logfile_name->text().toStdString(), c.stored.toStdString());
    }
    QDir::setCurrent(previous);
}

// Opens the file name's menu, notes which entries are enabled (and, when
// asked, every entry in its order, "-" for a separator) and picks one (none:
// closes it).
QStringList use_context_menu(VyrDialogLogToFile &dialog, const QString &pick, QStringList *entries = nullptr)
{
    QStringList enabled;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "logfile_context_menu");
        QAction *picked = nullptr;
        for (QAction *action : menu->actions()) {
            if (entries)
                *entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (action->isEnabled() && !action->isSeparator())
                enabled << action->text();
            if (action->text() == pick)
                picked = action;
        }
        if (picked)
            picked->trigger();
        menu->close();
    });
    dialog.pb_popup_logfile->click();
    return enabled;
}

TEST_F(LogToFileDialogTest, ContextMenuRewritesTheFileName)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    QStringList entries;
    EXPECT_EQ(use_context_menu(dialog, "Make absolute path", &entries),
              QStringList({"Clear", "Copy Selected Text to Clipboard", "Make absolute path"}));
    EXPECT_EQ(entries, QStringList({"Clear", "Copy Selected Text to Clipboard", "-", "Make absolute path",
                                    "Make relative path", "-", "Edit"}));
    const QString absolute = QDir::current().absoluteFilePath("trace.txt");
    EXPECT_EQ(dialog.le_logfile_name->text(), absolute);

    EXPECT_EQ(use_context_menu(dialog, "Make relative path"),
              QStringList({"Clear", "Copy Selected Text to Clipboard", "Make relative path"}));
    EXPECT_EQ(dialog.le_logfile_name->text(), "trace.txt");

    dialog.le_logfile_name->selectAll();
    use_context_menu(dialog, "Copy Selected Text to Clipboard");
    EXPECT_EQ(QApplication::clipboard()->text(), "trace.txt");

    use_context_menu(dialog, "Clear");
    EXPECT_TRUE(dialog.le_logfile_name->text().isEmpty());
    EXPECT_EQ(use_context_menu(dialog, QString()), QStringList({"Copy Selected Text to Clipboard"}));
}

TEST_F(LogToFileDialogTest, ChangedOptionsCountAsAChange)
{
    std::unique_ptr<LogFile> plain = LogFileFormat::create("Plain");
    VyrDialogLogToFile dialog;
    dialog.load(plain.get());
    EXPECT_FALSE(dialog.has_changed());
    dialog.pb_setup->setEnabled(true); // the test format offers no options of its own
    dialog.pb_setup->click();
    EXPECT_EQ(static_cast<PlainLogFile *>(plain.get())->setup_parent, &dialog);
    EXPECT_TRUE(dialog.has_changed());
    EXPECT_EQ(dialog.current(), plain.get());

    // Loading again starts unchanged, and Setup follows the loaded format.
    dialog.load(ascii.get());
    EXPECT_FALSE(dialog.has_changed());
    EXPECT_TRUE(dialog.pb_setup->isEnabled());
    plain->set_active(true);
    dialog.load(plain.get());
    EXPECT_FALSE(dialog.has_changed());
    EXPECT_FALSE(dialog.pb_setup->isEnabled());

    // A format that names options but has no dialog for them (a configuration
    // may give a read-only format) opens none and changes nothing.
    std::unique_ptr<LogFile> archivant = LogFileFormat::create("Archivant");
    archivant->set_active(true);
    dialog.load(archivant.get());
    ASSERT_TRUE(dialog.pb_setup->isEnabled());
    dialog.pb_setup->click();
    EXPECT_FALSE(dialog.has_changed());
}

TEST_F(LogToFileDialogTest, HelpAsksForItsPage)
{
    VyrDialogLogToFile dialog;
    QSignalSpy help(&dialog, &VyrDialogLogToFile::activate_help_context);
    dialog.pb_help->click();
    ASSERT_EQ(help.count(), 1);
    EXPECT_EQ(help.at(0).at(0).toString(), "CanLog");
}

// The program's own desktop asks through Qt's dialogs: the save dialog shows
// the start and the filter and answers the file picked; an error is a
// message box with the caption and the text.
TEST_F(LogToFileDialogTest, NativeDesktopAsksThroughQtsDialogs)
{
    QTemporaryDir dir;
    const QString picked = dir.filePath("picked.txt");
    QString shown_directory;
    QStringList shown_filters;
    QTimer::singleShot(0, [&] {
        auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(files, nullptr);
        shown_directory = files->directory().path();
        shown_filters = files->nameFilters();
        files->selectFile(picked);
        static_cast<QDialog *>(files)->accept();
    });
    VyrDialogLogToFile dialog;
    EXPECT_EQ(g_native_desktop.choose_save_file(&dialog, dir.filePath("start.txt"), "*.txt"), picked);
    EXPECT_EQ(shown_directory, dir.path());
    EXPECT_EQ(shown_filters, QStringList("*.txt"));

    EXPECT_TRUE(g_native_desktop.is_writable(dir.path()));
    EXPECT_FALSE(g_native_desktop.is_writable(dir.filePath("missing/file.txt")));

    QString box_caption, box_text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box_caption = box->windowTitle();
        box_text = box->text();
        box->close();
    });
    g_native_desktop.show_error(&dialog, "Error", "Unable to open file");
    EXPECT_EQ(box_caption, "Error");
    EXPECT_EQ(box_text, "Unable to open file");
}

TEST_F(LogToFileDialogTest, RendersAsAUserSeesIt)
{
    VyrDialogLogToFile dialog;
    dialog.load(ascii.get());
    dialog.show();
    const QString path = QDir::tempPath() + QStringLiteral("/vyr_log_to_file_dialog.png");
    ASSERT_TRUE(dialog.grab().save(path));
}

} // namespace
