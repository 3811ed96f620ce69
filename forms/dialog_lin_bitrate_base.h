#pragma once
// Form of the settings dialog of a LIN interface: four pages (Global, Bus
// Parameters, LIN 2.x, Advanced) above the buttons Help, OK and Cancel.
#include "ui_dialog_lin_bitrate_base.h"

#include <QDialog>

class DialogLINBitrateBase : public QDialog, public Ui::DialogLINBitrateBase
{
    Q_OBJECT

public:
    explicit DialogLINBitrateBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();

private:
    void fit_note_height();
};
