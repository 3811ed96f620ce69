#pragma once
// Form of the parameters dialog of the text log formats: how identifiers,
// data and time stamps are written, in four groups of radio buttons.
#include "ui_dialog_log_to_file_ascii_parameters.h"

#include <QDialog>

class DialogLogToFileAsciiParameters : public QDialog, public Ui::DialogLogToFileAsciiParameters
{
    Q_OBJECT

public:
    explicit DialogLogToFileAsciiParameters(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                            Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
