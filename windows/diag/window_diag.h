#pragma once
// The body of the diagnostics window: its form with the parameter and
// definition panes and the request row drawn tight.
#include "forms/window_diag_base.h"

class WindowDiag : public WindowDiagBase
{
    Q_OBJECT
public:
    explicit WindowDiag(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
};
