#pragma once
// Form of the settings dialog of the serial interfaces: the "Global" page
// (activation, script, signal database and map files) and the "Interface"
// page (port, bitrate, parity, stop bits, character size, connection type
// and byte order), above the Help, OK and Cancel row.
#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QTabWidget;
class QVBoxLayout;

class DialogTargetSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogTargetSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags flags = {});

    QTabWidget *tab_global;
    QWidget *Widget2;
    QCheckBox *cb_activate;
    QFrame *Line3;
    QPushButton *pb_select_map_file;
    QPushButton *pb_popup_script;
    QPushButton *pb_select_db_file;
    QPushButton *pb_popup_db;
    QLineEdit *le_script_file;
    QPushButton *pb_popup_map;
    QLabel *tl_db;
    QLineEdit *le_map_file;
    QPushButton *pb_select_script_file;
    QLabel *tl_script;
    QLineEdit *le_db_file;
    QLabel *tl_map;
    QWidget *Widget3;
    QGroupBox *gb_serial_interface;
    QComboBox *cbox_port;
    QComboBox *cbox_bitrate;
    QLabel *TextLabel1;
    QLabel *TextLabel2;
    QGroupBox *gb_connection_type;
    QRadioButton *rb_ct_rs232;
    QRadioButton *rb_ct_kline;
    QGroupBox *gb_byteorder;
    QRadioButton *rb_bo_intel;
    QRadioButton *rb_bo_motorola;
    QGroupBox *gb_stopbits;
    QRadioButton *rb_sb_one;
    QRadioButton *rb_sb_two;
    QGroupBox *gb_parity;
    QRadioButton *rb_par_none;
    QRadioButton *rb_par_even;
    QRadioButton *rb_par_odd;
    QGroupBox *gb_charsize;
    QRadioButton *rb_cs_8;
    QRadioButton *rb_cs_7;
    QRadioButton *rb_cs_6;
    QRadioButton *rb_cs_5;
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogTargetSettingsBaseLayout;
    QHBoxLayout *Layout1;
    QSpacerItem *spacer;
    QVBoxLayout *Widget2Layout;
    QGridLayout *Layout8;
    QSpacerItem *spacer_2;
    QVBoxLayout *Widget3Layout;
    QGridLayout *Layout4;
    QSpacerItem *spacer_3;

protected slots:
    virtual void languageChange();

private:
    void build_global_page();
    void build_interface_page();

    QPixmap image0; // the open folder of the file buttons
    QPixmap image1; // the arrow of the menu buttons
};
