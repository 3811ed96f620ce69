/*
 * Drives the window properties dialog partly through its own methods and partly through child
 * widgets looked up by object name. Renaming those children makes the null checks stop the test
 * before a pointer is used.
 */
#include "windows/vyr_window_properties.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(VyrWindowProperties, TheRateTakesDigitsOnlyAndReadsEmptyAsZero)
{
    VyrWindowProperties dialog(nullptr, "window_properties");
    auto *rate_label = dialog.findChild<QLabel *>("tl_update_rate");
    auto *ok = dialog.findChild<QPushButton *>("pb_ok");
    ASSERT_NE(rate_label, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(rate_label->text(), "Update Rate [ms]:");
    EXPECT_EQ(ok->text(), "Ok");
    EXPECT_TRUE(dialog.pb_ok->isDefault());

    dialog.set_update_rate(250);
    EXPECT_EQ(dialog.le_update_rate->text(), "250");
    dialog.le_update_rate->clear();
    EXPECT_EQ(dialog.update_rate(), 0);
    // Sent as key presses because setText would bypass a validator. The minus sign and the x drop
    // out one at a time, so 5 and 0 remain.
    QTest::keyClicks(dialog.le_update_rate, "-5x0");
    EXPECT_EQ(dialog.le_update_rate->text(), "50") << "no sign, no letters";
    EXPECT_EQ(dialog.update_rate(), 50);

    dialog.set_title("Trace 1");
    dialog.set_identifier("bus");
    EXPECT_EQ(dialog.title(), "Trace 1");
    auto *identifier = dialog.findChild<QLineEdit *>("le_identifier");
    ASSERT_NE(identifier, nullptr);
    EXPECT_EQ(identifier->text(), "bus");
}
