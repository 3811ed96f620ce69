#pragma once
// Form of the memory window's body: a page selector above the hex view of
// the chosen memory page.
#include "ui_window_memory_base.h"

#include <QWidget>

class WindowMemoryBase : public QWidget, public Ui::WindowMemoryBase
{
    Q_OBJECT

public:
    explicit WindowMemoryBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

protected slots:
    virtual void languageChange();
};
