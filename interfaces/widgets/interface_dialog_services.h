#pragma once
// What the settings dialogs of the interfaces ask of the world around them,
// behind replaceable functions: the file chooser (the toolkit's open-file
// dialog until the program has its own) and the start of an outside
// program (the editors of script and description files). Tests answer
// from a table and record the starts.
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class QWidget;

// The chosen file, or an empty text when the user cancelled.
using VyrInterfaceFileChooser =
    std::function<QString(QWidget *parent, const QString &caption, const QString &start, const QString &filter)>;
// Starts the program detached with the arguments in the working directory;
// false when it could not be started.
using VyrProgramStarter =
    std::function<bool(const QString &program, const QStringList &arguments, const QString &working_directory)>;

QString choose_interface_file(QWidget *parent, const QString &caption, const QString &start, const QString &filter);
// The same chooser for a file to write (the toolkit's save-file dialog by
// default), and for several files to read (a replaced chooser gives one).
QString choose_interface_save_file(QWidget *parent, const QString &caption, const QString &start,
                                   const QString &filter);
QStringList choose_interface_files(QWidget *parent, const QString &caption, const QString &start,
                                   const QString &filter);
bool start_program(const QString &program, const QStringList &arguments, const QString &working_directory);
// An empty function puts the default back.
void set_interface_file_chooser(VyrInterfaceFileChooser chooser);
void set_program_starter(VyrProgramStarter starter);

// Opens the file in an editor of the program directory ("dax" for scripts,
// "quillan" for description files) with its absolute path, from the current
// directory. When that program cannot be started the file opens in dax; when
// dax cannot either, a warning box over parent says why nothing opens.
void edit_file_in_program(const QString &program_name, const QString &file, QWidget *parent);

// The path in absolute form, and relative to the current directory (empty
// when it cannot be made so).
QString absolute_path(const QString &path);
QString relative_path(const QString &path);

// Adds an action with an object name (tests trigger actions by name).
QAction *add_named_action(QMenu *menu, const QString &text, const char *name, bool enabled);

// The path menu of a file field, built for its current text: "Clear", "Copy
// Selected Text to Clipboard", "Make absolute path", "Make relative path"
// and, when an editor program is named, "Edit", which opens the file in it
// (edit_file_in_program). The menu is named menu_name and its actions
// action_clear, action_copy, action_absolute, action_relative and
// action_edit; the caller runs and deletes it.
QMenu *make_path_menu(QWidget *parent, QLineEdit *field, const char *menu_name, const QString &editor);

// Runs the path menu of a script file field ("menu_script", editor "dax") at
// the cursor.
void exec_script_path_menu(QWidget *parent, QLineEdit *edit);

// The signal file the user chooses ("Select Signal File") goes into the
// field; a file that cannot be read is refused with a message box.
void choose_signal_file(QWidget *parent, QLineEdit *edit);
// The file the user chooses goes into the field as stored_chosen_path
// names it, when it can be read (else the same message box); false when
// nothing was taken.
bool choose_readable_file(QWidget *parent, QLineEdit *edit, const QString &caption, const QString &start,
                          const QString &filter);
// The script file's widgets follow the activation; OK is enabled unless the
// interface is active and names a file that cannot be read (no name is
// accepted).
void show_script_status(bool active, QLineEdit *file, QWidget *select, QWidget *popup, QWidget *ok);

// Whether the file opens for reading; when it does not, the message box
// "Unable to open file '%1' for reading !" says so.
bool opens_for_reading(QWidget *parent, const QString &file);
// The file when it can be read, as it is stored (stored_chosen_path:
// relative inside the configuration's folder, absolute outside it); empty,
// after the message box "Unable to open file '%1' for reading !", when it
// cannot be read (or is empty).
QString readable_file(QWidget *parent, const QString &file);
// The file the user chooses ("Select Signal File", script files), starting at
// the field's file, goes into the field when it can be read.
void choose_script_file(QWidget *parent, QLineEdit *field);
// The same with a caption and filter of the caller's.
void choose_file_into(QWidget *parent, QLineEdit *field, const QString &caption, const QString &filter);
// The filter of script files: the program's own (.vys) and signal files.
QString script_file_filter();
// "<files> (*.dbc ...)": the files' title ("CAN Description Files") and the
// extension of every readable description-file format.
QString description_file_filter(const QString &files);
// The description file the user chooses is appended to the list when it can
// be read; the chooser offers the filter, by default the CAN one, under the
// caption, by default "Select CAN Description File".
void choose_description_file(QWidget *parent, QListWidget *list, const QString &filter = QString(),
                             const QString &caption = QString());
// The menu of a description-file list for its current item ("menu_candb"):
// "Clear", "Remove Item", "Copy Selected Text to Clipboard", "Make absolute
// path", "Make relative path", "Edit" (in "quillan"); the entries that need
// an item are disabled without one. The caller runs and deletes it.
QMenu *make_description_list_menu(QWidget *parent, QListWidget *list);

// Gives the interfaces their settings dialogs (the CAN, LIN, serial, UDP, USB, FlexRay, plug-in and diagnostics
// ones); the program calls it once at start-up.
void install_interface_dialogs();
