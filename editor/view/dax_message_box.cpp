/*
 * Sends each dax_message_box call to the one function held in current_box(): modal_box, which runs
 * a QMessageBox, until dax_set_message_box installs another.
 */
#include "editor/view/dax_message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

int modal_box(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
              int default_button)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    for (const QString &label : buttons)
        added.append(box.addButton(label, QMessageBox::AcceptRole));
    if (default_button >= 0 && default_button < added.size())
        box.setDefaultButton(static_cast<QPushButton *>(added[default_button]));
    box.exec();
    // The position in added equals the position in buttons, as both follow one order; -1 means no
    // button was pressed.
    return int(added.indexOf(box.clickedButton()));
}

DaxMessageBox &current_box()
{
    static DaxMessageBox box = modal_box;
    return box;
}

} // namespace

int dax_message_box(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
                    int default_button)
{
    return current_box()(parent, caption, text, buttons, default_button);
}

void dax_set_message_box(DaxMessageBox box)
{
    // An empty std::function throws when called, so modal_box takes its place.
    current_box() = box ? std::move(box) : DaxMessageBox(modal_box);
}
