#pragma once
// Form of the dialog "Trace Filter List": one page for standard and one for
// extended identifiers, each with its on/off switch, pass or block choice
// and identifier list edited by single identifiers and ranges.
#include "ui_dialog_trace_filters_base.h"

#include <QDialog>

class DialogTraceFiltersBase : public QDialog, public Ui::DialogTraceFiltersBase
{
    Q_OBJECT

public:
    explicit DialogTraceFiltersBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                    Qt::WindowFlags flags = {});

public slots:
    virtual void languageChange();
};
