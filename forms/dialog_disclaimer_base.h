#pragma once
// Form of the liability notice shown at start-up: a stack whose text page
// holds a header and the notice, and the buttons "Accept" and "Decline".
#include "ui_dialog_disclaimer_base.h"

#include <QDialog>

class DialogDisclaimerBase : public QDialog, public Ui::DialogDisclaimerBase
{
    Q_OBJECT

public:
    explicit DialogDisclaimerBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                  Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
