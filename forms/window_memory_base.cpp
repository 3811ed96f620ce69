/*
 * Builds the memory form by hand, with the page selector in a row above the label and the hex
 * view, and then sets its captions. The constructor fills the inherited Ui pointers that
 * languageChange() relies on; the selector gets no entries here.
 */
#include "forms/window_memory_base.h"

#include "core/widgets/form_support.h"
#include "widgets/hexedit/qhexedit.h"

#include <QComboBox>
#include <QLabel>

WindowMemoryBase::WindowMemoryBase(QWidget *parent, const char *name, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    form::set_object_name(this, name, "WindowMemoryBase");
    WindowMemoryBaseLayout = form::top_layout<QVBoxLayout>(this, "WindowMemoryBaseLayout", 0, 0);

    layout10 = form::nested_layout<QHBoxLayout>("layout10");
    layout9 = form::nested_layout<QHBoxLayout>("layout9");
    textLabel6 = form::named<QLabel>(this, "textLabel6");
    layout9->addWidget(textLabel6);
    cb_mem_page = form::named<QComboBox>(this, "cb_mem_page");
    cb_mem_page->setEditable(false);
    layout9->addWidget(cb_mem_page);
    layout10->addLayout(layout9);
    spacer = form::horizontal_spacer(40, 20);
    layout10->addItem(spacer);
    WindowMemoryBaseLayout->addLayout(layout10);

    textLabel7 = form::named<QLabel>(this, "textLabel7");
    WindowMemoryBaseLayout->addWidget(textLabel7);
    he_mem_buffer = new QHexEdit(this, "he_mem_buffer");
    // The hex view takes the height left over when the window grows.
    he_mem_buffer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    WindowMemoryBaseLayout->addWidget(he_mem_buffer);

    // Runs last because it uses the labels created above; inside the constructor the call does not
    // reach a derived class's override.
    languageChange();
    form::resize(this, QSize(533, 398));
}

void WindowMemoryBase::languageChange()
{
    setWindowTitle(tr("Memory Contents"));
    textLabel6->setText(tr("Page:"));
    textLabel7->setText(tr("Memory Contents"));
}
