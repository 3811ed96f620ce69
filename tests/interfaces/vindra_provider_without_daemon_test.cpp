// A program directory without the vrbus daemon: the provider installs no
// service for a file that is not there, and the layer works with the cards
// present (none here).
#include "hw_test_support.h"
#include "platform/service_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::ServiceManager;

TEST(VindraProvider, AProgramDirectoryWithoutTheDaemonInstallsNothing)
{
    hw_test::PrivateDirectories dirs;
    const std::string directory = dirs.scratch_path("program");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    CANhwProviderVindra *provider = hw_test::vindra_provider();
    ASSERT_NE(provider, nullptr);
    provider->set_program_directory(QString::fromStdString(directory));
    ASSERT_EQ(provider->initialize_driver(), 0);
    EXPECT_FALSE(ServiceManager::instance().open_service("vrbus"));
    EXPECT_FALSE(ServiceManager::is_running("vrbus"));
    EXPECT_EQ(provider->uninitialize_driver(), 0);
}

} // namespace
