#pragma once
// Form of the settings dialog of a USB interface: the page "Global" with the
// activation box, the device list and the script file, above Help, OK and
// Cancel.
#include "forms/interface_settings_form.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class DialogUsbSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogUsbSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                   Qt::WindowFlags flags = {});

    QTabWidget *tab_global;
    QWidget *Widget2;
    QCheckBox *cb_activate;
    QFrame *Line3;
    QPushButton *pb_select_script;
    QLabel *textLabel1_3;
    QLabel *textLabel1_2;
    QComboBox *combo_device;
    QPushButton *pb_popup_script;
    QLineEdit *le_script_file;
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogUsbSettingsBaseLayout;
    QVBoxLayout *Widget2Layout;
    QGridLayout *layout5;
    QHBoxLayout *Layout1;

protected slots:
    virtual void languageChange();

private:
    QPixmap image0; // script icon
    QPixmap image1; // menu icon
    form::SettingsButtons m_buttons;
};
