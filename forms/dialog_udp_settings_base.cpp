/*
 * Builds the UDP settings dialog in code: two tab pages laid out on grids, then the shared button
 * row. The constructor creates the widgets and finishes with languageChange(), which holds the
 * page and label texts and relies on the order in which the pages were added. The button row comes
 * from a form helper as one record, m_buttons, which is kept because languageChange() hands it
 * back to label the buttons. Address and port texts are neither checked nor stored here.
 */
#include "forms/dialog_udp_settings_base.h"

#include "core/widgets/form_support.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

QFrame *sunken_line(QWidget *parent, const char *name)
{
    auto *line = form::named<QFrame>(parent, name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A gap that is always 16 pixels high. It has no parent: the layout it is added to takes
// ownership, so each call has to make a new one.
QSpacerItem *fixed_spacer()
{
    return new QSpacerItem(20, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

} // namespace

// The icons are made in the initializer list because the body already puts them on the script
// buttons.
DialogUdpSettingsBase::DialogUdpSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::script_icon()), image1(form::menu_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogUdpSettingsBase");
    setSizeGripEnabled(true);
    DialogUdpSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogUdpSettingsBaseLayout");
    tab_global = form::named<QTabWidget>(this, "tab_global");

    Widget2 = form::named<QWidget>(tab_global, "Widget2");
    Widget2Layout = form::top_layout<QVBoxLayout>(Widget2, "Widget2Layout");
    cb_activate = form::named<QCheckBox>(Widget2, "cb_activate");
    Widget2Layout->addWidget(cb_activate);
    Line3 = sunken_line(Widget2, "Line3");
    Widget2Layout->addWidget(Line3);
    // One row of four columns: label, file name, file button, menu button. The cell numbers decide
    // the places, not the order of the calls.
    layout22 = form::nested_layout<QGridLayout>("layout22");
    pb_select_script = form::named<QPushButton>(Widget2, "pb_select_script");
    pb_select_script->setIcon(image0);
    layout22->addWidget(pb_select_script, 0, 2);
    textLabel1_2 = form::named<QLabel>(Widget2, "textLabel1_2");
    layout22->addWidget(textLabel1_2, 0, 0);
    le_script_file = form::named<QLineEdit>(Widget2, "le_script_file");
    layout22->addWidget(le_script_file, 0, 1);
    pb_popup_script = form::named<QPushButton>(Widget2, "pb_popup_script");
    pb_popup_script->setIcon(image1);
    layout22->addWidget(pb_popup_script, 0, 3);
    Widget2Layout->addLayout(layout22);
    Widget2Layout->addItem(form::vertical_spacer(20, 40));
    tab_global->addTab(Widget2, QString());

    Widget3 = form::named<QWidget>(tab_global, "Widget3");
    Widget3Layout = form::top_layout<QVBoxLayout>(Widget3, "Widget3Layout");
    // The rows are filled out of order. From the top: 0 to 2 hold the remote box, address and
    // port, 3 to 5 a gap, the dividing line and a gap, 6 to 8 the local box, address and port. A
    // new row in between means renumbering those below it.
    layout7 = form::nested_layout<QGridLayout>("layout7");
    layout7->addItem(fixed_spacer(), 5, 1);
    // Some label names differ only in the case of the first letter: TextLabel1 and TextLabel2
    // belong to the remote address and port, textLabel1 to the local port and textLabel2 to the
    // local address.
    TextLabel2 = form::named<QLabel>(Widget3, "TextLabel2");
    layout7->addWidget(TextLabel2, 2, 0);
    textLabel1 = form::named<QLabel>(Widget3, "textLabel1");
    layout7->addWidget(textLabel1, 8, 0);
    le_local_port = form::named<QLineEdit>(Widget3, "le_local_port");
    layout7->addWidget(le_local_port, 8, 1);
    layout4 = form::nested_layout<QHBoxLayout>("layout4");
    // The fixed spacers on both sides indent the line by 40 pixels each, and the line takes the
    // width left over.
    layout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    line2 = sunken_line(Widget3, "line2");
    layout4->addWidget(line2);
    layout4->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // Row 4, column 0, one row high and two columns wide, so the line runs below labels and edits
    // alike.
    layout7->addLayout(layout4, 4, 0, 1, 2);
    le_remote_port = form::named<QLineEdit>(Widget3, "le_remote_port");
    layout7->addWidget(le_remote_port, 2, 1);
    le_local_ip = form::named<QLineEdit>(Widget3, "le_local_ip");
    layout7->addWidget(le_local_ip, 7, 1);
    cb_local = form::named<QCheckBox>(Widget3, "cb_local");
    layout7->addWidget(cb_local, 6, 0);
    textLabel2 = form::named<QLabel>(Widget3, "textLabel2");
    layout7->addWidget(textLabel2, 7, 0);
    le_remote_ip = form::named<QLineEdit>(Widget3, "le_remote_ip");
    layout7->addWidget(le_remote_ip, 1, 1);
    TextLabel1 = form::named<QLabel>(Widget3, "TextLabel1");
    layout7->addWidget(TextLabel1, 1, 0);
    layout7->addItem(fixed_spacer(), 3, 1);
    cb_remote = form::named<QCheckBox>(Widget3, "cb_remote");
    layout7->addWidget(cb_remote, 0, 0);
    Widget3Layout->addLayout(layout7);
    Widget3Layout->addItem(form::vertical_spacer(20, 20));
    tab_global->addTab(Widget3, QString());
    DialogUdpSettingsBaseLayout->addWidget(tab_global);

    // Has to come before languageChange(), which reads m_buttons. The single members below are
    // further pointers to the same layout and buttons.
    m_buttons = form::add_settings_buttons(this, DialogUdpSettingsBaseLayout);
    Layout1 = m_buttons.layout;
    pb_help = m_buttons.help;
    pb_ok = m_buttons.ok;
    pb_cancel = m_buttons.cancel;

    languageChange();
    form::resize(this, QSize(497, 357));
}

void DialogUdpSettingsBase::languageChange()
{
    setWindowTitle(tr("UDP Setting"));
    cb_activate->setText(tr("Activate this Target Connection"));
    pb_select_script->setText(QString());
    textLabel1_2->setText(tr("Script File:"));
    pb_popup_script->setText(QString());
    // Index 0 is Widget2 and index 1, below, is Widget3, as added in the constructor. Inserting a
    // page before them would put these titles on the wrong tabs.
    tab_global->setTabText(0, tr("Global"));
    TextLabel2->setText(tr("Remote UDP Port:"));
    textLabel1->setText(tr("UDP Listen Port:"));
    cb_local->setText(tr("Local Port Address"));
    textLabel2->setText(tr("Local Network IP Address:"));
    TextLabel1->setText(tr("Remote Host IP Address"));
    cb_remote->setText(tr("Remote Address"));
    tab_global->setTabText(1, tr("UDP Connection"));
    form::name_settings_buttons("DialogUdpSettingsBase", m_buttons);
}
