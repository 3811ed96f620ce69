#include "forms/dialog_lin_bitrate_base.h"

#include "core/widgets/form_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

DialogLINBitrateBase::DialogLINBitrateBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(form::menu_icon()), image1(form::script_icon())
{
    setModal(modal);
    form::set_object_name(this, name, "DialogLINBitrateBase");
    QSizePolicy own_policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    own_policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(own_policy);
    setSizeGripEnabled(true);
    DialogLINBitrateBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogLINBitrateBaseLayout");

    TabWidget2 = form::named<QTabWidget>(this, "TabWidget2");
    build_global_page();
    build_bus_param_page();
    build_lin2x_page();
    build_advanced_page();
    DialogLINBitrateBaseLayout->addWidget(TabWidget2);

    m_buttons = form::add_filter_form_buttons(this, DialogLINBitrateBaseLayout, "layout31", 70);
    pb_help = m_buttons.help;
    pb_ok = m_buttons.ok;
    pb_cancel = m_buttons.cancel;

    languageChange();
    form::resize(this, QSize(509, 408));
}

void DialogLINBitrateBase::build_global_page()
{
    page_global = form::named<QWidget>(TabWidget2, "page_global");
    page_globalLayout = form::top_layout<QVBoxLayout>(page_global, "page_globalLayout");

    cb_activate = form::named<QCheckBox>(page_global, "cb_activate");
    page_globalLayout->addWidget(cb_activate);

    Line1 = form::named<QFrame>(page_global, "Line1");
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    page_globalLayout->addWidget(Line1);

    auto *Layout15 = form::nested_layout<QHBoxLayout>("Layout15");
    cb_connect_to_can_channel = form::named<QCheckBox>(page_global, "cb_connect_to_can_channel");
    Layout15->addWidget(cb_connect_to_can_channel);
    combo_connect_channel_list = form::named<QComboBox>(page_global, "combo_connect_channel_list");
    Layout15->addWidget(combo_connect_channel_list);
    Layout15->addItem(form::horizontal_spacer());
    page_globalLayout->addLayout(Layout15);

    // Created in the form's order (which is the focus order), placed by row.
    auto *Layout19 = form::nested_layout<QGridLayout>("Layout19");
    pb_popup_script = form::named<QPushButton>(page_global, "pb_popup_script");
    pb_popup_script->setIcon(image0);
    pb_popup_script->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    Layout19->addWidget(pb_popup_script, 2, 3);
    TextLabel3_3 = form::named<QLabel>(page_global, "TextLabel3_3");
    Layout19->addWidget(TextLabel3_3, 0, 0);
    tl_script_file = form::named<QLabel>(page_global, "tl_script_file");
    Layout19->addWidget(tl_script_file, 2, 0);

    auto *Layout17 = form::nested_layout<QVBoxLayout>("Layout17");
    pb_select_candb = form::named<QPushButton>(page_global, "pb_select_candb");
    pb_select_candb->setIcon(image1);
    Layout17->addWidget(pb_select_candb);
    Layout17->addItem(form::vertical_spacer());
    Layout19->addLayout(Layout17, 1, 2);

    cb_can_channel = form::named<QComboBox>(page_global, "cb_can_channel");
    Layout19->addWidget(cb_can_channel, 0, 1);
    le_script_file = form::named<QLineEdit>(page_global, "le_script_file");
    le_script_file->setFrame(true);
    Layout19->addWidget(le_script_file, 2, 1);

    auto *Layout16 = form::nested_layout<QVBoxLayout>("Layout16");
    tl_candb = form::named<QLabel>(page_global, "tl_candb");
    Layout16->addWidget(tl_candb);
    Layout16->addItem(form::vertical_spacer());
    Layout19->addLayout(Layout16, 1, 0);

    pb_select_script = form::named<QPushButton>(page_global, "pb_select_script");
    pb_select_script->setIcon(image1);
    Layout19->addWidget(pb_select_script, 2, 2);

    auto *Layout18 = form::nested_layout<QVBoxLayout>("Layout18");
    pb_popup_candb = form::named<QPushButton>(page_global, "pb_popup_candb");
    pb_popup_candb->setIcon(image0);
    Layout18->addWidget(pb_popup_candb);
    Layout18->addItem(form::vertical_spacer());
    Layout19->addLayout(Layout18, 1, 3);

    lb_candb_files = form::named<QListWidget>(page_global, "lb_candb_files");
    lb_candb_files->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    lb_candb_files->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lb_candb_files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lb_candb_files->setUniformItemSizes(true);
    Layout19->addWidget(lb_candb_files, 1, 1);
    page_globalLayout->addLayout(Layout19);

    tl_info = form::named<QLabel>(page_global, "tl_info");
    tl_info->setTextFormat(Qt::RichText);
    tl_info->setWordWrap(true);
    page_globalLayout->addWidget(tl_info);
    TabWidget2->addTab(page_global, QString());
}

void DialogLINBitrateBase::build_bus_param_page()
{
    page_bus_param = form::named<QWidget>(TabWidget2, "page_bus_param");
    page_bus_paramLayout = form::top_layout<QVBoxLayout>(page_bus_param, "page_bus_paramLayout");

    gb_mode = form::named<QGroupBox>(page_bus_param, "gb_mode");
    auto *mode_layout = form::group_layout<QVBoxLayout>(gb_mode);
    rb_master = form::named<QRadioButton>(gb_mode, "rb_master");
    mode_layout->addWidget(rb_master);
    rb_slave = form::named<QRadioButton>(gb_mode, "rb_slave");
    mode_layout->addWidget(rb_slave);
    page_bus_paramLayout->addWidget(gb_mode);

    // Every radio button of the group excludes the others, "Other:" too.
    gb_bitrate = form::named<QGroupBox>(page_bus_param, "gb_bitrate");
    auto *bitrate_grid = form::group_layout<QGridLayout>(gb_bitrate);
    auto *Layout7 = form::nested_layout<QHBoxLayout>("Layout7");
    rb_other_bitrate = form::named<QRadioButton>(gb_bitrate, "rb_other_bitrate");
    Layout7->addWidget(rb_other_bitrate);
    le_other_bitrate = form::named<QLineEdit>(gb_bitrate, "le_other_bitrate");
    le_other_bitrate->setAlignment(Qt::AlignRight);
    // Five digits in sight beside the long label; the sixth digit's width is the frame's room.
    le_other_bitrate->setMinimumWidth(le_other_bitrate->fontMetrics().horizontalAdvance(QString(6, QLatin1Char('0'))));
    Layout7->addWidget(le_other_bitrate);
    TextLabel1 = form::named<QLabel>(gb_bitrate, "TextLabel1");
    Layout7->addWidget(TextLabel1);
    bitrate_grid->addLayout(Layout7, 5, 0, 1, 2);
    rb_1000b = form::named<QRadioButton>(gb_bitrate, "rb_1000b");
    bitrate_grid->addWidget(rb_1000b, 4, 1);
    rb_1200b = form::named<QRadioButton>(gb_bitrate, "rb_1200b");
    bitrate_grid->addWidget(rb_1200b, 2, 1, 2, 1);
    rb_2400b = form::named<QRadioButton>(gb_bitrate, "rb_2400b");
    bitrate_grid->addWidget(rb_2400b, 1, 1);
    rb_4800b = form::named<QRadioButton>(gb_bitrate, "rb_4800b");
    bitrate_grid->addWidget(rb_4800b, 0, 1);
    rb_9600b = form::named<QRadioButton>(gb_bitrate, "rb_9600b");
    bitrate_grid->addWidget(rb_9600b, 4, 0);
    rb_10000b = form::named<QRadioButton>(gb_bitrate, "rb_10000b");
    bitrate_grid->addWidget(rb_10000b, 3, 0);
    rb_19200b = form::named<QRadioButton>(gb_bitrate, "rb_19200b");
    bitrate_grid->addWidget(rb_19200b, 1, 0, 2, 1);
    rb_20000b = form::named<QRadioButton>(gb_bitrate, "rb_20000b");
    bitrate_grid->addWidget(rb_20000b, 0, 0);
    page_bus_paramLayout->addWidget(gb_bitrate);
    page_bus_paramLayout->addItem(form::vertical_spacer());
    TabWidget2->addTab(page_bus_param, QString());
}

void DialogLINBitrateBase::build_lin2x_page()
{
    page_lin2x = form::named<QWidget>(TabWidget2, "page_lin2x");
    page_lin2xLayout = form::top_layout<QVBoxLayout>(page_lin2x, "page_lin2xLayout");
    cb_enhanced_csum = form::named<QCheckBox>(page_lin2x, "cb_enhanced_csum");
    page_lin2xLayout->addWidget(cb_enhanced_csum);
    lv_enhanced_csum = form::named<QTreeWidget>(page_lin2x, "lv_enhanced_csum");
    lv_enhanced_csum->setColumnCount(1);
    lv_enhanced_csum->setRootIsDecorated(false);
    lv_enhanced_csum->setSelectionMode(QAbstractItemView::MultiSelection);
    page_lin2xLayout->addWidget(lv_enhanced_csum);
    TabWidget2->addTab(page_lin2x, QString());
}

void DialogLINBitrateBase::build_advanced_page()
{
    TabPage = form::named<QWidget>(TabWidget2, "TabPage");
    TabPageLayout = form::top_layout<QVBoxLayout>(TabPage, "TabPageLayout");
    auto *layout9 = form::nested_layout<QHBoxLayout>("layout9");
    cb_break_length = form::named<QCheckBox>(TabPage, "cb_break_length");
    layout9->addWidget(cb_break_length);
    le_break_length = form::named<QLineEdit>(TabPage, "le_break_length");
    layout9->addWidget(le_break_length);
    textLabel1 = form::named<QLabel>(TabPage, "textLabel1");
    layout9->addWidget(textLabel1);
    layout9->addItem(form::horizontal_spacer(30, 20));
    TabPageLayout->addLayout(layout9);
    TabPageLayout->addItem(form::vertical_spacer(20, 160));
    TabWidget2->addTab(TabPage, QString());
}

void DialogLINBitrateBase::languageChange()
{
    setWindowTitle(tr("LIN Interface Configuration"));
    TabWidget2->setTabText(0, tr("Global"));
    TabWidget2->setTabText(1, tr("Bus Parameters"));
    TabWidget2->setTabText(2, tr("LIN 2.x"));
    TabWidget2->setTabText(3, tr("Advanced"));

    cb_activate->setText(tr("&Activate this LIN channel"));
    cb_connect_to_can_channel->setText(tr("Connect to CAN/LIN channel"));
    combo_connect_channel_list->clear();
    combo_connect_channel_list->addItems({tr("CAN1"), tr("CAN2"), tr("CAN3")});
    TextLabel3_3->setText(tr("LIN Channel:"));
    cb_can_channel->setToolTip(tr("Select the CAN channel you want to use"));
    tl_candb->setText(tr("LDF Files:"));
    tl_script_file->setText(tr("Script File:"));
    for (QPushButton *icon_button : {pb_select_candb, pb_popup_candb, pb_select_script, pb_popup_script})
        icon_button->setText(QString());
    tl_info->setText(
        tr("Check <i>Activate this LIN channel</i> &nbsp; if you want to use it.<i>Connect to CAN/LIN channel</i> "
           "&nbsp; means that you can share the receive queue with another CAN/LIN channel. All CAN and LIN "
           "messages will be put into the receive queue of the channel you connect to.It is also possible to "
           "associate a LDF file and a script file with the LIN channel.<br><br><b>\nImportant Note:</b> This "
           "interface dialog belongs to the Vindra LINbox cable, which is connected to the Tessaro card. So you "
           "have to select that CAN channel where the cable is connected."));

    gb_mode->setTitle(tr("LIN Operation Mode"));
    rb_master->setText(tr("LIN Master"));
    rb_slave->setText(tr("LIN Slave"));
    gb_bitrate->setTitle(tr("Bitrate Settings (Only required for Master Mode)"));
    rb_20000b->setText(tr("20 kBit/s"));
    rb_19200b->setText(tr("19.2 kBit/s"));
    rb_10000b->setText(tr("10 kBit/s"));
    rb_9600b->setText(tr("9600 Bit/s"));
    rb_4800b->setText(tr("4800 Bit/s"));
    rb_2400b->setText(tr("2400 Bit/s"));
    rb_1200b->setText(tr("1200 Bit/s"));
    rb_1000b->setText(tr("1000 Bit/s"));
    rb_other_bitrate->setText(tr("Other:"));
    TextLabel1->setText(tr("Bit/s (Bitrate must be in the range of 1000 ... 20000 Bit/s)"));

    cb_enhanced_csum->setText(tr("Enable LIN 2.x Enhanced Checksum"));
    lv_enhanced_csum->headerItem()->setText(0, tr("Enhanced Checksum Id"));

    cb_break_length->setText(tr("Extra Length (only if supported by Interface):"));
    textLabel1->setText(tr("bittimes"));

    form::name_filter_form_buttons("DialogLINBitrateBase", m_buttons);
    fit_note_height();
}

void DialogLINBitrateBase::fit_note_height()
{
    // A layout leaves the height of wrapped text out of its minimum. The
    // note gets the height it needs on the narrowest page the form allows,
    // so that no line of it is cut at the form's minimum size.
    int page_width = 0;
    for (int page = 0; page < TabWidget2->count(); ++page)
        page_width = qMax(page_width, TabWidget2->widget(page)->minimumSizeHint().width());
    tl_info->setMinimumHeight(0);
    tl_info->setMinimumHeight(tl_info->heightForWidth(page_width - 2 * form::margin));
}
