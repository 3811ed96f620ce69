#include "forms/dialog_fr_settings_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"

DialogFrSettingsBase::DialogFrSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The icons are drawn by the program, not files Designer could refer to.
    form::set_icon({pb_select_chi}, form::script_icon());
    form::set_icon({pb_select_candb, pb_select_script}, form::open_icon());
    form::set_icon({pb_popup_chi, pb_popup_candb, pb_popup_script}, form::menu_icon());
    form::align_to_top({gb_stdLayout});
    form::resize(this, size());
}

void DialogFrSettingsBase::languageChange()
{
    retranslateUi(this);
}
