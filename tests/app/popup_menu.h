#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Chooses `entry` of the popup menu that the next step opens: once the menu
// shows, `before` runs (if given), then the entry is chosen with the keyboard.
// A menu without the entry is closed and the test fails.
inline void when_popup(const QString &entry, std::function<void()> before = {})
{
    QTimer::singleShot(0, [entry, before] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            if (action->text() == entry) {
                if (before)
                    before();
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << entry.toStdString();
        menu->close();
    });
}
