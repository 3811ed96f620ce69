/*
 * Builds a dialog with two tab pages and a button row in code, widget by widget. The constructor
 * creates the icons, the pages and the buttons, then calls languageChange for the texts and sets
 * the size last. languageChange relies on the widgets and on m_buttons being filled, so it must
 * not run earlier. It also relies on the order in which the pages were added, since it finds the
 * tabs by number.
 */
#include "forms/dialog_dll_if_settings_base.h"

#include "core/widgets/form_support.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

// Qt moves the keyboard focus in the order the widgets are created, not by their grid cells.
// Reordering the blocks below therefore changes the Tab order even when the picture stays the
// same.
DialogDllIfSettingsBase::DialogDllIfSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::menu_icon()), image1(form::script_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogDllIfSettingsBase");
    setSizeGripEnabled(true);
    DialogDllIfSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogDllIfSettingsBaseLayout");
    tab_global = form::named<QTabWidget>(this, "tab_global");

    page_global = form::named<QWidget>(tab_global, "page_global");
    page_globalLayout = form::top_layout<QVBoxLayout>(page_global, "page_globalLayout");
    cb_activate = form::named<QCheckBox>(page_global, "cb_activate");
    page_globalLayout->addWidget(cb_activate);
    // Column 1 of the grid holds the labels, 2 the file names, 3 the select buttons and 4 the
    // popup buttons. The DLL's field and buttons are in row 2, the script's in row 3.
    layout4 = form::nested_layout<QGridLayout>("layout4");
    le_dll_file = form::named<QLineEdit>(page_global, "le_dll_file");
    layout4->addWidget(le_dll_file, 2, 2);
    pb_popup_dll = form::named<QPushButton>(page_global, "pb_popup_dll");
    pb_popup_dll->setIcon(image0);
    layout4->addWidget(pb_popup_dll, 2, 4);
    pb_select_dll = form::named<QPushButton>(page_global, "pb_select_dll");
    pb_select_dll->setIcon(image1);
    layout4->addWidget(pb_select_dll, 2, 3);
    pb_popup_script = form::named<QPushButton>(page_global, "pb_popup_script");
    pb_popup_script->setIcon(image0);
    layout4->addWidget(pb_popup_script, 3, 4);
    le_script_file = form::named<QLineEdit>(page_global, "le_script_file");
    layout4->addWidget(le_script_file, 3, 2);
    Line3 = form::named<QFrame>(page_global, "Line3");
    Line3->setFrameShape(QFrame::HLine);
    Line3->setFrameShadow(QFrame::Sunken);
    // Two rows by five columns from cell 0, 0: the line crosses columns 0 to 4, the full width of
    // the grid.
    layout4->addWidget(Line3, 0, 0, 2, 5);
    textLabel1_2 = form::named<QLabel>(page_global, "textLabel1_2");
    layout4->addWidget(textLabel1_2, 3, 1);
    pb_select_script = form::named<QPushButton>(page_global, "pb_select_script");
    pb_select_script->setIcon(image1);
    layout4->addWidget(pb_select_script, 3, 3);
    textLabel1_3 = form::named<QLabel>(page_global, "textLabel1_3");
    layout4->addWidget(textLabel1_3, 1, 1, 2, 1);
    // layout4 was created without a parent; adding it here hands it to the page's layout, which
    // then owns it.
    page_globalLayout->addLayout(layout4);
    page_globalLayout->addItem(form::vertical_spacer(20, 40));
    tab_global->addTab(page_global, QString());

    page_properties = form::named<QWidget>(tab_global, "page_properties");
    page_propertiesLayout = form::top_layout<QVBoxLayout>(page_properties, "page_propertiesLayout");
    property_table = new QPropertyTable(page_properties, "property_table");
    page_propertiesLayout->addWidget(property_table);
    tab_global->addTab(page_properties, QString());
    DialogDllIfSettingsBaseLayout->addWidget(tab_global);

    m_buttons = form::add_settings_buttons(this, DialogDllIfSettingsBaseLayout);
    // These members point to the same layout and buttons as m_buttons, not to further ones.
    Layout1 = m_buttons.layout;
    pb_help = m_buttons.help;
    pb_ok = m_buttons.ok;
    pb_cancel = m_buttons.cancel;

    // During construction a virtual call reaches this class's version, not an override, so a
    // derived dialog has to set its own texts itself.
    languageChange();
    form::resize(this, QSize(495, 407));
}

void DialogDllIfSettingsBase::languageChange()
{
    setWindowTitle(tr("DLL Interface Settings"));
    cb_activate->setText(tr("Activate this Interface"));
    for (QPushButton *icon_button : {pb_popup_dll, pb_select_dll, pb_popup_script})
        icon_button->setText(QString());
    textLabel1_2->setText(tr("Script File:"));
    pb_select_script->setText(QString());
    textLabel1_3->setText(tr("DLL File:"));
    // The numbers follow the addTab calls in the constructor: 0 is page_global, 1 is
    // page_properties.
    tab_global->setTabText(0, tr("Global"));
    tab_global->setTabText(1, tr("Properties"));
    form::name_settings_buttons("DialogDllIfSettingsBase", m_buttons);
    // Setting a button's text replaces its shortcut, so the shortcut comes after the buttons are
    // named.
    pb_ok->setShortcut(QKeySequence(tr("Alt+O")));
}
