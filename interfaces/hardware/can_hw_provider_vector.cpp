/*
 * Connects the Vector XL driver library, loaded at run time, to the provider framework. The
 * provider's constructor puts one loaded library into a shared slot, and the driver calls fetch it
 * from there, testing the entry points they use since the library or a symbol may be absent.
 * Enumeration turns the driver's channel table into framework records, translating hardware and
 * transceiver numbers on the way, and create_channel later builds a channel object from such a
 * record. A machine without the library simply yields no channels.
 */
#include "interfaces/hardware/can_hw_provider_vector.h"

#include "core/path_util.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/can_hw_channel_vector.h"
#include "settings/debug_trace.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>
#include <utility>

namespace {

// One row per known hardware type, searched from the top by model_name and card_type_of.
// Supporting another model takes just a new row, with a hw_type not used yet.
struct HardwareModel
{
    int hw_type;
    const char *name;
    int card_type;
};

constexpr int virtual_card_type = 1;
constexpr int vector_card_type = 4000;

const HardwareModel hardware_models[] = {
    {1, "Virtual", virtual_card_type}, {2, "CANcardX", 15},        {6, "AC2PCI", 15},
    {12, "CANCARDY", 15},              {15, "CANCARDXL", 15},      {21, "CANCASEXL", 21},
    {25, "CANBOARDXL", 15},            {27, "CANBOARDXL_PXI", 15}, {29, "VN2600", vector_card_type},
    {37, "VN3300", vector_card_type},  {39, "VN3600", vector_card_type}, {41, "VN7600", vector_card_type},
    {43, "CANCARDXLE", vector_card_type}, {45, "VN8900", vector_card_type}, {53, "VN2640", vector_card_type},
    {55, "VN1610", vector_card_type},  {57, "VN1630", vector_card_type}, {59, "VN1640", vector_card_type},
    {63, "VN1611", vector_card_type},
};

// Returns a reference to the pointer itself, so callers can replace or empty the slot. Being a
// function-local static with a constant initial value, it is usable from a provider constructed
// before main().
VxlapiLibrary *&library_slot()
{
    static VxlapiLibrary *library = nullptr;
    return library;
}

std::string default_library_path()
{
    return QDir(application_dir_path()).filePath(QStringLiteral("libvxlapi.so")).toStdString();
}

} // namespace

// Loads the library and looks up its entry points. An empty path or a failed dlopen leaves the
// handle null and skips the lookups, so callers have to check before they use an entry.
VxlapiLibrary::VxlapiLibrary(const std::string &path)
{
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded afterwards.
    if (!path.empty())
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    // Takes the function pointer type from the member being filled, so no signature is repeated
    // here. dlsym answers null for a missing symbol, which leaves that one entry null without
    // failing the load.
    const auto resolve = [this](auto &entry, const char *name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
    };
    resolve(xlOpenDriver, "xlOpenDriver");
    resolve(xlCloseDriver, "xlCloseDriver");
    resolve(xlGetDriverConfig, "xlGetDriverConfig");
    resolve(xlResetClock, "xlResetClock");
    resolve(xlSetNotification, "xlSetNotification");
    resolve(xlCanSetChannelAcceptance, "xlCanSetChannelAcceptance");
    resolve(xlOpenPort, "xlOpenPort");
    resolve(xlClosePort, "xlClosePort");
    resolve(xlCanSetChannelParams, "xlCanSetChannelParams");
    resolve(xlActivateChannel, "xlActivateChannel");
    resolve(xlDeactivateChannel, "xlDeactivateChannel");
    resolve(xlGetErrorString, "xlGetErrorString");
    resolve(xlCanTransmit, "xlCanTransmit");
    resolve(xlReceive, "xlReceive");
}

// Once the library is unloaded the entry points may no longer be called, so nobody may keep copies
// of them beyond this object's life.
VxlapiLibrary::~VxlapiLibrary()
{
    if (handle)
        dlclose(handle);
}

CANhwProviderVector::CANhwProviderVector() : CANhwProvider("Vector", "Vector CAN Hardware")
{
    link_into_list();
    // A library already in the slot is kept, so the default path is tried only when the slot is
    // empty.
    if (!library_slot())
        library_slot() = new VxlapiLibrary(default_library_path());
}

CANhwProviderVector::~CANhwProviderVector()
{
    unlink_from_list();
    // The slot empties first: nothing reaches the entry points of a library going away.
    delete std::exchange(library_slot(), nullptr);
}

VxlapiLibrary *CANhwProviderVector::library()
{
    return library_slot();
}

// Replaces the loaded library with the one at the given path. The old object is deleted, so
// pointers obtained earlier from library() must not be used afterwards. If the new path can't be
// loaded, the slot still holds an object, but one with a null handle.
void CANhwProviderVector::use_library_path(const std::string &path)
{
    delete std::exchange(library_slot(), nullptr);
    library_slot() = new VxlapiLibrary(path);
}

const char *CANhwProviderVector::model_name(int hw_type)
{
    for (const HardwareModel &model : hardware_models)
        if (model.hw_type == hw_type)
            return model.name;
    return "???";
}

// Maps the driver's hardware type to the framework's card type: 2 gives 15 and 29 gives 4000,
// while a type not in the table gives 0.
int CANhwProviderVector::card_type_of(int hw_type)
{
    for (const HardwareModel &model : hardware_models)
        if (model.hw_type == hw_type)
            return model.card_type;
    return 0;
}

// Maps the library's transceiver number to the framework's. Numbers in the first group pass
// unchanged, so 5 stays 5; 33 becomes 16; the third group becomes the LIN type; anything else,
// such as 4, becomes 0.
int CANhwProviderVector::transceiver_type_of(int library_transceiver)
{
    switch (library_transceiver) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8:
    case 11: case 12: case 13: case 14: case 15: case 16: case 17:
        return library_transceiver;
    case 33:
        return 16;
    case 23: case 25: case 35: case 37: case 39: case 51:
        return canhwTransceiverLin;
    default:
        return 0;
    }
}

// Answers 0 even when the library is absent or xlOpenDriver fails, so the provider list doesn't
// count either case as a failed provider. An open error shows up only in the debug trace.
int CANhwProviderVector::initialize_driver()
{
    debug_trace("CANhwProviderVector::initialize_driver");
    const VxlapiLibrary *xl = library();
    if (!xl || !xl->handle)
        return 0;
    debug_trace("vxlapi loaded!");
    // Traces each address, padded into columns; a null one shows which symbol the installed
    // library lacks.
    const auto print = [](const char *name, const void *entry) { debug_trace("p_%-24s= %p", name, entry); };
    print("xlOpenDriver", reinterpret_cast<const void *>(xl->xlOpenDriver));
    print("xlCloseDriver", reinterpret_cast<const void *>(xl->xlCloseDriver));
    print("xlGetDriverConfig", reinterpret_cast<const void *>(xl->xlGetDriverConfig));
    print("xlResetClock", reinterpret_cast<const void *>(xl->xlResetClock));
    print("xlSetNotification", reinterpret_cast<const void *>(xl->xlSetNotification));
    print("xlCanSetChannelAcceptance", reinterpret_cast<const void *>(xl->xlCanSetChannelAcceptance));
    print("xlOpenPort", reinterpret_cast<const void *>(xl->xlOpenPort));
    print("xlClosePort", reinterpret_cast<const void *>(xl->xlClosePort));
    print("xlCanSetChannelParams", reinterpret_cast<const void *>(xl->xlCanSetChannelParams));
    print("xlActivateChannel", reinterpret_cast<const void *>(xl->xlActivateChannel));
    print("xlDeactivateChannel", reinterpret_cast<const void *>(xl->xlDeactivateChannel));
    print("xlGetErrorString", reinterpret_cast<const void *>(xl->xlGetErrorString));
    print("xlCanTransmit", reinterpret_cast<const void *>(xl->xlCanTransmit));
    print("xlReceive", reinterpret_cast<const void *>(xl->xlReceive));
    if (xl->xlOpenDriver) {
        const int result = xl->xlOpenDriver();
        if (result != 0)
            debug_trace("xlOpenDriver() -> %d", result);
    }
    return 0;
}

// Closes the driver but leaves the library loaded; it stays in the slot until the provider is
// destroyed or another path is chosen.
int CANhwProviderVector::uninitialize_driver()
{
    const VxlapiLibrary *xl = library();
    if (xl && xl->xlCloseDriver)
        xl->xlCloseDriver();
    return 0;
}

int CANhwProviderVector::enumerate_channels()
{
    debug_trace("CANhwProviderVector::enumerate_channels");
    const VxlapiLibrary *xl = library();
    if (!xl || !xl->xlGetDriverConfig)
        return 0;
    XLdriverConfig config{};
    if (xl->xlGetDriverConfig(&config) != XL_SUCCESS)
        return 0;
    debug_trace("XLAPI: channelCount=%d", int(config.channelCount));
    // The driver's count is capped at the size of the channel array, so the loop can't read past
    // its end.
    const unsigned count = std::min<unsigned>(config.channelCount, XL_CONFIG_MAX_CHANNELS);
    for (unsigned i = 0; i < count; ++i) {
        const XLchannelConfig &channel = config.channel[i];
        // One byte longer than the driver's field and zero-filled, so the text is terminated for
        // %s even when the name fills the whole field.
        char transceiver_name[sizeof channel.transceiverName + 1] = {};
        std::memcpy(transceiver_name, channel.transceiverName, sizeof channel.transceiverName);
        debug_trace("XLAPI: ch=%d, hwType=%d, hwChannel=%d, isOnBus=%d, bitrate=%d, tname='%s'", int(i),
                    int(channel.hwType), int(channel.hwChannel), int(channel.isOnBus), int(channel.bitRate),
                    transceiver_name);
        char name[64];
        std::snprintf(name, sizeof name, "%s %d (Channel %d)", model_name(channel.hwType), int(channel.hwIndex),
                      int(channel.hwChannel));
        auto *info = new CANhwChannelInfo(name, name, std::string(), this, channel.hwIndex, int32_t(i),
                                          channel.hwChannel, card_type_of(channel.hwType),
                                          transceiver_type_of(channel.transceiverType));
        info->set_serial_number(channel.serialNumber);
        CANhwChannelInfoList::global().append(info);
    }
    return 0;
}

// Just the channel index is handed on; the name, card type and serial number stay with the record.
std::unique_ptr<CANhwChannel> CANhwProviderVector::create_channel(const CANhwChannelInfo &info)
{
    return std::make_unique<CANhwChannelVector>(info.channel_index());
}
