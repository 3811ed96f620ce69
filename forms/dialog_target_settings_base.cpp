#include "forms/dialog_target_settings_base.h"

#include "core/widgets/form_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// An open folder, 16 by 13: the file buttons.
const char *const folder_xpm[] = {"16 13 5 1",
                                  ". c None",
                                  "# c #000000",
                                  "a c #808000",
                                  "b c #ffff00",
                                  "c c #ffffc0",
                                  ".....#####......",
                                  "....#ccccc#.....",
                                  "...#cbbbbbc#####",
                                  "...#cbbbbbbbbbb#",
                                  "..#############a",
                                  "..#cccccccccc#aa",
                                  ".#cbbbbbbbbb#baa",
                                  ".#cbbbbbbbbb#baa",
                                  "#cbbbbbbbbb#bbaa",
                                  "#cbbbbbbbbb#bba#",
                                  "#bbbbbbbbbb#ba#.",
                                  "############a#..",
                                  "................"};

// A black triangle pointing to the right, 16 by 16: the menu buttons.
const char *const arrow_xpm[] = {"16 16 2 1",
                                 ". c None",
                                 "# c #000000",
                                 "................",
                                 "................",
                                 "................",
                                 ".....#..........",
                                 ".....##.........",
                                 ".....###........",
                                 ".....####.......",
                                 ".....#####......",
                                 ".....####.......",
                                 ".....###........",
                                 ".....##.........",
                                 ".....#..........",
                                 "................",
                                 "................",
                                 "................",
                                 "................"};

// A group box of radio buttons with its inner vertical layout.
QGroupBox *button_group(QWidget *parent, const char *name)
{
    auto *group = form::named<QGroupBox>(parent, name);
    form::group_layout<QVBoxLayout>(group);
    return group;
}

QRadioButton *radio(QGroupBox *group, const char *name)
{
    auto *button = form::named<QRadioButton>(group, name);
    group->layout()->addWidget(button);
    return button;
}

} // namespace

DialogTargetSettingsBase::DialogTargetSettingsBase(QWidget *parent, const char *name, bool modal,
                                                   Qt::WindowFlags flags)
    : QDialog(parent, flags), image0(folder_xpm), image1(arrow_xpm)
{
    setModal(modal);
    form::set_object_name(this, name, "DialogTargetSettingsBase");
    setSizeGripEnabled(true);
    DialogTargetSettingsBaseLayout = form::top_layout<QVBoxLayout>(this, "DialogTargetSettingsBaseLayout");

    tab_global = form::named<QTabWidget>(this, "tab_global");
    build_global_page();
    build_interface_page();
    DialogTargetSettingsBaseLayout->addWidget(tab_global);

    Layout1 = form::nested_layout<QHBoxLayout>("Layout1");
    pb_help = form::named<QPushButton>(this, "pb_help");
    pb_help->setAutoDefault(true);
    Layout1->addWidget(pb_help);
    spacer = form::horizontal_spacer();
    Layout1->addItem(spacer);
    pb_ok = form::named<QPushButton>(this, "pb_ok");
    pb_ok->setAutoDefault(true);
    pb_ok->setDefault(true);
    Layout1->addWidget(pb_ok);
    pb_cancel = form::named<QPushButton>(this, "pb_cancel");
    pb_cancel->setAutoDefault(true);
    Layout1->addWidget(pb_cancel);
    DialogTargetSettingsBaseLayout->addLayout(Layout1);

    languageChange();
    form::resize(this, QSize(441, 433));

    connect(pb_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DialogTargetSettingsBase::build_global_page()
{
    Widget2 = form::named<QWidget>(tab_global, "Widget2");
    Widget2Layout = form::top_layout<QVBoxLayout>(Widget2, "Widget2Layout");

    cb_activate = form::named<QCheckBox>(Widget2, "cb_activate");
    Widget2Layout->addWidget(cb_activate);
    Line3 = form::named<QFrame>(Widget2, "Line3");
    Line3->setFrameShape(QFrame::HLine);
    Line3->setFrameShadow(QFrame::Sunken);
    Widget2Layout->addWidget(Line3);

    // The file fields are shown read-only: files are chosen with the buttons.
    auto file_field = [this](const char *field_name) {
        auto *field = form::named<QLineEdit>(Widget2, field_name);
        field->setReadOnly(true);
        return field;
    };
    Layout8 = form::nested_layout<QGridLayout>("Layout8");
    pb_select_map_file = form::icon_button(Widget2, "pb_select_map_file", image0);
    Layout8->addWidget(pb_select_map_file, 2, 2);
    pb_popup_script = form::icon_button(Widget2, "pb_popup_script", image1);
    Layout8->addWidget(pb_popup_script, 0, 3);
    pb_select_db_file = form::icon_button(Widget2, "pb_select_db_file", image0);
    Layout8->addWidget(pb_select_db_file, 1, 2);
    pb_popup_db = form::icon_button(Widget2, "pb_popup_db", image1);
    Layout8->addWidget(pb_popup_db, 1, 3);
    le_script_file = file_field("le_script_file");
    Layout8->addWidget(le_script_file, 0, 1);
    pb_popup_map = form::icon_button(Widget2, "pb_popup_map", image1);
    Layout8->addWidget(pb_popup_map, 2, 3);
    tl_db = form::named<QLabel>(Widget2, "tl_db");
    Layout8->addWidget(tl_db, 1, 0);
    le_map_file = file_field("le_map_file");
    Layout8->addWidget(le_map_file, 2, 1);
    pb_select_script_file = form::icon_button(Widget2, "pb_select_script_file", image0);
    Layout8->addWidget(pb_select_script_file, 0, 2);
    tl_script = form::named<QLabel>(Widget2, "tl_script");
    Layout8->addWidget(tl_script, 0, 0);
    le_db_file = file_field("le_db_file");
    Layout8->addWidget(le_db_file, 1, 1);
    tl_map = form::named<QLabel>(Widget2, "tl_map");
    Layout8->addWidget(tl_map, 2, 0);
    Widget2Layout->addLayout(Layout8);

    spacer_2 = form::vertical_spacer();
    Widget2Layout->addItem(spacer_2);
    tab_global->insertTab(0, Widget2, QString());
}

void DialogTargetSettingsBase::build_interface_page()
{
    Widget3 = form::named<QWidget>(tab_global, "Widget3");
    Widget3Layout = form::top_layout<QVBoxLayout>(Widget3, "Widget3Layout");

    gb_serial_interface = form::named<QGroupBox>(Widget3, "gb_serial_interface");
    auto *serial_layout = form::group_layout<QGridLayout>(gb_serial_interface);
    cbox_port = form::named<QComboBox>(gb_serial_interface, "cbox_port");
    serial_layout->addWidget(cbox_port, 1, 1);
    cbox_bitrate = form::named<QComboBox>(gb_serial_interface, "cbox_bitrate");
    serial_layout->addWidget(cbox_bitrate, 0, 1);
    TextLabel1 = form::named<QLabel>(gb_serial_interface, "TextLabel1");
    serial_layout->addWidget(TextLabel1, 0, 0);
    TextLabel2 = form::named<QLabel>(gb_serial_interface, "TextLabel2");
    serial_layout->addWidget(TextLabel2, 1, 0);
    Widget3Layout->addWidget(gb_serial_interface);

    Layout4 = form::nested_layout<QGridLayout>("Layout4");
    gb_connection_type = button_group(Widget3, "gb_connection_type");
    rb_ct_rs232 = radio(gb_connection_type, "rb_ct_rs232");
    rb_ct_kline = radio(gb_connection_type, "rb_ct_kline");
    Layout4->addWidget(gb_connection_type, 1, 0);
    gb_byteorder = button_group(Widget3, "gb_byteorder");
    rb_bo_intel = radio(gb_byteorder, "rb_bo_intel");
    rb_bo_motorola = radio(gb_byteorder, "rb_bo_motorola");
    Layout4->addWidget(gb_byteorder, 1, 1, 1, 2);
    gb_stopbits = button_group(Widget3, "gb_stopbits");
    rb_sb_one = radio(gb_stopbits, "rb_sb_one");
    rb_sb_two = radio(gb_stopbits, "rb_sb_two");
    Layout4->addWidget(gb_stopbits, 0, 1);
    gb_parity = button_group(Widget3, "gb_parity");
    rb_par_none = radio(gb_parity, "rb_par_none");
    rb_par_even = radio(gb_parity, "rb_par_even");
    rb_par_odd = radio(gb_parity, "rb_par_odd");
    Layout4->addWidget(gb_parity, 0, 0);
    gb_charsize = button_group(Widget3, "gb_charsize");
    rb_cs_8 = radio(gb_charsize, "rb_cs_8");
    rb_cs_7 = radio(gb_charsize, "rb_cs_7");
    rb_cs_6 = radio(gb_charsize, "rb_cs_6");
    rb_cs_5 = radio(gb_charsize, "rb_cs_5");
    Layout4->addWidget(gb_charsize, 0, 2);
    Widget3Layout->addLayout(Layout4);

    spacer_3 = form::vertical_spacer();
    Widget3Layout->addItem(spacer_3);
    tab_global->insertTab(1, Widget3, QString());
}

void DialogTargetSettingsBase::languageChange()
{
    setWindowTitle(tr("Serial Target Connection"));
    cb_activate->setText(tr("Activate this Target Connection"));
    for (QPushButton *button : {pb_select_map_file, pb_popup_script, pb_select_db_file, pb_popup_db, pb_popup_map,
                                pb_select_script_file})
        button->setText(QString());
    tl_db->setText(tr("Signal Database:"));
    tl_script->setText(tr("Script File:"));
    tl_map->setText(tr("Map File:"));
    tab_global->setTabText(tab_global->indexOf(Widget2), tr("Global"));

    gb_serial_interface->setTitle(tr("Serial Interface"));
    cbox_bitrate->clear();
    for (const char *rate : {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        cbox_bitrate->addItem(tr(rate));
    TextLabel1->setText(tr("Bitrate:"));
    TextLabel2->setText(tr("COM Port:"));
    gb_connection_type->setTitle(tr("Connection Type"));
    rb_ct_rs232->setText(tr("RS 232"));
    rb_ct_kline->setText(tr("K-Line"));
    gb_byteorder->setTitle(tr("Byte Order"));
    rb_bo_intel->setText(tr("Intel (low byte on low address)"));
    rb_bo_motorola->setText(tr("Motorola (high byte on low address)"));
    gb_stopbits->setTitle(tr("Stop Bits"));
    rb_sb_one->setText(tr("One"));
    rb_sb_two->setText(tr("Two"));
    gb_parity->setTitle(tr("Parity"));
    rb_par_none->setText(tr("None"));
    rb_par_even->setText(tr("Even"));
    rb_par_odd->setText(tr("Odd"));
    gb_charsize->setTitle(tr("Bits/Char"));
    rb_cs_8->setText(tr("8"));
    rb_cs_7->setText(tr("7"));
    rb_cs_6->setText(tr("6"));
    rb_cs_5->setText(tr("5"));
    tab_global->setTabText(tab_global->indexOf(Widget3), tr("Interface"));

    pb_help->setText(tr("&Help"));
    pb_ok->setText(tr("&OK"));
    pb_cancel->setText(tr("&Cancel"));
}
