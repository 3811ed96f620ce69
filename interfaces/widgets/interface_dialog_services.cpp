/*
 * Serves the settings dialogs with file choosing, path and list menus, the start of outside
 * editors and the creation of the dialogs themselves. Two function slots shared by the whole
 * program, one for the file chooser and one for the program starter, are asked first; while a slot
 * is empty, Qt's file dialogs or a detached process do the work. The helpers that fill a field or
 * list probe the chosen file for reading, turn it into its stored form with stored_chosen_path and
 * only then enter it. The menu builders take the text at the moment of the call, so a menu has to
 * be built anew for each use.
 */
#include "interfaces/widgets/interface_dialog_services.h"

#include "interfaces/can/can_settings_dialog.h"
#include "core/candb_file_format.h"
#include "core/path_util.h"
#include "interfaces/serial/serial_settings_dialog.h"
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"
#include "interfaces/widgets/vyr_dialog_serial_settings.h"
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"
#include "interfaces/widgets/vyr_dialog_udp_settings.h"
#include "interfaces/widgets/vyr_dialog_usb_settings.h"
#include "platform/process_start.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>

#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the replaceable chooser. It is handed out by reference, so that the setter writes the same
// object that the choose functions read, and it is created at first use, which makes it
// independent of the initialisation order of other globals.
VyrInterfaceFileChooser &file_chooser()
{
    static VyrInterfaceFileChooser chooser;
    return chooser;
}

// The starter's slot, built like file_chooser; an empty function here means that start_program
// does the work itself.
VyrProgramStarter &program_starter()
{
    static VyrProgramStarter starter;
    return starter;
}

// Hands the dialog out as its base type, so that the CAN code that gets this factory needs no
// knowledge of the widget class.
std::unique_ptr<VyrCanSettingsDialog> make_can_bitrate_dialog(QWidget *parent)
{
    return std::make_unique<VyrDialogCANBitrate>(parent, "CANBitrate", true);
}

std::unique_ptr<VyrSerialSettingsDialog> make_serial_dialog(QWidget *parent)
{
    return std::make_unique<VyrDialogSerialSettings>(parent, "SerialSettings");
}

} // namespace

// The menu owns the action that addAction creates, so the returned pointer is good as long as the
// menu lives and must not be deleted by the caller.
QAction *add_named_action(QMenu *menu, const QString &text, const char *name, bool enabled)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    return action;
}

// Resolved against the current directory without looking whether the file exists: in /work,
// "a/b.sig" gives "/work/a/b.sig", and an absolute path keeps its directory.
QString absolute_path(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString relative_path(const QString &path)
{
    // make_path_relative rewrites the QFileInfo in place, so the result is read from the same
    // object afterwards. Any return value but 1 counts as failure and gives the empty text that
    // disables the menu entry.
    QFileInfo file(path);
    if (make_path_relative(file, QDir::currentPath()) != 1)
        return QString();
    return file.filePath();
}

QMenu *make_path_menu(QWidget *parent, QLineEdit *field, const char *menu_name, const QString &editor)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(menu_name));
    // A snapshot: the enabled states and the path actions below work on this text, not on what the
    // field holds when an entry is triggered.
    const QString text = field->text();
    QObject::connect(add_named_action(menu, QMenu::tr("Clear"), "action_clear", !text.isEmpty()), &QAction::triggered,
                     field, &QLineEdit::clear);
    QObject::connect(
        add_named_action(menu, QMenu::tr("Copy Selected Text to Clipboard"), "action_copy", field->hasSelectedText()),
        &QAction::triggered, field, &QLineEdit::copy);
    menu->addSeparator();
    // Disabled for an empty field and for a path that is absolute already, since the entry would
    // change nothing. The field is the connection's context object, so the lambda cannot run after
    // the field is gone.
    QObject::connect(add_named_action(menu, QMenu::tr("Make absolute path"), "action_absolute",
                                      !text.isEmpty() && text != absolute_path(text)),
                     &QAction::triggered, field, [field, text] { field->setText(absolute_path(text)); });
    // Worked out before the menu opens, because the result also decides whether the entry is
    // enabled; an empty field never reaches relative_path.
    const QString relative = text.isEmpty() ? QString() : relative_path(text);
    QObject::connect(add_named_action(menu, QMenu::tr("Make relative path"), "action_relative", !relative.isEmpty()),
                     &QAction::triggered, field, [field, relative] { field->setText(relative); });
    // Without an editor both the separator and the entry are left out, so that the menu does not
    // end in a bare line.
    if (!editor.isEmpty()) {
        menu->addSeparator();
        QObject::connect(add_named_action(menu, QMenu::tr("Edit"), "action_edit", !text.isEmpty()), &QAction::triggered,
                         field, [field, editor, text] { edit_file_in_program(editor, text, field->window()); });
    }
    return menu;
}

QString choose_interface_file(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    // An installed chooser replaces the toolkit dialog completely; its answer is returned as it
    // is, without any check of the file.
    if (file_chooser())
        return file_chooser()(parent, caption, start, filter);
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString choose_interface_save_file(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    // Open and save share one slot, so an installed chooser cannot tell from its arguments alone,
    // other than the caption, which of the two is meant.
    if (file_chooser())
        return file_chooser()(parent, caption, start, filter);
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

QStringList choose_interface_files(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    if (!file_chooser())
        return QFileDialog::getOpenFileNames(parent, caption, start, filter);
    const QString file = file_chooser()(parent, caption, start, filter);
    // A cancelled choice has to become an empty list; wrapping it unchecked would give a list with
    // one empty name, which callers would take for a file.
    return file.isEmpty() ? QStringList() : QStringList(file);
}

bool start_program(const QString &program, const QStringList &arguments, const QString &working_directory)
{
    // An installed starter is asked before the check for an executable file, so it also gets names
    // of programs that do not exist on this machine.
    if (program_starter())
        return program_starter()(program, arguments, working_directory);
    // A missing or non-executable program is refused here, which lets edit_file_in_program go on
    // to its next candidate.
    if (!QFileInfo(program).isExecutable())
        return false;
    // Not QProcess::startDetached: its process would keep the termination
    // signals that the main program blocks, and could not be ended by them.
    std::vector<std::string> words;
    // The words hold the arguments alone, the program is passed separately. All texts go over in
    // the system's 8-bit encoding, the form in which file names reach the process.
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit().toStdString());
    return platform::start_detached_process(program.toLocal8Bit().toStdString(), words,
                                            working_directory.toLocal8Bit().toStdString()) > 0;
}

void set_interface_file_chooser(VyrInterfaceFileChooser chooser)
{
    file_chooser() = std::move(chooser);
}

void set_program_starter(VyrProgramStarter starter)
{
    program_starter() = std::move(starter);
}

// Tries the candidates in order and stops at the first that starts: "quillan" gives the list
// quillan, dax, while "dax" gives dax alone, so that it is not tried twice.
void edit_file_in_program(const QString &program_name, const QString &file, QWidget *parent)
{
    const QString directory = QCoreApplication::applicationDirPath();
    const QStringList arguments{QFileInfo(file).absoluteFilePath()};
    // The description editors are outside programs that may not be
    // installed: the file then opens in dax.
    QStringList tried{program_name};
    if (program_name != QLatin1String("dax"))
        tried << QStringLiteral("dax");
    for (const QString &name : tried)
        if (start_program(directory + QLatin1Char('/') + name, arguments, QDir::currentPath()))
            return;
    // The length of the list tells which message fits. The texts go into a single arg call, which
    // replaces all places in one pass; chained calls would take a "%1" inside a file name for a
    // placeholder.
    const QString reason = tried.size() > 1
        ? QObject::tr("Unable to open '%1': neither '%2' nor 'dax' can be started from '%3'.").arg(arguments.first(),
                                                                                                  program_name, directory)
        : QObject::tr("Unable to open '%1': 'dax' cannot be started from '%2'.").arg(arguments.first(), directory);
    QMessageBox::warning(parent, QObject::tr("Edit"), reason);
}

void exec_script_path_menu(QWidget *parent, QLineEdit *edit)
{
    // exec blocks until the menu closes and runs the triggered action meanwhile, so the unique_ptr
    // can delete the menu on return. Without it each opening would leave one more menu with the
    // parent.
    std::unique_ptr<QMenu> menu(make_path_menu(parent, edit, "menu_script", QStringLiteral("dax")));
    menu->exec(QCursor::pos());
}

void choose_signal_file(QWidget *parent, QLineEdit *edit)
{
    choose_readable_file(parent, edit, QObject::tr("Select Signal File"), edit->text(),
                         QObject::tr("Signal files (*.sig);;All files (*)"));
}

bool choose_readable_file(QWidget *parent, QLineEdit *edit, const QString &caption, const QString &start,
                          const QString &filter)
{
    const QString file = choose_interface_file(parent, caption, start, filter);
    if (file.isEmpty())
        return false;
    // The probe opens the path as the chooser gave it, before stored_chosen_path may shorten it,
    // and is closed by its destructor. On failure the field keeps its old text.
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(parent, QObject::tr("Error"),
                              QObject::tr("Unable to open file `") + file + QObject::tr("` for reading !\n"));
        return false;
    }
    edit->setText(stored_chosen_path(file));
    return true;
}

void show_script_status(bool active, QLineEdit *file, QWidget *select, QWidget *popup, QWidget *ok)
{
    // The cast gives the list one element type; with a QLineEdit pointer among QWidget pointers
    // the loop would not compile.
    for (QWidget *widget : {static_cast<QWidget *>(file), select, popup})
        widget->setEnabled(active);
    // An inactive interface is accepted even with an unreadable file, since the first condition
    // already decides.
    ok->setEnabled(!active || file->text().isEmpty() || QFileInfo(file->text()).isReadable());
}

bool opens_for_reading(QWidget *parent, const QString &file)
{
    QFile probe(file);
    if (probe.open(QIODevice::ReadOnly))
        return true;
    QMessageBox::critical(parent, QObject::tr("Error"), QObject::tr("Unable to open file '%1' for reading !\n").arg(file));
    return false;
}

QString readable_file(QWidget *parent, const QString &file)
{
    // The test for an empty name comes first, so that a cancelled choice ends silently instead of
    // with a message box about a file without a name.
    if (file.isEmpty() || !opens_for_reading(parent, file))
        return QString();
    return stored_chosen_path(file);
}

void choose_file_into(QWidget *parent, QLineEdit *field, const QString &caption, const QString &filter)
{
    // Cancelling and an unreadable file both arrive here as an empty text, and in both cases the
    // field stays as it was.
    const QString file = readable_file(parent, choose_interface_file(parent, caption, field->text(), filter));
    if (!file.isEmpty())
        field->setText(file);
}

QString script_file_filter()
{
    return QObject::tr("Script files (*.sig *.vys);;All files (*)");
}

void choose_script_file(QWidget *parent, QLineEdit *field)
{
    choose_file_into(parent, field, QObject::tr("Select Signal File"), script_file_filter());
}

QString description_file_filter(const QString &files)
{
    QStringList patterns;
    // Formats that cannot be read or have no extension are passed over. With the readable
    // extensions "dbc" and "txt" the title "CAN Files" becomes "CAN Files (*.dbc *.txt)", the form
    // that Qt's file dialogs parse.
    for (const CANdbFileFormat *format = CANdbFileFormat::first(); format; format = format->next())
        if ((format->flags() & CANdbFileFormat::kRead) && format->extension())
            patterns << QStringLiteral("*.") + QString::fromUtf8(format->extension());
    return files + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void choose_description_file(QWidget *parent, QListWidget *list, const QString &filter, const QString &caption)
{
    // The chooser starts at the first file of the list, on the whole where the others lie too; an
    // empty list leaves the start to the chooser.
    const QString start = list->count() > 0 ? list->item(0)->text() : QString();
    const QString file =
        readable_file(parent,
                      choose_interface_file(
                          parent, caption.isEmpty() ? QObject::tr("Select CAN Description File") : caption, start,
                          filter.isEmpty() ? description_file_filter(QObject::tr("CAN Description Files")) : filter));
    if (!file.isEmpty())
        list->addItem(file);
}

QMenu *make_description_list_menu(QWidget *parent, QListWidget *list)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menu_candb"));
    // The actions keep this pointer, so the item has to stay in the list for as long as the menu
    // can be triggered. Without a current item it is null, and the entries that would use it are
    // disabled.
    QListWidgetItem *item = list->currentItem();
    const QString text = item ? item->text() : QString();
    QObject::connect(add_named_action(menu, QMenu::tr("Clear"), "action_clear", list->count() > 0),
                     &QAction::triggered, list, &QListWidget::clear);
    // takeItem only detaches the item and passes ownership to the caller, hence the delete. The
    // row is looked up when the entry is triggered.
    QObject::connect(add_named_action(menu, QMenu::tr("Remove Item"), "action_remove", item), &QAction::triggered,
                     list, [list, item] { delete list->takeItem(list->row(item)); });
    QObject::connect(add_named_action(menu, QMenu::tr("Copy Selected Text to Clipboard"), "action_copy", item),
                     &QAction::triggered, list, [text] { QApplication::clipboard()->setText(text); });
    menu->addSeparator();
    QObject::connect(
        add_named_action(menu, QMenu::tr("Make absolute path"), "action_absolute", item && text != absolute_path(text)),
        &QAction::triggered, list, [item, text] { item->setText(absolute_path(text)); });
    const QString relative = text.isEmpty() ? QString() : relative_path(text);
    QObject::connect(
        add_named_action(menu, QMenu::tr("Make relative path"), "action_relative", item && !relative.isEmpty()),
        &QAction::triggered, list, [item, relative] { item->setText(relative); });
    menu->addSeparator();
    QObject::connect(add_named_action(menu, QMenu::tr("Edit"), "action_edit", item), &QAction::triggered, list,
                     [list, text] { edit_file_in_program(QStringLiteral("quillan"), text, list->window()); });
    return menu;
}

// Registers factories and builds no dialog yet. The lambdas spell out the base type as their
// return type; otherwise each would return a pointer to its concrete class instead of the type the
// interface code works with.
void install_interface_dialogs()
{
    set_can_settings_dialog_factory(&make_can_bitrate_dialog);
    set_lin_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrLinSettingsDialog> {
        return std::make_unique<VyrDialogLINBitrate>(parent, "LINBitrate", true);
    });
    set_serial_settings_dialog_factory(&make_serial_dialog);
    set_udp_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrUdpSettingsDialog> {
        return std::make_unique<VyrDialogUdpSettings>(parent, "UdpSettings", true);
    });
    set_usb_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrUsbSettingsDialog> {
        return std::make_unique<VyrDialogUsbSettings>(parent, "UsbSettings", true);
    });
    set_fr_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrFrSettingsDialog> {
        return std::make_unique<VyrDialogFrSettings>(parent, "FlexRaySettings", true);
    });
    set_dll_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrDllSettingsDialog> {
        return std::make_unique<VyrDialogDllIfSettings>(parent, "DllIfSettings", true);
    });
    set_diag_settings_dialog_factory([](QWidget *parent) -> std::unique_ptr<VyrDiagSettingsDialog> {
        return std::make_unique<VyrDialogDiagIfSettings>(parent, "DiagSettings", true);
    });
}
