#include "forms/dialog_usb_settings_base.h"

#include "core/widgets/form_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

DialogUsbSettingsBase::DialogUsbSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::script_icon()), image1(form::menu_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogUsbSettingsBase");
    setSizeGripEnabled(true);
    DialogUsbSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogUsbSettingsBaseLayout");
    tab_global = form::named<QTabWidget>(this, "tab_global");

    Widget2 = form::named<QWidget>(tab_global, "Widget2");
    Widget2Layout = form::top_layout<QVBoxLayout>(Widget2, "Widget2Layout");
    cb_activate = form::named<QCheckBox>(Widget2, "cb_activate");
    Widget2Layout->addWidget(cb_activate);
    Line3 = form::named<QFrame>(Widget2, "Line3");
    Line3->setFrameShape(QFrame::HLine);
    Line3->setFrameShadow(QFrame::Sunken);
    Widget2Layout->addWidget(Line3);
    layout5 = form::nested_layout<QGridLayout>("layout5");
    pb_select_script = form::named<QPushButton>(Widget2, "pb_select_script");
    pb_select_script->setIcon(image0);
    layout5->addWidget(pb_select_script, 1, 2);
    textLabel1_3 = form::named<QLabel>(Widget2, "textLabel1_3");
    layout5->addWidget(textLabel1_3, 0, 0);
    textLabel1_2 = form::named<QLabel>(Widget2, "textLabel1_2");
    layout5->addWidget(textLabel1_2, 1, 0);
    combo_device = form::named<QComboBox>(Widget2, "combo_device");
    layout5->addWidget(combo_device, 0, 1);
    pb_popup_script = form::named<QPushButton>(Widget2, "pb_popup_script");
    pb_popup_script->setIcon(image1);
    layout5->addWidget(pb_popup_script, 1, 3);
    le_script_file = form::named<QLineEdit>(Widget2, "le_script_file");
    layout5->addWidget(le_script_file, 1, 1);
    Widget2Layout->addLayout(layout5);
    Widget2Layout->addItem(form::vertical_spacer(20, 40));
    tab_global->addTab(Widget2, QString());
    DialogUsbSettingsBaseLayout->addWidget(tab_global);

    m_buttons = form::add_settings_buttons(this, DialogUsbSettingsBaseLayout);
    Layout1 = m_buttons.layout;
    pb_help = m_buttons.help;
    pb_ok = m_buttons.ok;
    pb_cancel = m_buttons.cancel;

    languageChange();
    form::resize(this, QSize(497, 357));
}

void DialogUsbSettingsBase::languageChange()
{
    setWindowTitle(tr("USB Setting"));
    cb_activate->setText(tr("Activate this Target Connection"));
    pb_select_script->setText(QString());
    textLabel1_3->setText(tr("USB Device:"));
    textLabel1_2->setText(tr("Script File:"));
    pb_popup_script->setText(QString());
    tab_global->setTabText(0, tr("Global"));
    form::name_settings_buttons("DialogUsbSettingsBase", m_buttons);
}
