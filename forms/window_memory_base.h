#pragma once
// Form of the memory window's body: a page selector above the hex view of
// the chosen memory page.
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QHexEdit;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

class WindowMemoryBase : public QWidget
{
    Q_OBJECT

public:
    explicit WindowMemoryBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

    QLabel *textLabel6;
    QComboBox *cb_mem_page;
    QLabel *textLabel7;
    QHexEdit *he_mem_buffer;

protected:
    QVBoxLayout *WindowMemoryBaseLayout;
    QHBoxLayout *layout10;
    QHBoxLayout *layout9;
    QSpacerItem *spacer;

protected slots:
    virtual void languageChange();
};
