#pragma once
// The form of the window properties dialog: title, update rate and
// identifier of a data window, with Ok and Cancel.
#include "ui_window_properties_base.h"

#include <QDialog>

class WindowPropertiesBase : public QDialog, public Ui::WindowPropertiesBase
{
    Q_OBJECT
public:
    WindowPropertiesBase(QWidget *parent, const char *name);

protected:
    virtual void languageChange();
};
