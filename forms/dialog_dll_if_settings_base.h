#pragma once
// Form of the settings dialog of a plug-in DLL interface: the page "Global"
// with the activation box, the DLL and the script file, the page
// "Properties" with the table of the variables the DLL declares, above Help,
// OK and Cancel.
#include "forms/interface_settings_form.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPropertyTable;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class DialogDllIfSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogDllIfSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = {});

    QTabWidget *tab_global;
    QWidget *page_global;
    QCheckBox *cb_activate;
    QLineEdit *le_dll_file;
    QPushButton *pb_popup_dll;
    QPushButton *pb_select_dll;
    QPushButton *pb_popup_script;
    QLineEdit *le_script_file;
    QFrame *Line3;
    QLabel *textLabel1_2;
    QPushButton *pb_select_script;
    QLabel *textLabel1_3;
    QWidget *page_properties;
    QPropertyTable *property_table;
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogDllIfSettingsBaseLayout;
    QVBoxLayout *page_globalLayout;
    QGridLayout *layout4;
    QVBoxLayout *page_propertiesLayout;
    QHBoxLayout *Layout1;

protected slots:
    virtual void languageChange();

private:
    QPixmap image0; // menu icon
    QPixmap image1; // script icon
    QPixmap image2; // stays empty
    form::SettingsButtons m_buttons;
};
