#pragma once
// Form of the settings dialog of a diagnostics interface: seven pages
// (global files, variants, signal selection, memory pages, predefined
// services, the empty signal settings page its dialog fills, protocol
// options) above Help, OK and Cancel.
#include "ui_dialog_diag_if_settings_base.h"

#include <QDialog>

class DialogDiagIfSettingsBase : public QDialog, public Ui::DialogDiagIfSettingsBase
{
    Q_OBJECT

public:
    explicit DialogDiagIfSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
