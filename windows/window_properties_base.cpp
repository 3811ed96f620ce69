#include "windows/window_properties_base.h"

#include <algorithm>

WindowPropertiesBase::WindowPropertiesBase(QWidget *parent, const char *name) : QDialog(parent)
{
    // setupUi gives the form its class name when the caller gave none.
    setObjectName(QString::fromLatin1(name));
    setModal(true);
    if (parent && !parent->windowIcon().isNull())
        setWindowIcon(parent->windowIcon());
    setupUi(this);
    // Sizes that follow the font: the labels at least 50 pixels and never
    // narrower than their text, the buttons as large as their text needs.
    for (QLabel *label : {tl_title, tl_update_rate, tl_identifier}) {
        label->setMinimumWidth(std::max(50, label->sizeHint().width()));
        label->setFixedHeight(label->sizeHint().height());
    }
    for (QPushButton *button : {pb_ok, pb_cancel})
        button->setFixedSize(button->sizeHint());
    resize(350, 100);
}

void WindowPropertiesBase::languageChange()
{
    retranslateUi(this);
}
