#include "forms/dialog_trace_filters_base.h"

#include "core/widgets/form_support.h"

#include <QHeaderView>

DialogTraceFiltersBase::DialogTraceFiltersBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    form::align_to_top(
        {bg_std_filter_typeLayout, bg_std_id_listLayout, bg_ext_filter_typeLayout, bg_ext_id_listLayout});
    // Designer sets no resize mode of a section: the identifier lists fit their columns to the contents.
    for (QTreeWidget *list : {lv_std, lv_ext})
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    form::resize(this, size());
}

void DialogTraceFiltersBase::languageChange()
{
    retranslateUi(this);
}
