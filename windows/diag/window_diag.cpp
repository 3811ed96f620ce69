/*
 * Zeroes margins and spacing of layouts that the base constructor must already have put in place.
 */
#include "windows/diag/window_diag.h"

#include <QVBoxLayout>

WindowDiag::WindowDiag(QWidget *parent, const char *name, Qt::WindowFlags flags) : WindowDiagBase(parent, name, flags)
{
    layout_parameters->setContentsMargins(0, 0, 0, 0);
    layout_definition->setContentsMargins(0, 0, 0, 0);
    layout_request->setSpacing(0);
}
