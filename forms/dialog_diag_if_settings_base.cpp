#include "forms/dialog_diag_if_settings_base.h"

#include "core/widgets/form_support.h"
#include "forms/interface_settings_form.h"

#include <QHeaderView>

DialogDiagIfSettingsBase::DialogDiagIfSettingsBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    // The icons are drawn by the program, not files Designer could refer to.
    form::set_icon({pb_select_db_file, pb_select_symbol_file}, form::open_icon());
    form::set_icon({pb_select_script_file, pb_select_dll, pb_select_dbc, pb_select_gen_script, pb_select_gen_suppl},
                   form::script_icon());
    form::set_icon({pb_popup_db, pb_popup_symbol, pb_popup_script, pb_popup_dll, pb_popup_dbc, pb_popup_gen_script,
                    pb_popup_gen_suppl},
                   form::menu_icon());
    // Designer sets no resize mode of a section: the actions fit their columns to the contents.
    table_actions->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    form::resize(this, size());
}

void DialogDiagIfSettingsBase::languageChange()
{
    retranslateUi(this);
}
