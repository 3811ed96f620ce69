/*
 * Lets the user pick a USB device and a script file and switch the interface on or off. The caller
 * fills the form through the setters, calls run, and on true reads the getters, which look
 * straight at the widgets. Clicks on the activation box and edits of the script field go to
 * status_changed, which refreshes the script widgets.
 */
#include "interfaces/widgets/vyr_dialog_usb_settings.h"

#include "forms/vyr_help_request.h"
#include "interfaces/widgets/interface_dialog_services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

VyrDialogUsbSettings::VyrDialogUsbSettings(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogUsbSettingsBase(parent, name, modal, flags)
{
    connect_help_to_main_widget(this);
    connect(cb_activate, &QCheckBox::clicked, this, &VyrDialogUsbSettings::status_changed);
    connect(le_script_file, &QLineEdit::textChanged, this, &VyrDialogUsbSettings::status_changed);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogUsbSettings::open_script_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogUsbSettings::open_script_context_menu);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogUsbSettings::help_context);
    status_changed();
}

void VyrDialogUsbSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    // Needed because setChecked emits no clicked, the only signal of the box that is connected.
    status_changed();
}

void VyrDialogUsbSettings::set_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogUsbSettings::set_devices(const QStringList &names, const QString &current)
{
    // Emptied first, so that a second call replaces the list instead of adding to it.
    combo_device->clear();
    combo_device->addItems(names);
    const int index = combo_device->findText(current);
    // findText gives -1 for a device that is not in the list; the combo box then stays on the
    // first name, or on none when the list is empty.
    if (index >= 0)
        combo_device->setCurrentIndex(index);
}

bool VyrDialogUsbSettings::run()
{
    return exec() == QDialog::Accepted;
}

bool VyrDialogUsbSettings::active() const
{
    return cb_activate->isChecked();
}

QString VyrDialogUsbSettings::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogUsbSettings::device_name() const
{
    return combo_device->currentText();
}

void VyrDialogUsbSettings::status_changed()
{
    const bool on = cb_activate->isChecked();
    show_script_status(on, le_script_file, pb_select_script, pb_popup_script, pb_ok);
}

void VyrDialogUsbSettings::open_script_file_dialog()
{
    choose_signal_file(this, le_script_file);
}

void VyrDialogUsbSettings::open_script_context_menu()
{
    exec_script_path_menu(this, le_script_file);
}

void VyrDialogUsbSettings::help_context()
{
    emit activate_help_context(QStringLiteral("UsbSettingsDialog"));
}
