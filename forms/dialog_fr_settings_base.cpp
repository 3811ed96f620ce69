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

QFrame *horizontal_line(QWidget *parent, const char *name)
{
    auto *line = form::named<QFrame>(parent, name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A button of the Global page with an icon and no text.
QPushButton *icon_button(QWidget *parent, const char *name, const QPixmap &icon)
{
    auto *button = form::named<QPushButton>(parent, name);
    button->setIcon(icon);
    return button;
}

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
    const ParameterPage cluster =
        build_parameter_page("tab_channel_settings", "layout9", "rb_cluster_properties", "property_table_cluster",
                             "line2", "layout8", "rb_cluster_fibex", "combo_cluster_fibex");
    tab_channel_settings = cluster.page;
    tab_channel_settingsLayout = cluster.layout;
    rb_cluster_properties = cluster.properties;
    property_table_cluster = cluster.table;
    line2 = cluster.line;
    rb_cluster_fibex = cluster.fibex;
    combo_cluster_fibex = cluster.combo;
    const ParameterPage controller = build_parameter_page(
        "tab_node_settings", "layout11", "rb_controller_properties", "property_table_controller", "line3", "layout10",
        "rb_controller_fibex", "combo_controller_fibex");
    tab_node_settings = controller.page;
    tab_node_settingsLayout = controller.layout;
    rb_controller_properties = controller.properties;
    property_table_controller = controller.table;
    line3 = controller.line;
    rb_controller_fibex = controller.fibex;
    combo_controller_fibex = controller.combo;
    build_bus_param_page();
    build_global_filters_page();
    DialogFrSettingsBaseLayout->addWidget(tab_settings);

    layout22 = form::nested_layout<QHBoxLayout>("layout22");
    pb_help = form::named<QPushButton>(this, "pb_help");
    pb_help->setMinimumSize(80, 0);
    pb_help->setAutoDefault(false);
    layout22->addWidget(pb_help);
    layout22->addItem(form::horizontal_spacer(120, 20));
    pb_ok = form::named<QPushButton>(this, "pb_ok");
    pb_ok->setAutoDefault(true);
    pb_ok->setDefault(true);
    layout22->addWidget(pb_ok);
    pb_cancel = form::named<QPushButton>(this, "pb_cancel");
    pb_cancel->setMinimumSize(80, 0);
    pb_cancel->setAutoDefault(true);
    layout22->addWidget(pb_cancel);
    DialogFrSettingsBaseLayout->addLayout(layout22);

    languageChange();
    form::resize(this, QSize(595, 442));

    connect(pb_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DialogFrSettingsBase::build_global_page()
{
    tab_global = form::named<QWidget>(tab_settings, "tab_global");
    tab_globalLayout = form::top_layout<QGridLayout>(tab_global, "tab_globalLayout");

    cb_activate = form::named<QCheckBox>(tab_global, "cb_activate");
    tab_globalLayout->addWidget(cb_activate, 0, 0, 1, 5);
    Line1 = horizontal_line(tab_global, "Line1");
    tab_globalLayout->addWidget(Line1, 1, 0, 2, 5);
    TextLabel3_3 = form::named<QLabel>(tab_global, "TextLabel3_3");
    tab_globalLayout->addWidget(TextLabel3_3, 2, 1, 2, 1);
    cb_channel = form::named<QComboBox>(tab_global, "cb_channel");
    tab_globalLayout->addWidget(cb_channel, 3, 2);

    cb_use_chi = form::named<QCheckBox>(tab_global, "cb_use_chi");
    tab_globalLayout->addWidget(cb_use_chi, 4, 1);
    le_chi_file = form::named<QLineEdit>(tab_global, "le_chi_file");
    tab_globalLayout->addWidget(le_chi_file, 4, 2);
    pb_select_chi = icon_button(tab_global, "pb_select_chi", image0);
    tab_globalLayout->addWidget(pb_select_chi, 4, 3);
    pb_popup_chi = icon_button(tab_global, "pb_popup_chi", image2);
    tab_globalLayout->addWidget(pb_popup_chi, 4, 4);

    tl_candb = form::named<QLabel>(tab_global, "tl_candb");
    tab_globalLayout->addLayout(above_spacer("Layout16", tl_candb), 5, 1);
    lb_candb_files = form::named<QListWidget>(tab_global, "lb_candb_files");
    lb_candb_files->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    lb_candb_files->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb_candb_files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb_candb_files->setUniformItemSizes(true);
    tab_globalLayout->addWidget(lb_candb_files, 5, 2);
    pb_select_candb = icon_button(tab_global, "pb_select_candb", image1);
    tab_globalLayout->addLayout(above_spacer("Layout17", pb_select_candb), 5, 3);
    pb_popup_candb = icon_button(tab_global, "pb_popup_candb", image2);
    tab_globalLayout->addLayout(above_spacer("Layout18", pb_popup_candb), 5, 4);

    TextLabel1_4 = form::named<QLabel>(tab_global, "TextLabel1_4");
    tab_globalLayout->addWidget(TextLabel1_4, 6, 1);
    le_script_file = form::named<QLineEdit>(tab_global, "le_script_file");
    tab_globalLayout->addWidget(le_script_file, 6, 2);
    pb_select_script = icon_button(tab_global, "pb_select_script", image1);
    tab_globalLayout->addWidget(pb_select_script, 6, 3);
    pb_popup_script = icon_button(tab_global, "pb_popup_script", image2);
    pb_popup_script->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    tab_globalLayout->addWidget(pb_popup_script, 6, 4);
    tab_settings->addTab(tab_global, QString());
}

DialogFrSettingsBase::ParameterPage
DialogFrSettingsBase::build_parameter_page(const char *page, const char *table_layout, const char *properties,
                                           const char *table, const char *line, const char *fibex_layout,
                                           const char *fibex, const char *combo)
{
    ParameterPage built{};
    built.page = form::named<QWidget>(tab_settings, page);
    built.layout = form::top_layout<QVBoxLayout>(built.page, (std::string(page) + "Layout").c_str());

    auto *upper = form::nested_layout<QVBoxLayout>(table_layout);
    built.properties = form::named<QRadioButton>(built.page, properties);
    // Not grouped: the dialog checks one and unchecks its partner.
    built.properties->setAutoExclusive(false);
    upper->addWidget(built.properties);
    built.table = new QPropertyTable(built.page, table);
    upper->addWidget(built.table);
    built.layout->addLayout(upper);

    built.line = horizontal_line(built.page, line);
    built.layout->addWidget(built.line);

    auto *lower = form::nested_layout<QHBoxLayout>(fibex_layout);
    built.fibex = form::named<QRadioButton>(built.page, fibex);
    built.fibex->setAutoExclusive(false);
    lower->addWidget(built.fibex);
    built.combo = form::named<QComboBox>(built.page, combo);
    lower->addWidget(built.combo);
    lower->addItem(form::horizontal_spacer(40, 20));
    built.layout->addLayout(lower);
    tab_settings->addTab(built.page, QString());
    return built;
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

    gb_std = form::named<QGroupBox>(tab_global_filters, "gb_std");
    auto *std_grid = form::group_layout<QGridLayout>(gb_std);
    cb_std_block_all = form::named<QCheckBox>(gb_std, "cb_std_block_all");
    std_grid->addWidget(cb_std_block_all, 0, 0, 1, 2);
    pb_std_pass_all = form::named<QPushButton>(gb_std, "pb_std_pass_all");
    std_grid->addWidget(pb_std_pass_all, 0, 2);
    TextLabel1_3 = form::named<QLabel>(gb_std, "TextLabel1_3");
    std_grid->addWidget(TextLabel1_3, 1, 0);
    auto *Layout23 = form::nested_layout<QHBoxLayout>("Layout23");
    le_std_code = form::named<QLineEdit>(gb_std, "le_std_code");
    Layout23->addWidget(le_std_code);
    TextLabel8 = form::named<QLabel>(gb_std, "TextLabel8");
    Layout23->addWidget(TextLabel8);
    Layout23->addItem(form::horizontal_spacer());
    std_grid->addLayout(Layout23, 1, 1);
    pb_std_extend = form::named<QPushButton>(gb_std, "pb_std_extend");
    std_grid->addWidget(pb_std_extend, 1, 2);
    TextLabel2_2 = form::named<QLabel>(gb_std, "TextLabel2_2");
    std_grid->addWidget(TextLabel2_2, 2, 0);
    auto *Layout25 = form::nested_layout<QHBoxLayout>("Layout25");
    le_std_mask = form::named<QLineEdit>(gb_std, "le_std_mask");
    le_std_mask->setFrame(true);
    Layout25->addWidget(le_std_mask);
    TextLabel9 = form::named<QLabel>(gb_std, "TextLabel9");
    Layout25->addWidget(TextLabel9);
    Layout25->addItem(form::horizontal_spacer());
    std_grid->addLayout(Layout25, 2, 1);
    TextLabel3_2 = form::named<QLabel>(gb_std, "TextLabel3_2");
    std_grid->addWidget(TextLabel3_2, 3, 0);
    le_std_bits = form::named<VyrBitPatternEdit>(gb_std, "le_std_bits");
    std_grid->addWidget(le_std_bits, 3, 1);
    tab_global_filtersLayout->addWidget(gb_std);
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

    gb_std->setTitle(tr("Standard Identifier (11 bit)"));
    cb_std_block_all->setText(tr("Block All"));
    pb_std_pass_all->setText(tr("Pass All"));
    TextLabel1_3->setText(tr("Code:"));
    le_std_code->setText(tr("012"));
    TextLabel8->setText(tr("(hex)"));
    pb_std_extend->setText(tr("Extend by Id"));
    TextLabel2_2->setText(tr("Mask:"));
    le_std_mask->setText(tr("012"));
    TextLabel9->setText(tr("(hex)"));
    TextLabel3_2->setText(tr("Bit Field:"));

    pb_help->setText(tr("&Help"));
    pb_help->setShortcut(QKeySequence(tr("Alt+H")));
    pb_ok->setText(tr("OK"));
    pb_cancel->setText(tr("Cancel"));
}
