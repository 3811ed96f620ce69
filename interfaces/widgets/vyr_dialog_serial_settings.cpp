/*
 * Edits the settings of a serial interface: setters put values into the widgets, run shows the
 * dialog modally, and the getters read back what the widgets hold. One value lives beside them:
 * m_kept_stopbits keeps a number of stop bits that has no button. status_changed derives the
 * enabled states from the activate box and holds OK back when the script cannot be opened; it runs
 * on a click on that box and on changes of the three file fields. The file buttons share
 * choose_file, which tests a file before its path reaches a field.
 */
#include "interfaces/widgets/vyr_dialog_serial_settings.h"

#include "core/path_util.h"
#include "forms/vyr_help_request.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "platform/serial_port.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

VyrDialogSerialSettings::VyrDialogSerialSettings(QWidget *parent, const char *name)
    : DialogTargetSettingsBase(parent, name, true)
{
    if (parent)
        setWindowIcon(parent->windowIcon());
    // The ports the system has; any other device path can be typed.
    cbox_port->setEditable(true);
    // Listed once, when the dialog is created; a port that appears later has to be typed.
    for (const std::string &path : platform::serial_port_paths())
        cbox_port->addItem(QString::fromStdString(path));
    // The usual rates are listed; any other, such as a K-line's 10400, can be typed.
    cbox_bitrate->setEditable(true);
    // Enter does not add a typed rate to the list, but bitrate reads the edit text, so the rate
    // counts all the same.
    cbox_bitrate->setInsertPolicy(QComboBox::NoInsert);
    cbox_bitrate->setValidator(new QIntValidator(1, 100000000, cbox_bitrate));
    cb_activate->setChecked(false);
    connect_help_to_main_widget(this);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogSerialSettings::help_context);

    connect(pb_select_script_file, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_script_file_dialog);
    connect(pb_select_db_file, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_db_file_dialog);
    connect(pb_select_map_file, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_map_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_script_context_menu);
    connect(pb_popup_db, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_db_context_menu);
    connect(pb_popup_map, &QPushButton::clicked, this, &VyrDialogSerialSettings::open_map_context_menu);
    // setChecked does not raise clicked, so set_active calls status_changed itself. The
    // textChanged connected below is raised by setText too, so the file setters need no such call.
    connect(cb_activate, &QCheckBox::clicked, this, &VyrDialogSerialSettings::status_changed);
    for (QLineEdit *field : {le_script_file, le_db_file, le_map_file})
        connect(field, &QLineEdit::textChanged, this, &VyrDialogSerialSettings::status_changed);
    // The user picked a number of stop bits: a kept 1.5 gives way.
    for (QRadioButton *button : {rb_sb_one, rb_sb_two})
        connect(button, &QRadioButton::clicked, this, [this] { m_kept_stopbits = 0; });
    // Brings the widgets in step with the cleared activate box: they start disabled, with OK
    // enabled.
    status_changed();
}

void VyrDialogSerialSettings::help_context()
{
    emit activate_help_context(QStringLiteral("SerialSettingsDialog"));
}

// Hidden widgets keep their values and the getters still return them. status_changed goes on
// enabling and disabling them, which does not show them again.
void VyrDialogSerialSettings::hide_target_settings()
{
    // The raw serial line talks to no target.
    setWindowTitle(tr("Raw Serial Connection"));
    for (QWidget *widget :
         std::initializer_list<QWidget *>{gb_byteorder, gb_connection_type, tl_db, le_db_file, pb_select_db_file,
                                          pb_popup_db, tl_map, le_map_file, pb_select_map_file, pb_popup_map})
        widget->hide();
}

void VyrDialogSerialSettings::set_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogSerialSettings::set_db_file(const QString &file)
{
    le_db_file->setText(file);
}

void VyrDialogSerialSettings::set_map_file(const QString &file)
{
    le_map_file->setText(file);
}

void VyrDialogSerialSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    status_changed();
}

// Selects the text and appends it first when it is missing: 10400 is added the first time and
// found the second, so no duplicate arises. Empty text leaves the selection alone.
void VyrDialogSerialSettings::select_or_add(QComboBox *combo, const QString &text)
{
    if (text.isEmpty())
        return;
    int index = combo->findText(text);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// Zero or a negative number leaves the current rate as it is.
void VyrDialogSerialSettings::set_bitrate(int bitrate)
{
    if (bitrate > 0)
        select_or_add(cbox_bitrate, QString::number(bitrate));
}

// 1 is even and 2 is odd, as parity returns them; another number falls back to none.
void VyrDialogSerialSettings::set_parity(int parity)
{
    (parity == 1 ? rb_par_even : parity == 2 ? rb_par_odd : rb_par_none)->setChecked(true);
}

// 1.5 stop bits come as 15 and have no button, so the button for one is checked while stopbits
// returns the kept 15. setChecked raises no clicked, so the handlers in the constructor do not
// reset the value here.
void VyrDialogSerialSettings::set_stopbits(int stopbits)
{
    (stopbits == 2 ? rb_sb_two : rb_sb_one)->setChecked(true);
    m_kept_stopbits = stopbits == 15 ? 15 : 0;
}

// A number other than 5, 6 or 7 selects 8.
void VyrDialogSerialSettings::set_charsize(int charsize)
{
    (charsize == 5 ? rb_cs_5 : charsize == 6 ? rb_cs_6 : charsize == 7 ? rb_cs_7 : rb_cs_8)->setChecked(true);
}

void VyrDialogSerialSettings::set_port(const QString &port)
{
    // No port chosen yet: none of the listed ones is proposed.
    if (port.isEmpty()) {
        // port reads the edit text, so it returns an empty string until the user picks or types a
        // port.
        cbox_port->setCurrentIndex(-1);
        cbox_port->clearEditText();
        return;
    }
    select_or_add(cbox_port, port);
}

// Unlike set_parity this has no fallback: a number other than 0 and 1 leaves the choice as it is.
void VyrDialogSerialSettings::set_connection_type(int type)
{
    if (type == 0 || type == 1)
        (type == 1 ? rb_ct_kline : rb_ct_rs232)->setChecked(true);
}

void VyrDialogSerialSettings::set_byte_order(int order)
{
    if (order == 0 || order == 1)
        (order == 1 ? rb_bo_motorola : rb_bo_intel)->setChecked(true);
}

bool VyrDialogSerialSettings::run()
{
    return exec() == QDialog::Accepted;
}

bool VyrDialogSerialSettings::active() const
{
    return cb_activate->isChecked();
}

// The text counts, whether listed or typed; an empty field gives 0.
int VyrDialogSerialSettings::bitrate() const
{
    return cbox_bitrate->currentText().toInt();
}

int VyrDialogSerialSettings::parity() const
{
    return rb_par_odd->isChecked() ? 2 : rb_par_even->isChecked() ? 1 : 0;
}

// After set_stopbits(15) this returns 15 until a stop bit button is clicked. A click on the button
// for one resets the kept value even though that button is already checked, and the result is then
// 1.
int VyrDialogSerialSettings::stopbits() const
{
    if (m_kept_stopbits)
        return m_kept_stopbits;
    return rb_sb_two->isChecked() ? 2 : 1;
}

int VyrDialogSerialSettings::charsize() const
{
    return rb_cs_5->isChecked() ? 5 : rb_cs_6->isChecked() ? 6 : rb_cs_7->isChecked() ? 7 : 8;
}

QString VyrDialogSerialSettings::port() const
{
    return cbox_port->currentText();
}

int VyrDialogSerialSettings::connection_type() const
{
    return rb_ct_kline->isChecked() ? 1 : 0;
}

int VyrDialogSerialSettings::byte_order() const
{
    return rb_bo_intel->isChecked() ? 0 : 1;
}

QString VyrDialogSerialSettings::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogSerialSettings::db_file() const
{
    return le_db_file->text();
}

QString VyrDialogSerialSettings::map_file() const
{
    return le_map_file->text();
}

// OK is held back only for an active dialog whose script cannot be opened; an inactive dialog or
// an empty script field passes. Database and map files are not tested here, although changes to
// their fields run this slot too.
void VyrDialogSerialSettings::status_changed()
{
    const bool on = cb_activate->isChecked();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             le_script_file, le_db_file, le_map_file, pb_select_script_file, pb_select_db_file, pb_select_map_file,
             pb_popup_script, pb_popup_db, pb_popup_map, gb_serial_interface, gb_byteorder, gb_connection_type,
             gb_stopbits, gb_parity, gb_charsize})
        widget->setEnabled(on);
    const QString script = le_script_file->text();
    bool readable = script.isEmpty();
    if (!readable) {
        // A relative path is taken from the current directory. The file is opened only as a test
        // and closes at the end of the block.
        QFile file(QDir::current().absoluteFilePath(script));
        readable = file.open(QIODevice::ReadOnly);
    }
    pb_ok->setEnabled(!on || readable);
}

// A cancelled choice or an unreadable file leaves the field unchanged. Otherwise setText raises
// textChanged, and status_changed judges the new path.
void VyrDialogSerialSettings::choose_file(QLineEdit *field, const QString &caption, const QString &filter)
{
    const QString file = choose_interface_file(nullptr, caption, field->text(), filter);
    if (file.isEmpty())
        return;
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(this, tr("Error"), tr("Unable to open file `") + file + tr("` for reading !\n"));
        return;
    }
    // The test above used the path as chosen; the field gets what stored_chosen_path makes of it.
    field->setText(stored_chosen_path(file));
}

void VyrDialogSerialSettings::open_script_file_dialog()
{
    choose_file(le_script_file, tr("Select Signal File"), tr("Signal files (*.sig);;All files (*)"));
}

void VyrDialogSerialSettings::open_db_file_dialog()
{
    choose_file(le_db_file, tr("Select Signal Database File"), tr("Signal files (*.sdb);;All files (*)"));
}

void VyrDialogSerialSettings::open_map_file_dialog()
{
    choose_file(le_map_file, tr("Select Map File"), tr("Map files (*.map);;All files (*)"));
}

QMenu *VyrDialogSerialSettings::make_script_menu()
{
    return make_path_menu(this, le_script_file, "menu_script", QStringLiteral("dax"));
}

QMenu *VyrDialogSerialSettings::make_db_menu()
{
    return make_path_menu(this, le_db_file, "menu_db", QStringLiteral("merrow"));
}

QMenu *VyrDialogSerialSettings::make_map_menu()
{
    return make_path_menu(this, le_map_file, "menu_map", QString());
}

void VyrDialogSerialSettings::open_script_context_menu()
{
    // The unique_ptr is a temporary that lasts until exec has returned, so each menu is deleted
    // after use and the next one is built for the field's text at that time.
    std::unique_ptr<QMenu>(make_script_menu())->exec(QCursor::pos());
}

void VyrDialogSerialSettings::open_db_context_menu()
{
    std::unique_ptr<QMenu>(make_db_menu())->exec(QCursor::pos());
}

void VyrDialogSerialSettings::open_map_context_menu()
{
    std::unique_ptr<QMenu>(make_map_menu())->exec(QCursor::pos());
}
