#pragma once
// Form of the diagnostics window's body: six pages for the services of an
// ECU, its trouble codes, memory files, process values, memory contents with
// the measurement objects, and the pages to upload.
#include "ui_window_diag_base.h"

#include <QWidget>

class WindowDiagBase : public QWidget, public Ui::WindowDiagBase
{
    Q_OBJECT

public:
    explicit WindowDiagBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
