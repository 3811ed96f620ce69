#pragma once
// Every message box and question of the editor windows goes through one
// replaceable function, so that tests answer them by code.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Shows a warning box with the caption, the text and the buttons (the first
// is the default; there is no escape button) and returns the index of the
// button pressed.
using DaxMessageBox = std::function<int(QWidget *parent, const QString &caption, const QString &text,
                                        const QStringList &buttons)>;

int dax_message_box(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons);
// Replaces the function; an empty one restores the modal dialog.
void dax_set_message_box(DaxMessageBox box);
