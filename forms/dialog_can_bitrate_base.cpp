#include "forms/dialog_can_bitrate_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"

DialogCANBitrateBase::DialogCANBitrateBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The icons are drawn by the program, not files Designer could refer to.
    form::set_icon({pb_popup_script, pb_popup_candb}, form::menu_icon());
    form::set_icon({pb_select_candb, pb_select_script}, form::script_icon());
    form::align_to_top({gb_bitrateLayout, gb_timingLayout, gb_samplesLayout, gb_canfdLayout, gb_chip_paramsLayout,
                        gb_statusLayout, gb_stdLayout, gb_extLayout});
    // An explicit minimum width wins over the contents' own: at least 180,
    // and never narrower than the title and the value labels need.
    gb_status->setMinimumWidth(qMax(180, gb_status->minimumSizeHint().width()));
    form::resize(this, size());
}

void DialogCANBitrateBase::languageChange()
{
    retranslateUi(this);
}
