#pragma once
// Form of the settings dialog of a CAN interface: five pages (Global, Bus
// Parameters, Chip Parameters, Global Filters, Protocol Plugin) above the
// buttons Help, OK and Cancel.
#include "ui_dialog_can_bitrate_base.h"

#include <QDialog>

class DialogCANBitrateBase : public QDialog, public Ui::DialogCANBitrateBase
{
    Q_OBJECT

public:
    explicit DialogCANBitrateBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
