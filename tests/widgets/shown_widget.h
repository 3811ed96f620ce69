#pragma once

#include "tests/common/eventually.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

// Shows the widget at `size` and waits until the platform has exposed it.
inline void show(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, vyr_test::patience_ms));
    QCoreApplication::processEvents();
}
