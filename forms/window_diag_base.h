#pragma once
// Form of the diagnostics window's body: six pages for the services of an
// ECU, its trouble codes, memory files, process values, memory contents with
// the measurement objects, and the pages to upload.
#include <QWidget>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QHexEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QTextEdit;
class QTreeWidget;
class QVBoxLayout;

class WindowDiagBase : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDiagBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

    QTabWidget *tab_mem_access;
    // Page "Services".
    QWidget *tab_services;
    QSplitter *splitter_services;
    QWidget *layout13;
    QLabel *textLabel1_3;
    QTreeWidget *lv_services;
    QWidget *layout53;
    QSplitter *splitter_parameters;
    QWidget *layout_parameters_widget;
    QLabel *textLabel2;
    QTableWidget *table_parameters;
    QWidget *layout_definition_widget;
    QLabel *textLabel1_5;
    QTextBrowser *tb_definition;
    QLabel *textLabel2_2;
    QLineEdit *le_request_data;
    QPushButton *pb_execute_service;
    // Page "DTCs".
    QWidget *tab_dtc;
    QTextEdit *te_dtcs;
    QPushButton *pb_read_dtcs;
    QPushButton *pb_clear_dtcs;
    // Page "Files".
    QWidget *tab_files;
    QLabel *textLabel8;
    QTreeWidget *lv_files;
    QPushButton *pb_add_file;
    QPushButton *pb_delete_file;
    QFrame *line2;
    QPushButton *pb_interface_configuration;
    QPushButton *pb_reload_files;
    // Page "Values".
    QWidget *tab_values;
    QLabel *textLabel1;
    QTreeWidget *lv_values;
    QPushButton *pb_add_value;
    QPushButton *pb_delete_value;
    QPushButton *pb_copy_values_to_clipboard;
    QFrame *line1;
    QPushButton *pb_move_values_up;
    QPushButton *pb_move_values_down;
    QFrame *line3;
    QPushButton *pb_update_values;
    // Page "Memory": the same object names as the memory window's form.
    QWidget *tab_memory;
    QLabel *textLabel6;
    QComboBox *cb_mem_page;
    QLabel *textLabel7;
    QHexEdit *he_mem_buffer;
    QLabel *textLabel1_4;
    QTreeWidget *lv_entities;
    // Page "Upload".
    QWidget *tab_upload;
    QLabel *textLabel1_2;
    QTreeWidget *lv_upload_pages;
    QPushButton *pb_change_upload_filename;
    QPushButton *pb_save_upload;
    QPushButton *pb_start_upload;
    QPushButton *pb_cancel_upload;

protected:
    QVBoxLayout *WindowDiagBaseLayout;
    QVBoxLayout *tab_servicesLayout;
    QVBoxLayout *layout13Layout;
    QVBoxLayout *layout53Layout;
    QVBoxLayout *layout_parameters;
    QVBoxLayout *layout_definition;
    QVBoxLayout *layout_request;
    QHBoxLayout *layout51;
    QHBoxLayout *tab_dtcLayout;
    QVBoxLayout *layout9;
    QSpacerItem *spacer_dtcs;
    QVBoxLayout *tab_filesLayout;
    QHBoxLayout *layout12;
    QVBoxLayout *layout11;
    QSpacerItem *spacer_files;
    QVBoxLayout *tab_valuesLayout;
    QHBoxLayout *layout10;
    QVBoxLayout *layout9_2;
    QSpacerItem *spacer_values;
    QVBoxLayout *tab_memoryLayout;
    QHBoxLayout *layout10_2;
    QHBoxLayout *layout9_3;
    QSpacerItem *spacer_page;
    QHBoxLayout *layout17;
    QVBoxLayout *layout15;
    QVBoxLayout *layout16;
    QVBoxLayout *tab_uploadLayout;
    QHBoxLayout *layout14;
    QVBoxLayout *layout13_2;
    QSpacerItem *spacer_upload;

protected slots:
    virtual void languageChange();
};
