/*
 * Builds the settings form, fills it from the configuration group "global" and writes it back. The
 * constructor makes the widgets without values; setup() must then supply the configuration, which
 * the dialog keeps as a pointer and save_settings() later writes through. Check boxes and radio
 * buttons report to update_state(), which enables the fields that their choice makes meaningful.
 * OK and Apply both save first and then send config_changed(), while Cancel closes without saving.
 */
#include "editor/view/dax_config_dialog.h"

#include "editor/view/dax_keymap.h"
#include "settings/qtb_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Returns the widget with its own type, so that creating, naming and keeping it fit in one
// expression.
template <class Widget> Widget *named(Widget *widget, const char *object_name)
{
    widget->setObjectName(object_name);
    return widget;
}

// The label and the field are made without a parent; adding them to the grid gives them to the
// group box that the grid was constructed on.
QLineEdit *labelled_edit(QGridLayout *grid, int row, const char *object_name, const QString &label)
{
    auto *edit = named(new QLineEdit, object_name);
    edit->setMinimumWidth(180);
    auto *caption = new QLabel(label);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// The group for reading: a missing one reads as empty, so every key takes its default.
QtbConfigGroup &read_group(QtbConfig &config)
{
    // Static, because a reference to it is returned. It is shared by later calls, so nothing may
    // be written to it: a written key would then replace a default. Saving uses get_or_add_group()
    // instead.
    static QtbConfigGroup empty;
    QtbConfigGroup *group = config.get_group("global");
    return group ? *group : empty;
}

// The order is the order in the combo box, and the first entry is the one chosen when the stored
// size is not in the list.
const char *const font_sizes[] = {"6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "24"};

} // namespace

// No button may be toggled while the form is being built: the toggled signals lead to
// update_state(), which reads buttons and fields that are created further down. The one call at
// the end runs when all of them exist.
DaxConfigDialog::DaxConfigDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName("DaxConfigDialog");
    setWindowTitle("Dax Settings");
    auto *top = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    top->addLayout(columns);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto *defaults = named(new QGroupBox("Window Defaults"), "window_defaults_group");
    auto *defaults_layout = new QVBoxLayout(defaults);
    auto check = [this, defaults_layout](const char *object_name, const QString &text) {
        auto *box = named(new QCheckBox(text), object_name);
        defaults_layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &DaxConfigDialog::update_state);
        return box;
    };
    m_line_numbers = check("display_line_numbers", "Display line numbers");
    m_crosshair = check("display_crosshair", "Display Crosshair");
    m_shaded_lines = check("display_shaded_lines", "Display Shaded Lines");
    m_tabs = check("display_tabs", "Display tabs");
    m_persistent_selection = check("persistent_selection", "Persistent selection");
    m_stream_selection = check("stream_selection", "Stream selection");
    m_maximized = check("open_document_windows_maximized", "Open documents maximized");
    left->addWidget(defaults);

    // Radio buttons exclude each other among siblings. The three wheel buttons end up in one group
    // box and the two backup buttons in another, so the two choices stay independent.
    auto radio = [this](const char *object_name, const QString &text) {
        auto *button = named(new QRadioButton(text), object_name);
        connect(button, &QRadioButton::toggled, this, &DaxConfigDialog::update_state);
        return button;
    };
    auto *wheel = named(new QGroupBox("Wheel Mouse"), "wheel_mouse_group");
    auto *wheel_layout = new QVBoxLayout(wheel);
    m_half_page = radio("scroll_half_page", "Scroll half page");
    m_full_page = radio("scroll_full_page", "Scroll full page");
    wheel_layout->addWidget(m_half_page);
    wheel_layout->addWidget(m_full_page);
    auto *lines_row = new QHBoxLayout;
    m_lines = radio("scroll_lines", "Scroll ");
    m_line_count = named(new QLineEdit, "wheel_mouse_line_count");
    lines_row->addWidget(m_lines);
    lines_row->addWidget(m_line_count);
    lines_row->addWidget(new QLabel("lines"));
    wheel_layout->addLayout(lines_row);
    left->addWidget(wheel);
    left->addStretch();

    auto *paths = named(new QGroupBox("Directories/Commands"), "directories_commands_group");
    auto *paths_grid = new QGridLayout(paths);
    m_include_path = labelled_edit(paths_grid, 0, "include_search_path", "Include directories:");
    m_diff_command = labelled_edit(paths_grid, 1, "command_path_diff", "Diff command:");
    m_cvs_command = labelled_edit(paths_grid, 2, "command_path_cvs", "CVS command:");
    m_grep_command = labelled_edit(paths_grid, 3, "command_path_grep", "Grep command:");
    m_make_command = labelled_edit(paths_grid, 4, "command_path_make", "Make command:");
    right->addWidget(paths);

    auto *editor = named(new QGroupBox("Editor"), "editor_group");
    auto *editor_grid = new QGridLayout(editor);
    m_font_size = named(new QComboBox, "fontsize");
    m_keymap = named(new QComboBox, "keymap");
    editor_grid->addWidget(new QLabel("Font size:"), 0, 0);
    editor_grid->addWidget(m_font_size, 0, 1);
    editor_grid->addWidget(new QLabel("Keymap:"), 1, 0);
    editor_grid->addWidget(m_keymap, 1, 1);
    right->addWidget(editor);

    auto *backup = named(new QGroupBox("Backup Files"), "backup_files_group");
    auto *backup_grid = new QGridLayout(backup);
    m_backup = named(new QCheckBox("Create backup files"), "create_backup_files");
    connect(m_backup, &QCheckBox::toggled, this, &DaxConfigDialog::update_state);
    m_backup_ext = radio("backup_with_extension", "Backup file with extension");
    m_backup_subdir = radio("backup_in_subdirectory", "Backup file in sub directory");
    m_backup_ext_edit = named(new QLineEdit, "backup_file_ext");
    m_backup_subdir_edit = named(new QLineEdit, "backup_file_subdir");
    m_backup_ext_edit->setMinimumWidth(90);
    m_backup_subdir_edit->setMinimumWidth(90);
    backup_grid->addWidget(m_backup, 0, 0, 1, 2);
    backup_grid->addWidget(m_backup_ext, 1, 0);
    backup_grid->addWidget(m_backup_ext_edit, 1, 1);
    backup_grid->addWidget(m_backup_subdir, 2, 0);
    backup_grid->addWidget(m_backup_subdir_edit, 2, 1);
    right->addWidget(backup);
    right->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = named(new QPushButton("OK"), "ok");
    // The default button is the one that Return presses in the dialog.
    ok->setDefault(true);
    auto *apply = named(new QPushButton("Apply"), "apply");
    auto *cancel = named(new QPushButton("Cancel"), "cancel");
    for (QPushButton *button : {ok, apply, cancel})
        buttons->addWidget(button);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &DaxConfigDialog::ok_clicked);
    connect(apply, &QPushButton::clicked, this, &DaxConfigDialog::apply_clicked);
    connect(cancel, &QPushButton::clicked, this, &DaxConfigDialog::cancel_clicked);
    // With nothing checked yet, this leaves the line count and the backup choices disabled until
    // setup() or the user checks something.
    update_state();
}

// The configuration is not owned and has to live as long as the dialog may save. A null one leaves
// the widgets as they are and turns save_settings() into a no-op. The method may be called again
// to reload the values.
void DaxConfigDialog::setup(QtbConfig *config)
{
    m_config = config;
    if (!config)
        return;
    QtbConfigGroup &global = read_group(*config);
    // The percentage selects the mode: 50 is half a page, 100 a full page, and any other value
    // means scrolling by lines. A stored 0 with a line count of 3 therefore checks the third
    // button and shows 3.
    const int percent = global.read_int("wheel_mouse_page_percent", 50);
    const int line_count = global.read_int("wheel_mouse_line_count", 0);
    m_half_page->setChecked(percent == 50);
    m_full_page->setChecked(percent == 100);
    if (percent != 50 && percent != 100) {
        // Checking one button unchecks its siblings, so one of the three is set after this
        // whatever was set before. The line count is filled in for this mode alone; the page modes
        // leave the field's text untouched.
        m_lines->setChecked(true);
        m_line_count->setText(QString::number(std::max(1, line_count)));
    }

    // The defaults the editor windows read, so that OK on an untouched
    // dialog changes nothing.
    m_line_numbers->setChecked(global.read_bool("display_line_numbers", false));
    m_crosshair->setChecked(global.read_bool("display_crosshair", false));
    m_shaded_lines->setChecked(global.read_bool("display_shaded_lines", false));
    m_tabs->setChecked(global.read_bool("display_tabs", true));
    m_persistent_selection->setChecked(global.read_bool("persistent_selection", false));
    m_stream_selection->setChecked(global.read_bool("stream_selection", true));
    m_maximized->setChecked(global.read_bool("open_document_windows_maximized", true));

    // Any mode other than "off" and "subdir" counts as backup by extension. The extension button
    // is also checked for "off", so that a choice is already made when the user ticks the box.
    const QString mode = global.read_string("backup_file_mode", "off");
    m_backup->setChecked(mode != "off");
    m_backup_subdir->setChecked(mode == "subdir");
    m_backup_ext->setChecked(mode != "subdir");
    m_backup_ext_edit->setText(global.read_string("backup_file_ext", "bak"));
    m_backup_subdir_edit->setText(global.read_string("backup_file_subdir", "backup"));

    // Emptied first, since a second setup() would otherwise list the keymaps twice.
    m_keymap->clear();
    for (const auto &keymap : DaxKeymaps::all())
        m_keymap->addItem(keymap->name());
    const int keymap = m_keymap->findText(global.read_string("keymap", "Windows"));
    // findText() gives -1 for a name that is not in the list; the first keymap is taken then.
    m_keymap->setCurrentIndex(std::max(0, keymap));

    m_font_size->clear();
    for (const char *size : font_sizes)
        m_font_size->addItem(size);
    // Sizes are compared as text: the number 12 is turned into "12" and looked up among the
    // entries.
    const int size = m_font_size->findText(QString::number(global.read_int("fontsize", 12)));
    m_font_size->setCurrentIndex(std::max(0, size));

    m_include_path->setText(global.read_string("include_search_path", ".;$include;$qtdir/include"));
    m_diff_command->setText(global.read_string("command_path_diff", "diff"));
    m_cvs_command->setText(global.read_string("command_path_cvs", "cvs"));
    m_grep_command->setText(global.read_string("command_path_grep", "grep"));
    m_make_command->setText(global.read_string("command_path_make", "make"));
    // Called directly as well, because toggled is sent only when a button changes; a setup() that
    // finds all buttons already right would send none.
    update_state();
}

// Derives the enabled states from the buttons alone, so it can be called at any time after
// construction and as often as wanted. The extension and subdirectory fields need both the backup
// box and their own radio button.
void DaxConfigDialog::update_state()
{
    m_line_count->setEnabled(m_lines->isChecked());
    const bool backup = m_backup->isChecked();
    m_backup_ext->setEnabled(backup);
    m_backup_subdir->setEnabled(backup);
    m_backup_ext_edit->setEnabled(backup && m_backup_ext->isChecked());
    m_backup_subdir_edit->setEnabled(backup && m_backup_subdir->isChecked());
}

// Without a configuration nothing is written, though OK and Apply still send config_changed(). The
// group is added when it is missing.
void DaxConfigDialog::save_settings()
{
    if (!m_config)
        return;
    QtbConfigGroup &global = *m_config->get_or_add_group("global");
    // Both keys are reset first, so that only the chosen mode leaves a value: half page ends as
    // percent 50 and count 0, three lines as percent 0 and count 3, which setup() reads back as
    // line mode. An empty or non-numeric count converts to 0 and is raised to 1.
    global.write_int("wheel_mouse_line_count", 0);
    global.write_int("wheel_mouse_page_percent", 0);
    if (m_half_page->isChecked())
        global.write_int("wheel_mouse_page_percent", 50);
    else if (m_full_page->isChecked())
        global.write_int("wheel_mouse_page_percent", 100);
    else if (m_lines->isChecked())
        global.write_int("wheel_mouse_line_count", std::max(1, m_line_count->text().toInt()));

    global.write_bool("display_line_numbers", m_line_numbers->isChecked());
    global.write_bool("display_crosshair", m_crosshair->isChecked());
    global.write_bool("display_shaded_lines", m_shaded_lines->isChecked());
    global.write_bool("display_tabs", m_tabs->isChecked());
    global.write_bool("persistent_selection", m_persistent_selection->isChecked());
    global.write_bool("stream_selection", m_stream_selection->isChecked());
    global.write_bool("open_document_windows_maximized", m_maximized->isChecked());

    if (!m_backup->isChecked())
        global.write_string("backup_file_mode", "off");
    else if (m_backup_subdir->isChecked())
        global.write_string("backup_file_mode", "subdir");
    else if (m_backup_ext->isChecked())
        global.write_string("backup_file_mode", "ext");
    // Stored with backups switched off too, so the texts are still there when they are switched on
    // again.
    global.write_string("backup_file_ext", m_backup_ext_edit->text());
    global.write_string("backup_file_subdir", m_backup_subdir_edit->text());

    // The entries are numerals put in by setup(), and a configuration to save to exists only after
    // setup() has run, so the conversion has a number to read.
    global.write_int("fontsize", m_font_size->currentText().toInt());
    global.write_string("keymap", m_keymap->currentText());
    global.write_string("include_search_path", m_include_path->text());
    global.write_string("command_path_diff", m_diff_command->text());
    global.write_string("command_path_cvs", m_cvs_command->text());
    global.write_string("command_path_grep", m_grep_command->text());
    global.write_string("command_path_make", m_make_command->text());
}

// The values have to be in the configuration before the signal goes out, because its receivers
// read them from there.
void DaxConfigDialog::apply_clicked()
{
    save_settings();
    emit config_changed();
}

// OK applies as well: otherwise the open windows would keep the old
// settings while every window opened later took the new ones.
void DaxConfigDialog::ok_clicked()
{
    save_settings();
    emit config_changed();
    accept();
}

// What an earlier Apply has saved stays saved. Unsaved edits remain in the widgets until setup()
// loads the values again.
void DaxConfigDialog::cancel_clicked()
{
    reject();
}
