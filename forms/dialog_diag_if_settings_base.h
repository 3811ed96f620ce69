#pragma once
// Form of the settings dialog of a diagnostics interface: seven pages
// (global files, variants, signal selection, memory pages, predefined
// services, the empty signal settings page its dialog fills, protocol
// options) above Help, OK and Cancel.
#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpacerItem;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class QVBoxLayout;

class DialogDiagIfSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogDiagIfSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags flags = {});

    QTabWidget *tab_main;
    // Page "Global".
    QWidget *tab_global;
    QCheckBox *cb_activate;
    QFrame *Line3;
    QLabel *TextLabel4;
    QComboBox *cb_channel;
    QLabel *TextLabel3;
    QListWidget *lb_db_files;
    QPushButton *pb_select_db_file;
    QPushButton *pb_popup_db;
    QLabel *TextLabel1_2;
    QLineEdit *le_symbol_file;
    QPushButton *pb_select_symbol_file;
    QPushButton *pb_popup_symbol;
    QLabel *textLabel1;
    QLineEdit *le_script_file;
    QPushButton *pb_select_script_file;
    QPushButton *pb_popup_script;
    // Page "Variants".
    QWidget *tab_variants;
    QTreeWidget *lv_groups;
    // Page "Signal Selection".
    QWidget *tab_signal_selection;
    QLabel *textLabel1_3;
    QLineEdit *le_filter;
    QPushButton *pb_show_all;
    QPushButton *pb_show_selected;
    QTreeWidget *lv_entities;
    // Page "Memory Pages".
    QWidget *tab_memory;
    QLabel *textLabel1_2;
    QTreeWidget *lv_memory_list;
    // Page "Predefined Services".
    QWidget *tab_services;
    QTableWidget *table_actions;
    QPushButton *pb_action_insert;
    QPushButton *pb_action_edit;
    QPushButton *pb_action_delete;
    // Page "Signal Settings": filled by the dialog.
    QWidget *tab_signal_settings;
    // Page "Protocol Options".
    QWidget *tab_protocol_options;
    QCheckBox *cb_seed_key;
    QLabel *textLabel1_5;
    QLineEdit *le_dll_file;
    QPushButton *pb_select_dll;
    QPushButton *pb_popup_dll;
    QCheckBox *cb_generate_output_files;
    QFrame *line5;
    QLabel *tl_dbc;
    QLineEdit *le_dbc_file;
    QPushButton *pb_select_dbc;
    QPushButton *pb_popup_dbc;
    QLabel *tl_gen_script;
    QLineEdit *le_gen_script_file;
    QPushButton *pb_select_gen_script;
    QPushButton *pb_popup_gen_script;
    QLabel *tl_gen_suppl;
    QLineEdit *le_gen_suppl_file;
    QPushButton *pb_select_gen_suppl;
    QPushButton *pb_popup_gen_suppl;
    QFrame *line_output_files;
    QLabel *textLabel1_4;
    QComboBox *combo_fail_action;
    QLabel *textLabel2;
    QLineEdit *le_reconnect_time;
    QLabel *textLabel3;
    QLabel *textLabel2_2;
    QTextEdit *te_options;
    // Buttons.
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogDiagIfSettingsBaseLayout;
    QVBoxLayout *tab_globalLayout;
    QGridLayout *layout31;
    QVBoxLayout *layout25;
    QVBoxLayout *layout27;
    QVBoxLayout *layout26;
    QVBoxLayout *tab_variantsLayout;
    QVBoxLayout *tab_signal_selectionLayout;
    QHBoxLayout *layout10;
    QVBoxLayout *tab_memoryLayout;
    QHBoxLayout *layout4;
    QVBoxLayout *layout3;
    QHBoxLayout *tab_servicesLayout;
    QVBoxLayout *layout32;
    QVBoxLayout *tab_protocol_optionsLayout;
    QGridLayout *layout30;
    QHBoxLayout *Layout1;
    QSpacerItem *spacer_global;
    QSpacerItem *spacer_db_label;
    QSpacerItem *spacer_db_select;
    QSpacerItem *spacer_db_popup;
    QSpacerItem *spacer_memory;
    QSpacerItem *spacer_services;
    QSpacerItem *spacer_buttons;

protected slots:
    virtual void languageChange();

private:
    QPixmap image0; // open icon
    QPixmap image1; // menu icon
    QPixmap image2; // script icon
};
