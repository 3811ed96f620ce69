#pragma once
// Form of the dialog that sets up logging CAN traffic to a file: pages for
// the basic settings (switch, format, file name), the recording (write mode,
// size limit) and the trigger (switch, trigger, pre-trigger events), and the
// buttons "OK", "Cancel" and "Help".
#include "ui_dialog_log_to_file_base.h"

#include <QDialog>
#include <QPixmap>

class DialogLogToFileBase : public QDialog, public Ui::DialogLogToFileBase
{
    Q_OBJECT

public:
    explicit DialogLogToFileBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                 Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();

private:
    // A right-pointing black triangle (the file name's menu button) and an
    // open folder (its file dialog button).
    QPixmap m_menu_icon;
    QPixmap m_folder_icon;
};
