/*
 * Builds a window's context menu afresh for each call from the window's present state, runs it
 * modally and passes the user's choice on to the window, the combo box or the pause button.
 */
#include "windows/diag/interface_window_menu.h"

#include "windows/base/vyr_data_window.h"

#include <QComboBox>
#include <QMenu>
#include <QToolButton>

void exec_interface_window_menu(VyrDataWindow *window, const char *object_name, QComboBox *interfaces,
                                const std::function<void(int index)> &choose, const QPoint &position)
{
    QMenu menu(window);
    menu.setObjectName(QString::fromLatin1(object_name));
    const bool measuring = window->running();
    QAction *properties =
        menu.addAction(QObject::tr("Properties"), window, &VyrDataWindow::open_properties_dialog);
    properties->setEnabled(!measuring);
    if (window->detached())
        menu.addAction(QObject::tr("Attach to Workspace"), window, &VyrDataWindow::attach_to_workspace);
    else
        menu.addAction(QObject::tr("Detach from Workspace"), window, &VyrDataWindow::detach_from_workspace);
    menu.addSeparator();
    QMenu *interface_menu = menu.addMenu(QObject::tr("Interface"));
    interface_menu->setEnabled(!measuring);
    for (int i = 1; i < interfaces->count(); ++i) {
        QAction *entry = interface_menu->addAction(interfaces->itemText(i));
        entry->setCheckable(true);
        entry->setChecked(i == interfaces->currentIndex());
        QObject::connect(entry, &QAction::triggered, window, [interfaces, choose, i] {
            // setCurrentIndex does not emit the combo box's activated signal, so choose has to be
            // called as well for the caller to learn of the new interface.
            interfaces->setCurrentIndex(i);
            choose(i);
        });
    }
    if (auto *button = window->findChild<QToolButton *>(QStringLiteral("pause_button"))) {
        QAction *pause = menu.addAction(QObject::tr("Pause"));
        pause->setCheckable(true);
        pause->setChecked(button->isChecked());
        pause->setEnabled(measuring);
        // The button holds the pause state; the entry only shows a copy of it and toggles the
        // button.
        QObject::connect(pause, &QAction::triggered, button, &QToolButton::toggle);
    }
    // exec blocks until the menu closes, so the local menu lives as long as its entries can be
    // clicked.
    menu.exec(position);
}
