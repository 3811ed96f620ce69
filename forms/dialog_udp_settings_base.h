#pragma once
// Form of the settings dialog of a UDP interface: the page "Global" with the
// activation box and the script file, the page "UDP Connection" with the
// remote and the local address and port, above Help, OK and Cancel.
#include "forms/interface_settings_form.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

class DialogUdpSettingsBase : public QDialog
{
    Q_OBJECT

public:
    explicit DialogUdpSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                   Qt::WindowFlags flags = {});

    QTabWidget *tab_global;
    // Page "Global".
    QWidget *Widget2;
    QCheckBox *cb_activate;
    QFrame *Line3;
    QPushButton *pb_select_script;
    QLabel *textLabel1_2;
    QLineEdit *le_script_file;
    QPushButton *pb_popup_script;
    // Page "UDP Connection".
    QWidget *Widget3;
    QLabel *TextLabel2;
    QLabel *textLabel1;
    QLineEdit *le_local_port;
    QFrame *line2;
    QLineEdit *le_remote_port;
    QLineEdit *le_local_ip;
    QCheckBox *cb_local;
    QLabel *textLabel2;
    QLineEdit *le_remote_ip;
    QLabel *TextLabel1;
    QCheckBox *cb_remote;
    QPushButton *pb_help;
    QPushButton *pb_ok;
    QPushButton *pb_cancel;

protected:
    QVBoxLayout *DialogUdpSettingsBaseLayout;
    QVBoxLayout *Widget2Layout;
    QGridLayout *layout22;
    QVBoxLayout *Widget3Layout;
    QGridLayout *layout7;
    QHBoxLayout *layout4;
    QHBoxLayout *Layout1;

protected slots:
    virtual void languageChange();

private:
    QPixmap image0; // script icon
    QPixmap image1; // menu icon
    form::SettingsButtons m_buttons;
};
