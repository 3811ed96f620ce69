/*
 * Lets the user activate a plug-in interface, pick its script and library, and look at the
 * plug-in's properties before accepting. The caller fills the fields through the setters, calls
 * run() and reads them back through the getters. A library chosen here is opened in a context that
 * the dialog owns, and the property table then shows that context's list; clearing the file or
 * destroying the dialog closes the context. Changes of the activation or of a path go through
 * status_changed, which decides whether OK is available.
 */
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"

#include "forms/vyr_help_request.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

VyrDialogDllIfSettings::VyrDialogDllIfSettings(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogDllIfSettingsBase(parent, name, modal, flags)
{
    cb_activate->setChecked(false);
    connect_help_to_main_widget(this);
    connect(cb_activate, &QCheckBox::clicked, this, &VyrDialogDllIfSettings::status_changed);
    connect(le_script_file, &QLineEdit::textChanged, this, &VyrDialogDllIfSettings::status_changed);
    connect(le_dll_file, &QLineEdit::textChanged, this, &VyrDialogDllIfSettings::status_changed);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogDllIfSettings::open_script_file_dialog);
    connect(pb_select_dll, &QPushButton::clicked, this, &VyrDialogDllIfSettings::open_dll_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogDllIfSettings::open_script_context_menu);
    connect(pb_popup_dll, &QPushButton::clicked, this, &VyrDialogDllIfSettings::open_dll_context_menu);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogDllIfSettings::help_context);
    status_changed();
}

VyrDialogDllIfSettings::~VyrDialogDllIfSettings()
{
    close_context();
}

void VyrDialogDllIfSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    // setChecked does not emit clicked, the signal the constructor connected, so the state is
    // brought up to date by hand.
    status_changed();
}

void VyrDialogDllIfSettings::set_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogDllIfSettings::set_dll_name(const QString &name)
{
    // A changed text reaches status_changed through textChanged. Only the name is shown: no
    // plug-in is opened here, and context() stays as it was.
    le_dll_file->setText(name);
}

void VyrDialogDllIfSettings::set_properties(const VyrPropertyList *properties)
{
    property_table->set_properties(properties);
}

bool VyrDialogDllIfSettings::run()
{
    return exec() == QDialog::Accepted;
}

bool VyrDialogDllIfSettings::active() const
{
    return cb_activate->isChecked();
}

QString VyrDialogDllIfSettings::script_file() const
{
    return le_script_file->text();
}

QString VyrDialogDllIfSettings::dll_name() const
{
    return le_dll_file->text();
}

void VyrDialogDllIfSettings::get_properties(VyrPropertyList *properties, bool *changed)
{
    property_table->get_properties(properties, changed);
}

void VyrDialogDllIfSettings::status_changed()
{
    const bool on = cb_activate->isChecked();
    show_script_status(on, le_script_file, pb_select_script, pb_popup_script, pb_ok);
    // Both calls work on the same OK button, so the first result is saved before the second call
    // can replace it. With a script that fails and a library that passes, the results are false
    // and true, and the last line turns OK off again.
    const bool script_ok = pb_ok->isEnabled();
    show_script_status(on, le_dll_file, pb_select_dll, pb_popup_dll, pb_ok);
    pb_ok->setEnabled(script_ok && pb_ok->isEnabled());
}

void VyrDialogDllIfSettings::open_script_file_dialog()
{
    choose_signal_file(this, le_script_file);
}

void VyrDialogDllIfSettings::open_dll_file_dialog()
{
    if (!choose_readable_file(this, le_dll_file, tr("Select SLL File"), le_script_file->text(),
                              tr("DLL Files (*.so);;All Files (*)")))
        return;
    // The previous context goes before the next is made, so the dialog holds one plug-in at most.
    // An unsuccessful choice has already returned and leaves the old one in place.
    close_context();
    // The stored name may be relative to the configuration's folder, where the
    // library loader would not look for it.
    m_context = std::make_unique<VyrPluginContext>(QFileInfo(le_dll_file->text()).absoluteFilePath(), nullptr);
    m_context->open();
    property_table->set_properties(&m_context->properties);
}

void VyrDialogDllIfSettings::open_script_context_menu()
{
    exec_script_path_menu(this, le_script_file);
}

QMenu *VyrDialogDllIfSettings::make_dll_menu()
{
    QMenu *menu = make_path_menu(this, le_dll_file, "menu_dll", QStringLiteral("dax"));
    // Clearing the file lets the dialog's plug-in go with its properties.
    connect(menu->findChild<QAction *>(QStringLiteral("action_clear")), &QAction::triggered, this, [this] {
        // The table drops the list first, because close_context destroys the context that contains
        // it.
        property_table->set_properties(nullptr);
        close_context();
    });
    return menu;
}

void VyrDialogDllIfSettings::open_dll_context_menu()
{
    std::unique_ptr<QMenu> menu(make_dll_menu());
    menu->exec(QCursor::pos());
}

void VyrDialogDllIfSettings::help_context()
{
    emit activate_help_context(QStringLiteral("DllSettingsDialog"));
}

void VyrDialogDllIfSettings::close_context()
{
    // Without a context there is nothing to close, so the destructor and repeated calls need no
    // check of their own.
    if (!m_context)
        return;
    m_context->close();
    m_context.reset();
}
