#pragma once
// Counts the paint events of the widget it is installed on, to tell whether
// a change was repainted.
#include <QEvent>
#include <QObject>

namespace vyr_test {

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace vyr_test
