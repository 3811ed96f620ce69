#pragma once
// The provider of Vector's CAN hardware through the XL driver library, which
// it loads at run time from the program directory. Without the library it
// lists no channels and the rest of the program works on.
#include "interfaces/hardware/can_hw_provider.h"
#include "platform/vxlapi.h"

#include <string>

// The library and its fourteen entry points, resolved by name; an entry
// point that does not resolve stays null.
struct VxlapiLibrary
{
    explicit VxlapiLibrary(const std::string &path);
    ~VxlapiLibrary();
    VxlapiLibrary(const VxlapiLibrary &) = delete;
    VxlapiLibrary &operator=(const VxlapiLibrary &) = delete;

    void *handle = nullptr;
    decltype(&::xlOpenDriver) xlOpenDriver = nullptr;
    decltype(&::xlCloseDriver) xlCloseDriver = nullptr;
    decltype(&::xlGetDriverConfig) xlGetDriverConfig = nullptr;
    decltype(&::xlResetClock) xlResetClock = nullptr;
    decltype(&::xlSetNotification) xlSetNotification = nullptr;
    decltype(&::xlCanSetChannelAcceptance) xlCanSetChannelAcceptance = nullptr;
    decltype(&::xlOpenPort) xlOpenPort = nullptr;
    decltype(&::xlClosePort) xlClosePort = nullptr;
    decltype(&::xlCanSetChannelParams) xlCanSetChannelParams = nullptr;
    decltype(&::xlActivateChannel) xlActivateChannel = nullptr;
    decltype(&::xlDeactivateChannel) xlDeactivateChannel = nullptr;
    decltype(&::xlGetErrorString) xlGetErrorString = nullptr;
    decltype(&::xlCanTransmit) xlCanTransmit = nullptr;
    decltype(&::xlReceive) xlReceive = nullptr;
};

class CANhwProviderVector : public CANhwProvider
{
public:
    CANhwProviderVector();
    ~CANhwProviderVector() override;

    int initialize_driver() override;
    int uninitialize_driver() override;
    int enumerate_channels() override;
    std::unique_ptr<CANhwChannel> create_channel(const CANhwChannelInfo &info) override;

    // The process-wide library; null before the provider is built and after it goes.
    static VxlapiLibrary *library();
    // For tests: loads the library from another path, or none for an empty path.
    static void use_library_path(const std::string &path);

    // The model name of a hardware type ("???" for an unknown one), and the
    // card and transceiver types that the channel records carry for the
    // library's hardware and transceiver types.
    static const char *model_name(int hw_type);
    static int card_type_of(int hw_type);
    static int transceiver_type_of(int library_transceiver);
};
