#pragma once
// The demo's configuration beside a main window, run from the tracked demo
// folder with the trigger lists the program's shell would install.

#include "app/vyr_main.h"
#include "app/vyr_main_window_config.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "settings/qtb_config.h"
#include "test_paths.h"

#include <QDir>
#include <gtest/gtest.h>

class DemoFixture : public ::testing::Test
{
protected:
    DemoFixture()
    {
        // The demo is laid out for 1366x768 and larger; the offscreen screen
        // has 800x600, to which a restored window would shrink.
        set_available_screen_area(QRect(0, 0, 1600, 1000));
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        config.read();
    }
    ~DemoFixture() override { set_available_screen_area(QRect()); }

    // Installs the lists and enters the demo folder before the window is
    // made, and undoes both after it is gone.
    struct Installed
    {
        Installed(VyrTriggerList *triggers, VyrTriggerCondList *conditions)
        {
            VyrTriggerList::set_instance(triggers);
            add_running_trigger(triggers);
            VyrTriggerCondList::set_instance(conditions);
            EXPECT_TRUE(QDir::setCurrent(vyr_test::source_dir() + "/demo"));
        }
        ~Installed()
        {
            QDir::setCurrent(previous_directory);
            VyrTriggerCondList::set_instance(nullptr);
            VyrTriggerList::set_instance(nullptr);
        }
        const QString previous_directory = QDir::currentPath();
    };

    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    Installed installed{&triggers, &conditions};
    VyrMain window;
    QtbConfig config{"demo.vyr"};
};
