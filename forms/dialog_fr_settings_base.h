#pragma once
// Form of the settings dialog of a FlexRay interface: five pages (Global,
// Cluster Settings, Controller Settings, Extended, Global Filters) above the
// buttons Help, OK and Cancel.
#include "ui_dialog_fr_settings_base.h"

#include <QDialog>

class DialogFrSettingsBase : public QDialog, public Ui::DialogFrSettingsBase
{
    Q_OBJECT

public:
    explicit DialogFrSettingsBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
