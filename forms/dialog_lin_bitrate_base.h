#pragma once
// Form of the settings dialog of a LIN interface: four pages (Global, Bus
// Parameters, LIN 2.x, Advanced) above the buttons Help, OK and Cancel.
#include "forms/interface_settings_form.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

class DialogLINBitrateBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogLINBitrateBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

    QTabWidget *TabWidget2;
    // Page "Global".
    QWidget *page_global;
    QCheckBox *cb_activate;
    QFrame *Line1;
    QCheckBox *cb_connect_to_can_channel;
    QComboBox *combo_connect_channel_list;
    QPushButton *pb_popup_script;
    QLabel *TextLabel3_3;
    QLabel *tl_script_file;
    QPushButton *pb_select_candb;
    QComboBox *cb_can_channel;
    QLineEdit *le_script_file;
    QLabel *tl_candb;
    QPushButton *pb_select_script;
    QPushButton *pb_popup_candb;
    QListWidget *lb_candb_files;
    QLabel *tl_info;
    // Page "Bus Parameters".
    QWidget *page_bus_param;
    QGroupBox *gb_mode;
    QRadioButton *rb_master;
    QRadioButton *rb_slave;
    QGroupBox *gb_bitrate;
    QRadioButton *rb_other_bitrate;
    QLineEdit *le_other_bitrate;
    QLabel *TextLabel1;
    QRadioButton *rb_1000b;
    QRadioButton *rb_1200b;
    QRadioButton *rb_2400b;
    QRadioButton *rb_4800b;
    QRadioButton *rb_9600b;
    QRadioButton *rb_10000b;
    QRadioButton *rb_19200b;
    QRadioButton *rb_20000b;
    // Page "LIN 2.x".
    QWidget *page_lin2x;
    QCheckBox *cb_enhanced_csum;
    QTreeWidget *lv_enhanced_csum;
    // Page "Advanced".
    QWidget *TabPage;
    QCheckBox *cb_break_length;
    QLineEdit *le_break_length;
    QLabel *textLabel1;
    // Button row.
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogLINBitrateBaseLayout;
    QVBoxLayout *page_globalLayout;
    QVBoxLayout *page_bus_paramLayout;
    QVBoxLayout *page_lin2xLayout;
    QVBoxLayout *TabPageLayout;
    // The arrow of the menu buttons and the folder of the file buttons.
    QPixmap image0;
    QPixmap image1;

protected slots:
    virtual void languageChange();

private:
    void build_global_page();
    void build_bus_param_page();
    void build_lin2x_page();
    void build_advanced_page();
    void fit_note_height();

    form::SettingsButtons m_buttons;
};
