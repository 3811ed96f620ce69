#pragma once
// Test support for the Vector provider on our XL library stand-in: two
// channels of the test's vrbus daemon, the first a virtual one, the second
// the hardware of a LIN cable (VN1610 with a LIN transceiver), which the
// LINbox cable tool plays.
#include "can_test_support.h"
#include "interfaces/hardware/can_hw_provider_vector.h"

#include <cstdlib>

namespace vector_test {

constexpr const char *vector_virtual = "Virtual 0 (Channel 0)";
constexpr const char *vector_lin = "VN1610 0 (Channel 1)";
// The daemon channel of vector_lin, as the cable tool and the Vindra provider name it.
constexpr const char *lin_device = "vrbus0b";
constexpr const char *lin_vindra_channel = can_test::second_virtual_channel;

inline std::string stand_in_path()
{
    return vyr_test::bin_dir().toStdString() + "/libvxlapi.so";
}

// Called before the CAN types' start-up hook opens the driver.
inline bool prepare_stand_in()
{
    can_test::listed_virtual_channels = 2;
    setenv("VYR_VXLAPI_CHANNELS", "1:0,55:23", 1);
    CANhwProviderVector::use_library_path(stand_in_path());
    return true;
}

inline const CANhwChannelInfo *record_named(const char *name)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(name);
    return CANhwChannelInfoList::global().channel_info(index);
}

} // namespace vector_test
