#include "forms/dialog_fr_settings_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <string>

namespace {

// The widget above a 20 x 20 vertical spacer, as one cell of the grid.
QVBoxLayout *above_spacer(const char *name, QWidget *widget)
{
    auto *layout = form::nested_layout<QVBoxLayout>(name);
    layout->addWidget(widget);
    layout->addItem(form::vertical_spacer());
    return layout;
}

} // namespace

DialogFrSettingsBase::DialogFrSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::script_icon()), image1(form::open_icon()), image2(form::menu_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogFrSettingsBase");
    QSizePolicy own_policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    own_policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(own_policy);
    setSizeGripEnabled(true);
    DialogFrSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogFrSettingsBaseLayout");

    tab_settings = form::named<QTabWidget>(this, "tab_settings");
    build_global_page();
    build_parameter_page({tab_channel_settings, tab_channel_settingsLayout, rb_cluster_properties,
                          property_table_cluster, line2, rb_cluster_fibex, combo_cluster_fibex},
                         {"tab_channel_settings", "layout9", "rb_cluster_properties", "property_table_cluster", "line2",
                          "layout8", "rb_cluster_fibex", "combo_cluster_fibex"});
    build_parameter_page({tab_node_settings, tab_node_settingsLayout, rb_controller_properties,
                          property_table_controller, line3, rb_controller_fibex, combo_controller_fibex},
                         {"tab_node_settings", "layout11", "rb_controller_properties", "property_table_controller",
                          "line3", "layout10", "rb_controller_fibex", "combo_controller_fibex"});
    build_bus_param_page();
    build_global_filters_page();
    DialogFrSettingsBaseLayout->addWidget(tab_settings);

    m_buttons = form::add_filter_form_buttons(this, DialogFrSettingsBaseLayout);
    layout22 = m_buttons.layout;
    pb_help = m_buttons.help;
    pb_ok = m_buttons.ok;
    pb_cancel = m_buttons.cancel;

    languageChange();
    form::resize(this, QSize(595, 442));
}

void DialogFrSettingsBase::build_global_page()
{
    tab_global = form::named<QWidget>(tab_settings, "tab_global");
    tab_globalLayout = form::top_layout<QGridLayout>(tab_global, "tab_globalLayout");

    cb_activate = form::named<QCheckBox>(tab_global, "cb_activate");
    tab_globalLayout->addWidget(cb_activate, 0, 0, 1, 5);
    Line1 = form::horizontal_line(tab_global, "Line1");
    tab_globalLayout->addWidget(Line1, 1, 0, 2, 5);
    TextLabel3_3 = form::named<QLabel>(tab_global, "TextLabel3_3");
    tab_globalLayout->addWidget(TextLabel3_3, 2, 1, 2, 1);
    cb_channel = form::named<QComboBox>(tab_global, "cb_channel");
    tab_globalLayout->addWidget(cb_channel, 3, 2);

    cb_use_chi = form::named<QCheckBox>(tab_global, "cb_use_chi");
    tab_globalLayout->addWidget(cb_use_chi, 4, 1);
    le_chi_file = form::named<QLineEdit>(tab_global, "le_chi_file");
    tab_globalLayout->addWidget(le_chi_file, 4, 2);
    pb_select_chi = form::icon_button(tab_global, "pb_select_chi", image0);
    tab_globalLayout->addWidget(pb_select_chi, 4, 3);
    pb_popup_chi = form::icon_button(tab_global, "pb_popup_chi", image2);
    tab_globalLayout->addWidget(pb_popup_chi, 4, 4);

    tl_candb = form::named<QLabel>(tab_global, "tl_candb");
    tab_globalLayout->addLayout(above_spacer("Layout16", tl_candb), 5, 1);
    lb_candb_files = form::named<QListWidget>(tab_global, "lb_candb_files");
    lb_candb_files->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    lb_candb_files->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb_candb_files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb_candb_files->setUniformItemSizes(true);
    tab_globalLayout->addWidget(lb_candb_files, 5, 2);
    pb_select_candb = form::icon_button(tab_global, "pb_select_candb", image1);
    tab_globalLayout->addLayout(above_spacer("Layout17", pb_select_candb), 5, 3);
    pb_popup_candb = form::icon_button(tab_global, "pb_popup_candb", image2);
    tab_globalLayout->addLayout(above_spacer("Layout18", pb_popup_candb), 5, 4);

    TextLabel1_4 = form::named<QLabel>(tab_global, "TextLabel1_4");
    tab_globalLayout->addWidget(TextLabel1_4, 6, 1);
    le_script_file = form::named<QLineEdit>(tab_global, "le_script_file");
    tab_globalLayout->addWidget(le_script_file, 6, 2);
    pb_select_script = form::icon_button(tab_global, "pb_select_script", image1);
    tab_globalLayout->addWidget(pb_select_script, 6, 3);
    pb_popup_script = form::icon_button(tab_global, "pb_popup_script", image2);
    pb_popup_script->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    tab_globalLayout->addWidget(pb_popup_script, 6, 4);
    tab_settings->addTab(tab_global, QString());
}

void DialogFrSettingsBase::build_parameter_page(const ParameterPage &members, const char *const (&names)[8])
{
    QWidget *page = members.page = form::named<QWidget>(tab_settings, names[0]);
    members.layout = form::top_layout<QVBoxLayout>(page, (std::string(names[0]) + "Layout").c_str());

    auto *upper = form::nested_layout<QVBoxLayout>(names[1]);
    // Not grouped: the dialog checks one and unchecks its partner.
    upper->addWidget(members.properties = form::named<QRadioButton>(page, names[2]));
    members.properties->setAutoExclusive(false);
    upper->addWidget(members.table = new QPropertyTable(page, names[3]));
    members.layout->addLayout(upper);

    members.layout->addWidget(members.line = form::horizontal_line(page, names[4]));

    auto *lower = form::nested_layout<QHBoxLayout>(names[5]);
    lower->addWidget(members.fibex = form::named<QRadioButton>(page, names[6]));
    members.fibex->setAutoExclusive(false);
    lower->addWidget(members.combo = form::named<QComboBox>(page, names[7]));
    lower->addItem(form::horizontal_spacer(40, 20));
    members.layout->addLayout(lower);
    tab_settings->addTab(page, QString());
}

void DialogFrSettingsBase::build_bus_param_page()
{
    tab_bus_param = form::named<QWidget>(tab_settings, "tab_bus_param");
    tab_bus_paramLayout = form::top_layout<QVBoxLayout>(tab_bus_param, "tab_bus_paramLayout");
    cb_coldstart = form::named<QCheckBox>(tab_bus_param, "cb_coldstart");
    tab_bus_paramLayout->addWidget(cb_coldstart);
    cb_wakeup = form::named<QCheckBox>(tab_bus_param, "cb_wakeup");
    tab_bus_paramLayout->addWidget(cb_wakeup);
    cb_monitoring = form::named<QCheckBox>(tab_bus_param, "cb_monitoring");
    tab_bus_paramLayout->addWidget(cb_monitoring);
    tab_bus_paramLayout->addItem(form::vertical_spacer(20, 100));
    tab_settings->addTab(tab_bus_param, QString());
}

void DialogFrSettingsBase::build_global_filters_page()
{
    tab_global_filters = form::named<QWidget>(tab_settings, "tab_global_filters");
    tab_global_filtersLayout = form::top_layout<QVBoxLayout>(tab_global_filters, "tab_global_filtersLayout");

    form::add_standard_filter_group(tab_global_filters, tab_global_filtersLayout,
                                    {gb_std, TextLabel2_2, TextLabel1_3, TextLabel3_2, pb_std_pass_all, pb_std_extend,
                                     cb_std_block_all, le_std_bits, le_std_code, TextLabel8, le_std_mask, TextLabel9});
    tab_global_filtersLayout->addItem(form::vertical_spacer(20, 40));
    tab_settings->addTab(tab_global_filters, QString());
}

void DialogFrSettingsBase::languageChange()
{
    setWindowTitle(tr("FlexRay Interface Configuration"));
    tab_settings->setTabText(0, tr("Global"));
    tab_settings->setTabText(1, tr("Cluster Settings"));
    tab_settings->setTabText(2, tr("Controller Settings"));
    tab_settings->setTabText(3, tr("Extended"));
    tab_settings->setTabText(4, tr("Global Filters"));

    cb_activate->setText(tr("&Activate this FlexRay interface"));
    cb_activate->setShortcut(QKeySequence(tr("Alt+A")));
    TextLabel3_3->setText(tr("FlexRay Card:"));
    cb_channel->setToolTip(tr("Select the CAN channel you want to use"));
    cb_use_chi->setText(tr("Use CHI File:"));
    tl_candb->setText(tr("Description Files:"));
    TextLabel1_4->setText(tr("Script File:"));
    for (QPushButton *button :
         {pb_select_chi, pb_popup_chi, pb_select_candb, pb_popup_candb, pb_select_script, pb_popup_script})
        button->setText(QString());

    rb_cluster_properties->setText(tr("Use Properties List"));
    rb_cluster_fibex->setText(tr("Use Fibex Cluster Settings"));
    rb_controller_properties->setText(tr("Use Properties List"));
    rb_controller_fibex->setText(tr("Use Fibex Controller Settings"));

    cb_coldstart->setText(tr("Coldstart"));
    cb_wakeup->setText(tr("Wakeup"));
    cb_monitoring->setText(tr("Monitoring"));

    form::name_standard_filter_group("DialogFrSettingsBase", gb_std);
    form::name_filter_form_buttons("DialogFrSettingsBase", m_buttons);
}
