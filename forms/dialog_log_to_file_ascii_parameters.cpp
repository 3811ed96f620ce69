/*
 * Loads a dialog's Designer form, passes four group layouts to form::align_to_top and renews the
 * texts in languageChange.
 */
#include "forms/dialog_log_to_file_ascii_parameters.h"

#include "core/widgets/form_support.h"

DialogLogToFileAsciiParameters::DialogLogToFileAsciiParameters(QWidget *parent, const char *name, bool modal,
                                                               Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The layouts exist only once setupUi has run, so this call has to stay below it.
    form::align_to_top({bg_id_formatLayout, ButtonGroup3Layout, ButtonGroup4Layout, ButtonGroup5Layout});
    form::resize(this, size());
}

void DialogLogToFileAsciiParameters::languageChange()
{
    retranslateUi(this);
}
