#pragma once
// Form of the editor of a CAN trigger condition: the channel, a single
// identifier or an identifier range, and eight tests of the data bytes.
#include "ui_window_trigger_cond_can_base.h"

#include <QWidget>
#include <array>

class WindowTriggerCondCanBase : public QWidget, public Ui::WindowTriggerCondCanBase
{
    Q_OBJECT

public:
    explicit WindowTriggerCondCanBase(QWidget *parent = nullptr, const char *name = nullptr,
                                      Qt::WindowFlags flags = {});

    // The byte rows, byte 1 first.
    std::array<QCheckBox *, 8> byte_checks() const;
    std::array<QComboBox *, 8> relation_combos() const;
    std::array<QLineEdit *, 8> byte_edits() const;

protected slots:
    virtual void languageChange();
};
