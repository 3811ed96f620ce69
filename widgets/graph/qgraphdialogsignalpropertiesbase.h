#pragma once
// Form of the dialog that sets a curve's colour and its optional fixed
// y range: the colour button on top, the "Userdefined Limits" check box with
// the two limits under it, then OK and Cancel.
#include "ui_qgraphdialogsignalpropertiesbase.h"

#include <QDialog>

class QGraphDialogSignalPropertiesBase : public QDialog, public Ui::QGraphDialogSignalPropertiesBase
{
    Q_OBJECT

public:
    explicit QGraphDialogSignalPropertiesBase(QWidget *parent = nullptr, const char *name = nullptr,
                                              bool modal = false, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
