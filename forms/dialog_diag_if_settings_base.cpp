#include "forms/dialog_diag_if_settings_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

QFrame *sunken_line(QWidget *parent, const char *name)
{
    auto *line = form::named<QFrame>(parent, name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// One cell of the Global grid: the widget above a 20 x 40 spacer.
QVBoxLayout *above_spacer(const char *name, QWidget *widget, QSpacerItem *&spacer)
{
    auto *layout = form::nested_layout<QVBoxLayout>(name);
    layout->addWidget(widget);
    layout->addItem(spacer = form::vertical_spacer(20, 40));
    return layout;
}

} // namespace

DialogDiagIfSettingsBase::DialogDiagIfSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::open_icon()), image1(form::menu_icon()), image2(form::script_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogDiagIfSettingsBase");
    setSizeGripEnabled(true);
    DialogDiagIfSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogDiagIfSettingsBaseLayout");
    tab_main = form::named<QTabWidget>(this, "tab_main");
    // Every tab title shows whole: the dialog grows to the tab bar instead of scrolling it.
    tab_main->setUsesScrollButtons(false);

    // Page 1: Global.
    tab_global = form::named<QWidget>(tab_main, "tab_global");
    tab_globalLayout = form::top_layout<QVBoxLayout>(tab_global, "tab_globalLayout");
    cb_activate = form::named<QCheckBox>(tab_global, "cb_activate");
    tab_globalLayout->addWidget(cb_activate);
    Line3 = sunken_line(tab_global, "Line3");
    tab_globalLayout->addWidget(Line3);
    layout31 = form::nested_layout<QGridLayout>("layout31");
    TextLabel4 = form::named<QLabel>(tab_global, "TextLabel4");
    layout31->addWidget(TextLabel4, 0, 0);
    cb_channel = form::named<QComboBox>(tab_global, "cb_channel");
    cb_channel->setEditable(false);
    cb_channel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    layout31->addWidget(cb_channel, 0, 1);
    TextLabel3 = form::named<QLabel>(tab_global, "TextLabel3");
    layout31->addLayout(layout25 = above_spacer("layout25", TextLabel3, spacer_db_label), 1, 0);
    lb_db_files = form::named<QListWidget>(tab_global, "lb_db_files");
    lb_db_files->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout31->addWidget(lb_db_files, 1, 1);
    pb_select_db_file = form::icon_button(tab_global, "pb_select_db_file", image0);
    pb_select_db_file->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout31->addLayout(layout27 = above_spacer("layout27", pb_select_db_file, spacer_db_select), 1, 2);
    pb_popup_db = form::icon_button(tab_global, "pb_popup_db", image1);
    pb_popup_db->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout31->addLayout(layout26 = above_spacer("layout26", pb_popup_db, spacer_db_popup), 1, 3);
    TextLabel1_2 = form::named<QLabel>(tab_global, "TextLabel1_2");
    layout31->addWidget(TextLabel1_2, 2, 0);
    le_symbol_file = form::read_only_edit(tab_global, "le_symbol_file");
    layout31->addWidget(le_symbol_file, 2, 1);
    pb_select_symbol_file = form::icon_button(tab_global, "pb_select_symbol_file", image0);
    layout31->addWidget(pb_select_symbol_file, 2, 2);
    pb_popup_symbol = form::icon_button(tab_global, "pb_popup_symbol", image1);
    layout31->addWidget(pb_popup_symbol, 2, 3);
    textLabel1 = form::named<QLabel>(tab_global, "textLabel1");
    layout31->addWidget(textLabel1, 3, 0);
    le_script_file = form::read_only_edit(tab_global, "le_script_file");
    layout31->addWidget(le_script_file, 3, 1);
    pb_select_script_file = form::icon_button(tab_global, "pb_select_script_file", image2);
    layout31->addWidget(pb_select_script_file, 3, 2);
    pb_popup_script = form::icon_button(tab_global, "pb_popup_script", image1);
    layout31->addWidget(pb_popup_script, 3, 3);
    tab_globalLayout->addLayout(layout31);
    tab_globalLayout->addItem(spacer_global = form::vertical_spacer(20, 20));
    tab_main->addTab(tab_global, QString());

    // Page 2: Variants.
    tab_variants = form::named<QWidget>(tab_main, "tab_variants");
    tab_variantsLayout = form::top_layout<QVBoxLayout>(tab_variants, "tab_variantsLayout");
    lv_groups = form::list_view(tab_variants, "lv_groups", 2, true);
    lv_groups->header()->setSectionResizeMode(QHeaderView::Interactive);
    lv_groups->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lv_groups->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lv_groups->setAllColumnsShowFocus(false);
    tab_variantsLayout->addWidget(lv_groups);
    tab_main->addTab(tab_variants, QString());

    // Page 3: Signal Selection.
    tab_signal_selection = form::named<QWidget>(tab_main, "tab_signal_selection");
    tab_signal_selectionLayout = form::top_layout<QVBoxLayout>(tab_signal_selection, "tab_signal_selectionLayout");
    layout10 = form::nested_layout<QHBoxLayout>("layout10");
    textLabel1_3 = form::named<QLabel>(tab_signal_selection, "textLabel1_3");
    layout10->addWidget(textLabel1_3);
    le_filter = form::named<QLineEdit>(tab_signal_selection, "le_filter");
    layout10->addWidget(le_filter);
    pb_show_all = form::named<QPushButton>(tab_signal_selection, "pb_show_all");
    layout10->addWidget(pb_show_all);
    pb_show_selected = form::named<QPushButton>(tab_signal_selection, "pb_show_selected");
    layout10->addWidget(pb_show_selected);
    tab_signal_selectionLayout->addLayout(layout10);
    lv_entities = form::list_view(tab_signal_selection, "lv_entities", 5, true);
    lv_entities->setSelectionMode(QAbstractItemView::MultiSelection);
    tab_signal_selectionLayout->addWidget(lv_entities);
    tab_main->addTab(tab_signal_selection, QString());

    // Page 4: Memory Pages.
    tab_memory = form::named<QWidget>(tab_main, "tab_memory");
    tab_memoryLayout = form::top_layout<QVBoxLayout>(tab_memory, "tab_memoryLayout");
    textLabel1_2 = form::named<QLabel>(tab_memory, "textLabel1_2");
    tab_memoryLayout->addWidget(textLabel1_2);
    layout4 = form::nested_layout<QHBoxLayout>("layout4");
    lv_memory_list = form::list_view(tab_memory, "lv_memory_list", 4, true);
    layout4->addWidget(lv_memory_list);
    layout3 = form::nested_layout<QVBoxLayout>("layout3");
    layout3->addItem(spacer_memory = form::vertical_spacer(20, 20));
    layout4->addLayout(layout3);
    tab_memoryLayout->addLayout(layout4);
    tab_main->addTab(tab_memory, QString());

    // Page 5: Predefined Services.
    tab_services = form::named<QWidget>(tab_main, "tab_services");
    tab_servicesLayout = form::top_layout<QHBoxLayout>(tab_services, "tab_servicesLayout");
    table_actions = form::named<QTableWidget>(tab_services, "table_actions");
    table_actions->setRowCount(0);
    table_actions->setColumnCount(2);
    table_actions->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tab_servicesLayout->addWidget(table_actions);
    layout32 = form::nested_layout<QVBoxLayout>("layout32");
    pb_action_insert = form::named<QPushButton>(tab_services, "pb_action_insert");
    layout32->addWidget(pb_action_insert);
    pb_action_edit = form::named<QPushButton>(tab_services, "pb_action_edit");
    layout32->addWidget(pb_action_edit);
    pb_action_delete = form::named<QPushButton>(tab_services, "pb_action_delete");
    layout32->addWidget(pb_action_delete);
    layout32->addItem(spacer_services = form::vertical_spacer(20, 40));
    tab_servicesLayout->addLayout(layout32);
    tab_main->addTab(tab_services, QString());

    // Page 6: Signal Settings, filled by the dialog.
    tab_signal_settings = form::named<QWidget>(tab_main, "tab_signal_settings");
    tab_main->addTab(tab_signal_settings, QString());

    // Page 7: Protocol Options.
    tab_protocol_options = form::named<QWidget>(tab_main, "tab_protocol_options");
    tab_protocol_optionsLayout = form::top_layout<QVBoxLayout>(tab_protocol_options, "tab_protocol_optionsLayout");
    layout30 = form::nested_layout<QGridLayout>("layout30");
    QWidget *page = tab_protocol_options;
    cb_seed_key = form::named<QCheckBox>(page, "cb_seed_key");
    cb_seed_key->setShortcut(QKeySequence());
    layout30->addWidget(cb_seed_key, 0, 0, 1, 4);
    textLabel1_5 = form::named<QLabel>(page, "textLabel1_5");
    layout30->addWidget(textLabel1_5, 1, 0, 1, 2);
    le_dll_file = form::read_only_edit(page, "le_dll_file");
    layout30->addWidget(le_dll_file, 1, 2);
    pb_select_dll = form::icon_button(page, "pb_select_dll", image2);
    layout30->addWidget(pb_select_dll, 1, 3);
    pb_popup_dll = form::icon_button(page, "pb_popup_dll", image1);
    layout30->addWidget(pb_popup_dll, 1, 4);
    cb_generate_output_files = form::named<QCheckBox>(page, "cb_generate_output_files");
    layout30->addWidget(cb_generate_output_files, 2, 0, 1, 2);
    line5 = sunken_line(page, "line5");
    layout30->addWidget(line5, 2, 2, 1, 2);
    tl_dbc = form::named<QLabel>(page, "tl_dbc");
    layout30->addWidget(tl_dbc, 3, 0);
    le_dbc_file = form::read_only_edit(page, "le_dbc_file");
    layout30->addWidget(le_dbc_file, 3, 2);
    pb_select_dbc = form::icon_button(page, "pb_select_dbc", image2);
    layout30->addWidget(pb_select_dbc, 3, 3);
    pb_popup_dbc = form::icon_button(page, "pb_popup_dbc", image1);
    layout30->addWidget(pb_popup_dbc, 3, 4);
    tl_gen_script = form::named<QLabel>(page, "tl_gen_script");
    layout30->addWidget(tl_gen_script, 4, 0);
    le_gen_script_file = form::read_only_edit(page, "le_gen_script_file");
    layout30->addWidget(le_gen_script_file, 4, 2);
    pb_select_gen_script = form::icon_button(page, "pb_select_gen_script", image2);
    layout30->addWidget(pb_select_gen_script, 4, 3);
    pb_popup_gen_script = form::icon_button(page, "pb_popup_gen_script", image1);
    layout30->addWidget(pb_popup_gen_script, 4, 4);
    tl_gen_suppl = form::named<QLabel>(page, "tl_gen_suppl");
    layout30->addWidget(tl_gen_suppl, 5, 0);
    le_gen_suppl_file = form::named<QLineEdit>(page, "le_gen_suppl_file"); // the one editable file field
    layout30->addWidget(le_gen_suppl_file, 5, 2);
    pb_select_gen_suppl = form::icon_button(page, "pb_select_gen_suppl", image2);
    layout30->addWidget(pb_select_gen_suppl, 5, 3);
    pb_popup_gen_suppl = form::icon_button(page, "pb_popup_gen_suppl", image1);
    layout30->addWidget(pb_popup_gen_suppl, 5, 4);
    line_output_files = sunken_line(page, "line_output_files");
    layout30->addWidget(line_output_files, 6, 1, 1, 3);
    textLabel1_4 = form::named<QLabel>(page, "textLabel1_4");
    layout30->addWidget(textLabel1_4, 7, 0);
    combo_fail_action = form::named<QComboBox>(page, "combo_fail_action");
    combo_fail_action->setEditable(false);
    layout30->addWidget(combo_fail_action, 7, 2);
    textLabel2 = form::named<QLabel>(page, "textLabel2");
    layout30->addWidget(textLabel2, 8, 0, 1, 2);
    le_reconnect_time = form::named<QLineEdit>(page, "le_reconnect_time");
    layout30->addWidget(le_reconnect_time, 8, 2);
    textLabel3 = form::named<QLabel>(page, "textLabel3");
    layout30->addWidget(textLabel3, 8, 3);
    tab_protocol_optionsLayout->addLayout(layout30);
    textLabel2_2 = form::named<QLabel>(page, "textLabel2_2");
    tab_protocol_optionsLayout->addWidget(textLabel2_2);
    te_options = form::named<QTextEdit>(page, "te_options");
    QFont fixed = te_options->font();
    fixed.setFamily(QStringLiteral("Courier New"));
    te_options->setFont(fixed);
    tab_protocol_optionsLayout->addWidget(te_options);
    tab_main->addTab(tab_protocol_options, QString());
    DialogDiagIfSettingsBaseLayout->addWidget(tab_main);

    // The button row.
    Layout1 = form::nested_layout<QHBoxLayout>("Layout1");
    pb_help = form::named<QPushButton>(this, "pb_help");
    pb_help->setAutoDefault(true);
    Layout1->addWidget(pb_help);
    Layout1->addItem(spacer_buttons = form::horizontal_spacer(20, 20));
    pb_ok = form::named<QPushButton>(this, "pb_ok");
    pb_ok->setAutoDefault(true);
    pb_ok->setDefault(true);
    Layout1->addWidget(pb_ok);
    pb_cancel = form::named<QPushButton>(this, "pb_cancel");
    pb_cancel->setAutoDefault(true);
    Layout1->addWidget(pb_cancel);
    DialogDiagIfSettingsBaseLayout->addLayout(Layout1);

    languageChange();
    form::resize(this, QSize(654, 456));
    connect(pb_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DialogDiagIfSettingsBase::languageChange()
{
    setWindowTitle(tr("Diagnostic Interface Settings"));
    cb_activate->setText(tr("Activate this Connection"));
    TextLabel4->setText(tr("Hardware Interface:"));
    TextLabel3->setText(tr("Description Files:"));
    TextLabel1_2->setText(tr("Symbol File:"));
    textLabel1->setText(tr("Script File:"));
    for (QPushButton *button :
         {pb_select_db_file, pb_popup_db, pb_select_symbol_file, pb_popup_symbol, pb_select_script_file,
          pb_popup_script, pb_select_dll, pb_popup_dll, pb_select_dbc, pb_popup_dbc, pb_select_gen_script,
          pb_popup_gen_script, pb_select_gen_suppl, pb_popup_gen_suppl})
        button->setText(QString());
    tab_main->setTabText(0, tr("Global"));

    lv_groups->setHeaderLabels({tr("Variant Name"), tr("Description")});
    tab_main->setTabText(1, tr("Variants"));

    textLabel1_3->setText(tr("Filter Text:"));
    pb_show_all->setText(tr("Show All"));
    pb_show_selected->setText(tr("Show Selected"));
    lv_entities->setHeaderLabels({tr("Name"), tr("Address"), tr("Size"), tr("Type"), tr("Description")});
    tab_main->setTabText(2, tr("Signal Selection"));

    textLabel1_2->setText(tr("Memory Pages"));
    lv_memory_list->setHeaderLabels({tr("Name"), tr("Address"), tr("Size"), tr("Type")});
    tab_main->setTabText(3, tr("Memory Pages"));

    table_actions->setHorizontalHeaderLabels({tr("Action Name"), tr("Service Name")});
    pb_action_insert->setText(tr("Insert"));
    pb_action_edit->setText(tr("Edit"));
    pb_action_delete->setText(tr("Delete"));
    tab_main->setTabText(4, tr("Predefined Services"));

    tab_main->setTabText(5, tr("Signal Settings"));

    cb_seed_key->setText(tr("Use Seed && Key"));
    cb_seed_key->setShortcut(QKeySequence());
    textLabel1_5->setText(tr("DLL File:"));
    cb_generate_output_files->setText(tr("Generate Output Files"));
    tl_dbc->setText(tr("DBC File:"));
    tl_gen_script->setText(tr("Script Code:"));
    tl_gen_suppl->setText(tr("Supplementary File:"));
    textLabel1_4->setText(tr("On communication error:"));
    combo_fail_action->clear();
    combo_fail_action->addItems({tr("Stop Measurement"), tr("Stop Interface"), tr("Reconnect")});
    textLabel2->setText(tr("Reconnect Time:"));
    textLabel3->setText(tr("s"));
    textLabel2_2->setText(tr("Options:"));
    tab_main->setTabText(6, tr("Protocol Options"));

    pb_help->setText(tr("&Help"));
    pb_ok->setText(tr("&OK"));
    pb_ok->setShortcut(QKeySequence(tr("Alt+O")));
    pb_cancel->setText(tr("&Cancel"));
}
