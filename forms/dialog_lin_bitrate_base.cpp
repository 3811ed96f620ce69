#include "forms/dialog_lin_bitrate_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"

DialogLINBitrateBase::DialogLINBitrateBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The icons are drawn by the program, not files Designer could refer to.
    form::set_icon({pb_popup_script, pb_popup_candb}, form::menu_icon());
    form::set_icon({pb_select_candb, pb_select_script}, form::script_icon());
    form::align_to_top({gb_modeLayout, gb_bitrateLayout});
    // Five digits in sight beside the long label; the sixth digit's width is the frame's room.
    le_other_bitrate->setMinimumWidth(le_other_bitrate->fontMetrics().horizontalAdvance(QString(6, QLatin1Char('0'))));
    fit_note_height();
    form::resize(this, size());
}

void DialogLINBitrateBase::languageChange()
{
    retranslateUi(this);
    fit_note_height();
}

void DialogLINBitrateBase::fit_note_height()
{
    // A layout leaves the height of wrapped text out of its minimum. The
    // note gets the height it needs on the narrowest page the form allows,
    // so that no line of it is cut at the form's minimum size.
    int page_width = 0;
    for (int page = 0; page < TabWidget2->count(); ++page)
        page_width = qMax(page_width, TabWidget2->widget(page)->minimumSizeHint().width());
    tl_info->setMinimumHeight(0);
    tl_info->setMinimumHeight(tl_info->heightForWidth(page_width - 2 * form::margin));
}
