#pragma once
// Form of the settings dialog of a FlexRay interface: five pages (Global,
// Cluster Settings, Controller Settings, Extended, Global Filters) above the
// buttons Help, OK and Cancel.
#include "forms/interface_settings_form.h"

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
class QListWidget;
class QPropertyTable;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class VyrBitPatternEdit;

class DialogFrSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogFrSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

    QTabWidget *tab_settings;
    // Page "Global".
    QWidget *tab_global;
    QCheckBox *cb_activate;
    QFrame *Line1;
    QLabel *TextLabel3_3;
    QComboBox *cb_channel;
    QCheckBox *cb_use_chi;
    QLineEdit *le_chi_file;
    QPushButton *pb_select_chi;
    QPushButton *pb_popup_chi;
    QLabel *tl_candb;
    QListWidget *lb_candb_files;
    QPushButton *pb_select_candb;
    QPushButton *pb_popup_candb;
    QLabel *TextLabel1_4;
    QLineEdit *le_script_file;
    QPushButton *pb_select_script;
    QPushButton *pb_popup_script;
    // Page "Cluster Settings".
    QWidget *tab_channel_settings;
    QRadioButton *rb_cluster_properties;
    QPropertyTable *property_table_cluster;
    QFrame *line2;
    QRadioButton *rb_cluster_fibex;
    QComboBox *combo_cluster_fibex;
    // Page "Controller Settings".
    QWidget *tab_node_settings;
    QRadioButton *rb_controller_properties;
    QPropertyTable *property_table_controller;
    QFrame *line3;
    QRadioButton *rb_controller_fibex;
    QComboBox *combo_controller_fibex;
    // Page "Extended".
    QWidget *tab_bus_param;
    QCheckBox *cb_coldstart;
    QCheckBox *cb_wakeup;
    QCheckBox *cb_monitoring;
    // Page "Global Filters".
    QWidget *tab_global_filters;
    QGroupBox *gb_std;
    QCheckBox *cb_std_block_all;
    QPushButton *pb_std_pass_all;
    QLabel *TextLabel1_3;
    QLineEdit *le_std_code;
    QLabel *TextLabel8;
    QPushButton *pb_std_extend;
    QLabel *TextLabel2_2;
    QLineEdit *le_std_mask;
    QLabel *TextLabel9;
    QLabel *TextLabel3_2;
    VyrBitPatternEdit *le_std_bits;

    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogFrSettingsBaseLayout;
    QGridLayout *tab_globalLayout;
    QVBoxLayout *tab_channel_settingsLayout;
    QVBoxLayout *tab_node_settingsLayout;
    QVBoxLayout *tab_bus_paramLayout;
    QVBoxLayout *tab_global_filtersLayout;
    QHBoxLayout *layout22;

protected slots:
    virtual void languageChange();

private:
    void build_global_page();
    // A page of radio button and property table, a line, then radio button
    // and FIBEX combo; the names are of the widgets and layouts in this order.
    struct ParameterPage
    {
        QWidget *&page;
        QVBoxLayout *&layout;
        QRadioButton *&properties;
        QPropertyTable *&table;
        QFrame *&line;
        QRadioButton *&fibex;
        QComboBox *&combo;
    };
    void build_parameter_page(const ParameterPage &members, const char *const (&names)[8]);
    void build_bus_param_page();
    void build_global_filters_page();

    QPixmap image0; // script icon
    QPixmap image1; // open icon
    QPixmap image2; // menu icon
    form::SettingsButtons m_buttons;
};
