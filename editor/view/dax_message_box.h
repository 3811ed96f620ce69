#pragma once
// Every message box and question of the editor windows goes through one
// replaceable function, so that tests answer them by code.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Shows a warning box with the caption, the text and the buttons (the one
// of index default_button is pressed by Return; there is no escape button)
// and returns the index of the button pressed.
using DaxMessageBox = std::function<int(QWidget *parent, const QString &caption, const QString &text,
                                        const QStringList &buttons, int default_button)>;

int dax_message_box(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
                    int default_button = 0);
// Replaces the function; an empty one restores the modal dialog.
void dax_set_message_box(DaxMessageBox box);
