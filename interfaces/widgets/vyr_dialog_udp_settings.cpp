/*
 * Fills the form of a UDP interface's settings, runs it and hands back what the user left in it. A
 * caller sets the values, calls run, and on true reads the getters, which take the widgets'
 * present contents. The check boxes and the script field lead to status_changed, which works out
 * afresh which widgets are enabled. The widgets are the only store of the settings in this class.
 */
#include "interfaces/widgets/vyr_dialog_udp_settings.h"

#include "forms/vyr_help_request.h"
#include "interfaces/widgets/interface_dialog_services.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

VyrDialogUdpSettings::VyrDialogUdpSettings(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogUdpSettingsBase(parent, name, modal, flags)
{
    connect_help_to_main_widget(this);
    // setChecked does not emit clicked, so the setters that tick a box call status_changed
    // themselves.
    for (QCheckBox *box : {cb_activate, cb_remote, cb_local})
        connect(box, &QCheckBox::clicked, this, &VyrDialogUdpSettings::status_changed);
    connect(le_script_file, &QLineEdit::textChanged, this, &VyrDialogUdpSettings::status_changed);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogUdpSettings::open_script_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogUdpSettings::open_script_context_menu);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogUdpSettings::help_context);
    // Gives the widgets a matching enabled state before any setter has run.
    status_changed();
}

void VyrDialogUdpSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    status_changed();
}

void VyrDialogUdpSettings::set_script_file(const QString &file)
{
    // No call of status_changed is needed here: a changed text emits textChanged, which is
    // connected to it, and an equal text alters nothing.
    le_script_file->setText(file);
}

void VyrDialogUdpSettings::set_remote(const QString &address, uint32_t port, bool valid)
{
    le_remote_ip->setText(address);
    le_remote_port->setText(QString::number(port));
    cb_remote->setChecked(valid);
    status_changed();
}

void VyrDialogUdpSettings::set_local(const QString &address, uint32_t port, bool valid)
{
    le_local_ip->setText(address);
    le_local_port->setText(QString::number(port));
    cb_local->setChecked(valid);
    status_changed();
}

bool VyrDialogUdpSettings::run()
{
    // Blocks in the dialog's own event loop; cancelling or closing the window gives false.
    return exec() == QDialog::Accepted;
}

bool VyrDialogUdpSettings::active() const
{
    return cb_activate->isChecked();
}

QString VyrDialogUdpSettings::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogUdpSettings::remote_address() const
{
    return le_remote_ip->text();
}

uint32_t VyrDialogUdpSettings::remote_port() const
{
    // An empty or non-numeric text gives 0.
    return le_remote_port->text().toUInt();
}

bool VyrDialogUdpSettings::remote_port_valid() const
{
    return cb_remote->isChecked();
}

QString VyrDialogUdpSettings::local_address() const
{
    return le_local_ip->text();
}

uint32_t VyrDialogUdpSettings::local_port() const
{
    return le_local_port->text().toUInt();
}

bool VyrDialogUdpSettings::local_port_valid() const
{
    return cb_local->isChecked();
}

void VyrDialogUdpSettings::status_changed()
{
    const bool on = cb_activate->isChecked();
    show_script_status(on, le_script_file, pb_select_script, pb_popup_script, pb_ok);
    // A pair can be edited only when both boxes are on: with cb_activate off, a ticked cb_remote
    // still leaves its address and port disabled, but keeps its tick and texts.
    for (QWidget *widget : {le_remote_ip, le_remote_port})
        widget->setEnabled(on && cb_remote->isChecked());
    for (QWidget *widget : {le_local_ip, le_local_port})
        widget->setEnabled(on && cb_local->isChecked());
}

void VyrDialogUdpSettings::open_script_file_dialog()
{
    choose_signal_file(this, le_script_file);
}

void VyrDialogUdpSettings::open_script_context_menu()
{
    exec_script_path_menu(this, le_script_file);
}

void VyrDialogUdpSettings::help_context()
{
    emit activate_help_context(QStringLiteral("UdpSettingsDialog"));
}
