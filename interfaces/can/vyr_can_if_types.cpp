// The factories and hooks of the interface types "CAN", "CAN-RX" and "LIN".
// The three rows share one preparation of the hardware providers: the first
// start-up hook initialises them and lists the channels, the first exit hook
// after it shuts them down.
#include "settings/debug_trace.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/can/vyr_lin_if.h"
#include "interfaces/hardware/can_hw_provider.h"

namespace {

// Counts start-ups since the last shutdown; the exit hook only asks whether it is above zero.
int start_up_count = 0;

int start_up_providers()
{
    if (start_up_count++ == 0) {
        CANhwProviderList::global().initialize_all_providers();
        CANhwProviderList::global().enumerate_all_channels();
    }
    return 0;
}

int exit_providers()
{
    if (start_up_count > 0)
        CANhwProviderList::global().uninitialize_all_providers();
    // Zeroed rather than decremented: after three start-ups the first exit shuts the providers
    // down, the other two find 0 and skip, and a later start-up initialises them again.
    start_up_count = 0;
    return 0;
}

int enumerate_at_measurement_start()
{
    debug_trace("VyrCanIf::enumerate ()");
    CANhwProviderList::global().enumerate_all_channels();
    return 0;
}

std::unique_ptr<VyrSignalIf> configured(std::unique_ptr<VyrCanIf> can, QtbConfigGroup *group)
{
    // "CAN-RX" is an ordinary VyrCanIf with transmission switched off, so its send_message warns
    // and returns -1.
    if (can->type_name() == "CAN-RX")
        can->set_transmit_allowed(false);
    can->read_configuration(group);
    return can;
}

std::unique_ptr<VyrSignalIf> create(const char *type_name, QtbConfigGroup *group, QObject *owner,
                                    VyrSignalIfNotification *notification)
{
    return configured(std::make_unique<VyrCanIf>(type_name, owner, notification), group);
}

std::unique_ptr<VyrSignalIf> create_can(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    return create("CAN", group, owner, notification);
}

std::unique_ptr<VyrSignalIf> create_can_rx(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    return create("CAN-RX", group, owner, notification);
}

std::unique_ptr<VyrSignalIf> create_lin(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
{
    return configured(std::make_unique<VyrLinIf>(owner, notification), group);
}

// The one static instance runs this constructor during static initialisation, without an explicit
// call. Each find_signal_if_type result is dereferenced unchecked, so all three names must be
// known to it by then.
struct AttachCanTypes
{
    AttachCanTypes()
    {
        find_signal_if_type("CAN")->attach(create_can, start_up_providers, exit_providers,
                                           enumerate_at_measurement_start);
        find_signal_if_type("CAN-RX")->attach(create_can_rx, start_up_providers, exit_providers,
                                              enumerate_at_measurement_start);
        // LIN attaches no measurement-start hook; VyrLinIf::configure lists the channels itself
        // before it shows its dialog.
        find_signal_if_type("LIN")->attach(create_lin, start_up_providers, exit_providers);
    }
} attach_can_types;

} // namespace
