/*
 * Loads the Designer form and offers its eight byte rows as three parallel arrays, in which one
 * index picks the widgets of one row.
 */
#include "forms/window_trigger_cond_can_base.h"

#include "core/widgets/form_support.h"

WindowTriggerCondCanBase::WindowTriggerCondCanBase(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setupUi(this);
    // The group layouts exist only after setupUi() has run.
    form::align_to_top({GroupBox2Layout, GroupBox1Layout});
    form::resize(this, size());
}

std::array<QCheckBox *, 8> WindowTriggerCondCanBase::byte_checks() const
{
    // Index 0 is byte 1. The form keeps ownership of the widgets returned.
    return {cb_byte1, cb_byte2, cb_byte3, cb_byte4, cb_byte5, cb_byte6, cb_byte7, cb_byte8};
}

std::array<QComboBox *, 8> WindowTriggerCondCanBase::relation_combos() const
{
    return {combo_rel1, combo_rel2, combo_rel3, combo_rel4, combo_rel5, combo_rel6, combo_rel7, combo_rel8};
}

std::array<QLineEdit *, 8> WindowTriggerCondCanBase::byte_edits() const
{
    return {le_byte1, le_byte2, le_byte3, le_byte4, le_byte5, le_byte6, le_byte7, le_byte8};
}

void WindowTriggerCondCanBase::languageChange()
{
    retranslateUi(this);
}
