#pragma once

#include "windows/base/vyr_data_window.h"

#include <QApplication>
#include <QSize>
#include <QString>

// Where VYR_FORM_PNG_DIR is set, shows the data window in a top-level window
// of `outer` size, its frame of `frame` size, and saves it there as <name>.png.
inline void save_window_png(VyrDataWindow *window, const QString &name, QSize outer, QSize frame)
{
    const QByteArray dir = qgetenv("VYR_FORM_PNG_DIR");
    if (dir.isEmpty())
        return;
    window->window()->resize(outer);
    window->window()->show();
    window->frame()->resize(frame);
    window->show();
    QApplication::processEvents();
    window->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
