#pragma once
// Buttons of a modal dialog clicked from a test's timer while the dialog's
// exec() runs.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <gtest/gtest.h>

namespace vyr_test {

// Clicks the button of that object name below `within` (the dialog or a
// part of it). Without one the test fails and the modal dialog is rejected,
// so that its exec() returns instead of waiting for a click that never comes.
inline bool click_in_dialog(QWidget *within, const QString &name)
{
    if (auto *button = within ? within->findChild<QAbstractButton *>(name) : nullptr) {
        button->click();
        return true;
    }
    ADD_FAILURE() << "no button \"" << name.toStdString() << "\" in the dialog";
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        dialog->reject();
    return false;
}

} // namespace vyr_test
