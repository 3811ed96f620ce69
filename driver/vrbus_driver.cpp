/*
 * Takes the driver from its registry settings to a running card, serves open, close, read and
 * write on the card's devices, and takes everything down again on unload. driver_entry makes one
 * card with its channels and a list of named devices; open_device looks a name up there, and
 * create enters the device's handle in its channel's handle list. Written records go through the
 * virtual card into receive queues, which read empties. The open and on-bus counts decide when bus
 * parameters are loaded, when a channel goes on or off bus and when more devices are made, so
 * close must undo exactly what create and bus_on counted.
 */
#include "driver/vrbus_driver.h"

#include <algorithm>
#include <cstring>

using namespace platform::nt_status;

namespace {

// Debug flag bits used here.
constexpr uint32_t kDebugBusOn = 0x01;
constexpr uint32_t kDebugWrite = 0x02;
constexpr uint32_t kDebugReadResult = 0x04;
constexpr uint32_t kDebugReadWrite = 0x08;
constexpr uint32_t kDebugLoad = 0x20;
constexpr uint32_t kDebugTimerRate = 0x80;
constexpr uint32_t kDebugClose = 0x800;

constexpr uint32_t kDefaultChannels = 2;
constexpr uint32_t kMaxChannels = 8;
// Serves both as the number of slots each channel starts with and as the number that grow_slots
// adds to each channel at a time.
constexpr uint32_t kSlotStep = 16;
constexpr uint32_t kFirstTimerPeriod = 1000; // ms

// "a." for channel 0 up to "p." for channel 15, "X." beyond.
std::string channel_letter(uint32_t channel)
{
    return std::string(1, channel < 16 ? char('a' + channel) : 'X') + ".";
}

} // namespace

VrbusDriver::VrbusDriver(EventLoop &loop) : loop_(loop)
{
}

VrbusDriver::~VrbusDriver()
{
    unload();
}

NTSTATUS VrbusDriver::driver_entry()
{
    const std::string root = kRegistryRoot;
    uint32_t flags = 0;
    if (read_registry_dword(root + "Options", "DebugFlags", &flags)) {
        // The registry value is ORed in, so bits that are already set stay set.
        debug_flags_ |= flags;
        log_.add("%s: debug flags set to 0x%x\n", kDriverName, debug_flags_);
    }
    debug_print(debug_flags_, kDebugLoad, "%s: driver v%u.%u.%u loading\n", kDriverName, kVersion[0], kVersion[1],
                kVersion[2]);

    uint32_t connect = 0;
    if (!read_registry_dword(root + "Options", "ConnectVirtualChannels", &connect))
        connect = 0;
    uint32_t channels = kDefaultChannels;
    if (!read_registry_dword(root + "Drivers\\vrbus", "ChannelsPerCard", &channels))
        channels = kDefaultChannels;
    // A registry value of 0 becomes 1 and a value of 20 becomes 8. The single-digit channel number
    // in the key built by load_bus_parameters relies on this upper limit.
    channels = std::clamp<uint32_t>(channels, 1, kMaxChannels);

    time_base_.start();
    card_info *card = make_card(0, channels);
    for (uint32_t n = 0; n < card->channel_count; ++n) {
        const NTSTATUS status = make_devices(card, n, 0, card->slots_per_channel);
        // make_card has already put the card into cards_, so unload finds the half-built card and
        // frees it with the devices made so far.
        if (status != STATUS_SUCCESS) {
            unload();
            return status;
        }
    }
    card->connect_channels = connect != 0;
    log_.add("%s driver v%u.%u.%u (%s) (Feb 19 2004 / 09:42:39) started\n", kCardName, kVersion[0], kVersion[1],
             kVersion[2], kDriverName);
    log_.add("%s: Connect channels %s\n", kDriverName, card->connect_channels ? "ON" : "OFF");
    return STATUS_SUCCESS;
}

// Also run by the destructor and by a failed driver_entry. A second call finds cards_ empty and
// has nothing to close. Devices are closed while their card, channels and the queue table still
// exist, because close works on all three; close leaves card->links alone, so the loop over it
// stays valid.
void VrbusDriver::unload()
{
    for (auto &card : cards_) {
        card_.stop_timer(card.get());
        for (auto &device : card->links) {
            if (device->is_open)
                close_device(device.get());
        }
    }
    cards_.clear();
    queues_.clear();
}

card_info *VrbusDriver::make_card(uint32_t number, uint32_t channel_count)
{
    auto card = std::make_unique<card_info>();
    card->number = number;
    card->channel_count = channel_count;
    card->slots_per_channel = kSlotStep;
    for (uint32_t n = 0; n < channel_count; ++n) {
        auto chip = std::make_unique<chip_info>();
        chip->index = n;
        card->chips.push_back(std::move(chip));
    }
    // The card object keeps its address when its unique_ptr moves into cards_, so this raw pointer
    // stays good for the timer callback. The card owns the timer, so the callback's pointer is to
    // the timer's own owner.
    card_info *made = card.get();
    card->timer = std::make_unique<KernelTimer>(loop_, [this, made] { card_.timer_tick(made); });
    // The first tick finds no rate and leaves the timer idle.
    card->timer->set(kFirstTimerPeriod);
    cards_.push_back(std::move(card));
    made->present = true;
    card_.start(made);
    return made;
}

// Makes the slots first up to, but not including, last for one channel. Slot 0 is called "init"
// and gets init access; the others carry their number, so channel 0 of card 0 has vrbus0a.init,
// vrbus0a.1 and so on. The two devices without a channel belong to the whole card and are made
// once: grow_slots passes a first above 0 and so skips them.
NTSTATUS VrbusDriver::make_devices(card_info *card, uint32_t channel, uint32_t first, uint32_t last)
{
    chip_info *chip = card->chips[channel].get();
    if (channel == 0 && first == 0) {
        NTSTATUS status = make_device(card, nullptr, ".info", false, false);
        if (status == STATUS_SUCCESS)
            status = make_device(card, nullptr, ".exclusive", false, true);
        if (status != STATUS_SUCCESS)
            return status;
    }
    for (uint32_t k = first; k < last; ++k) {
        const std::string suffix = channel_letter(channel) + (k == 0 ? std::string("init") : std::to_string(k));
        const NTSTATUS status = make_device(card, chip, suffix, k == 0, false);
        if (status != STATUS_SUCCESS)
            return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::make_device(card_info *card, chip_info *chip, const std::string &suffix, bool init_access,
                                  bool exclusive_device)
{
    const std::string number = std::to_string(card->number);
    auto device = std::make_unique<device_object>();
    device->device_name = std::string("\\Device\\ybusx_dev") + kDriverName + "_dev" + number + suffix;
    device->link_name = kDriverName + number + suffix;
    // A collision is found before anything is added to the list, and the new device is then freed
    // on return.
    for (const auto &link : card->links) {
        if (link->link_name == device->link_name)
            return STATUS_OBJECT_NAME_COLLISION;
    }
    // These pointers lead into the device object itself. They survive the move into links and
    // later growth of that list, because only the unique_ptr moves, not the object.
    device->extension = dev_ext{card, chip, &device->handle};
    device->handle.init_access = init_access;
    device->handle.exclusive_device = exclusive_device;
    device->handle.identity = &device->extension;
    debug_print(debug_flags_, kDebugLoad, "%s: device %s\n", kDriverName, device->link_name.c_str());
    card->links.push_back(std::move(device));
    return STATUS_SUCCESS;
}

// Adds kSlotStep slots to every channel or to none. It reports no failure: the open that led here
// has already succeeded, and the card goes on with the slots it has.
void VrbusDriver::grow_slots(card_info *card)
{
    const size_t links_before = card->links.size();
    const uint32_t first = card->slots_per_channel;
    for (uint32_t n = 0; n < card->channel_count; ++n) {
        if (make_devices(card, n, first, first + kSlotStep) != STATUS_SUCCESS) {
            // The slot count stays; the devices of this attempt go again.
            card->links.resize(links_before);
            return;
        }
    }
    card->slots_per_channel = first + kSlotStep;
}

void VrbusDriver::load_bus_parameters(card_info *card, chip_info *chip)
{
    // For card 0, channel 1 the key ends in "defaults\Virtual0_1". Each number is written as one
    // character, so both must stay below 10.
    const std::string key = std::string(kRegistryRoot) + "defaults\\" + kCardName + char('0' + card->number) + "_"
                            + char('0' + chip->index);
    uint32_t bitrate, sjw, tseg1, tseg2, sam;
    // All five values must be there. The chain stops at the first one missing, and the channel
    // then takes the complete default set rather than a mix of registry and default values.
    const bool read = read_registry_dword(key, "bitrate", &bitrate) && read_registry_dword(key, "sjw", &sjw)
                      && read_registry_dword(key, "tseg1", &tseg1) && read_registry_dword(key, "tseg2", &tseg2)
                      && read_registry_dword(key, "sam", &sam);
    // Values that a channel cannot run with count as not read as well.
    if (read && valid_bus_timing(bitrate, tseg1, tseg2, sjw)) {
        chip->bitrate = bitrate;
        chip->sjw = sjw;
        chip->tseg1 = tseg1;
        chip->tseg2 = tseg2;
        chip->sampling = sam != 0 ? 1 : 0;
    } else {
        // A fresh chip_info supplies the defaults from its member initialisers, so they are kept
        // in one place.
        const chip_info defaults;
        chip->bitrate = defaults.bitrate;
        chip->sjw = defaults.sjw;
        chip->tseg1 = defaults.tseg1;
        chip->tseg2 = defaults.tseg2;
        chip->sampling = defaults.sampling;
    }
    chip->output_mode = 0;
    debug_print(debug_flags_, kDebugBusOn, "%s: Default baudrate for %u/%u: %u/%u/%u/%u/%u\n", kDriverName,
                card->number, chip->index, chip->bitrate, chip->sjw, chip->tseg1, chip->tseg2, chip->sampling);
}

NTSTATUS VrbusDriver::open_device(const std::string &link_name, device_object **opened)
{
    *opened = nullptr;
    for (auto &card : cards_) {
        for (auto &link : card->links) {
            if (link->link_name != link_name)
                continue;
            // The open may add slots to the card's link list, which moves its
            // entries: only the device object itself stays where it is.
            device_object *device = link.get();
            // Devices are exclusive: the system refuses a second open.
            if (device->is_open)
                return STATUS_ACCESS_DENIED;
            // is_open is set only after create succeeds, so a refused open leaves the device free
            // for another try.
            const NTSTATUS status = create(device);
            if (status == STATUS_SUCCESS) {
                device->is_open = true;
                *opened = device;
            }
            return status;
        }
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;
}

void VrbusDriver::close_device(device_object *device)
{
    if (!device->is_open)
        return;
    close(device);
    device->is_open = false;
    queues_.send_due_signals(); // the chip state of a channel that went off bus
}

NTSTATUS VrbusDriver::create(device_object *device)
{
    card_info *card = device->extension.card;
    chip_info *chip = device->extension.chip;
    dev_handle *handle = device->extension.handle;
    if (!card->present)
        return STATUS_NO_SUCH_DEVICE;
    // The exclusive device opens only while nothing else on the card is open, and while it is open
    // every other open is refused. Devices without a channel count in open_count too, so an open
    // .info device also blocks it. These refusals come before any handle or count is changed, so
    // they need no undoing.
    if (handle->exclusive_device) {
        if (card->open_count != 0)
            return STATUS_DEVICE_BUSY;
        card->exclusive = true;
    } else if (card->exclusive) {
        return STATUS_DEVICE_BUSY;
    }
    // Only the first open handle of a channel loads the parameters; later opens leave the ones in
    // use alone. Once all handles are closed, the next open loads them afresh.
    if (chip && chip->opened_slots == 0)
        load_bus_parameters(card, chip);

    handle->reset();
    handle->tx_acknowledge_mode = 1;
    ++handle->opened;
    if (chip) {
        chip->handles.insert(chip->handles.begin(), handle);
        ++chip->opened_slots;
    }
    ++card->open_count;
    debug_print(debug_flags_, kDebugBusOn, "%s_open %s\n", kDriverName, device->link_name.c_str());

    // open_count covers the whole card, while slots_per_channel is for one channel, so even opens
    // that all land on one channel trigger growth before its slots run out. With 16 slots the 14th
    // open makes 16 <= 16 true and every channel gets slots 16 to 31.
    if (card->slots_per_channel <= card->open_count + 2)
        grow_slots(card);
    return STATUS_SUCCESS;
}

void VrbusDriver::close(device_object *device)
{
    card_info *card = device->extension.card;
    chip_info *chip = device->extension.chip;
    dev_handle *handle = device->extension.handle;
    debug_print(debug_flags_, kDebugBusOn | kDebugClose, "%s_close %s\n", kDriverName, device->link_name.c_str());

    if (handle->on_bus) {
        // Cleared before go_bus_off, so the closing handle no longer counts as on bus while the
        // channel goes down; bus_off does it in the other order.
        handle->on_bus = false;
        if (--chip->on_bus_count == 0 && card->present && card->started)
            card_.go_bus_off(chip);
    }
    if (handle->timer_rate != 0) {
        // The handle is still in the channel's list here, so its rate must be zeroed first or the
        // recomputation would count it again.
        handle->timer_rate = 0;
        recompute_card_timer(card);
    }
    if (chip) {
        // The search must succeed, since erasing end() is undefined. It does because create
        // inserted the handle and the is_open check in close_device lets each open be closed once.
        chip->handles.erase(std::find(chip->handles.begin(), chip->handles.end(), handle));
        --chip->opened_slots;
    }
    // The mapping and the handle's own reference are held separately, so both are given back. Each
    // helper does nothing on null and clears the handle's pointer before it calls the queue table.
    unmap_queue(handle);
    release_queue(handle);
    if (handle->exclusive_device)
        card->exclusive = false;
    --card->open_count;
    handle->reset();
}

void VrbusDriver::release_queue(dev_handle *handle)
{
    if (RxQueue *queue = handle->queue) {
        handle->queue = nullptr;
        queues_.release_reference(queue);
    }
}

void VrbusDriver::unmap_queue(dev_handle *handle)
{
    if (RxQueue *queue = handle->mapped_queue) {
        handle->mapped_queue = nullptr;
        queues_.release_mapping(queue);
    }
}

NTSTATUS VrbusDriver::read(device_object *device, uint8_t *buffer, uint32_t length, uint32_t *information)
{
    *information = 0;
    const dev_ext &ext = device->extension;
    debug_print(debug_flags_, kDebugReadWrite, "%s_read\n", kDriverName);
    if (!ext.card || !ext.chip || !ext.handle || !ext.handle->queue)
        return STATUS_ACCESS_DENIED;
    // Only whole entries are returned: a buffer with room for two and a half asks for two. If
    // nothing is copied, the read still succeeds, with 0 in information.
    const uint32_t copied = ext.handle->queue->read(buffer, length / RxQueue::kEntrySize);
    *information = copied * RxQueue::kEntrySize;
    debug_print(debug_flags_, kDebugReadResult, "%s_read -> %u\n", kDriverName, *information);
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::write(device_object *device, const uint8_t *buffer, uint32_t length, uint32_t *information)
{
    *information = 0;
    const dev_ext &ext = device->extension;
    debug_print(debug_flags_, kDebugReadWrite, "%s_write\n", kDriverName);
    // A write on a handle that is off bus, or on a device without a channel, succeeds but sends
    // nothing; the caller can tell only from information being 0.
    if (!ext.card || !ext.chip || !ext.handle || !ext.handle->on_bus)
        return STATUS_SUCCESS;
    if (!ext.card->present || !ext.card->started)
        return STATUS_WRITE_REFUSED;

    // Rounds down, so a trailing partial record is ignored and not counted in information.
    const uint32_t count = length / RxQueue::kEntrySize;
    std::vector<MessageRecord> records(count);
    if (count != 0) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(records.data(), buffer, size_t(count) * RxQueue::kEntrySize);
    // The virtual bus carries classic frames only: a CAN FD frame or one of
    // its continuation records would turn into classic frames of garbage.
    for (const MessageRecord &record : records) {
        // The whole batch is checked before transmit, so a single such record refuses the write
        // and none of the others go out.
        if (record.kind == vrbus::record::kContinuation || (record.flags & vrbus::record::kFdFrame))
            return STATUS_INVALID_PARAMETER;
    }
    card_.transmit(ext.card, ext.chip, ext.handle, records.data(), count);
    // Called once after the batch, not once per record.
    queues_.send_due_signals();
    *information = count * RxQueue::kEntrySize;
    debug_print(debug_flags_, kDebugWrite, "%s_write (%p, %u)\n", kDriverName, static_cast<void *>(ext.handle),
                *information);
    return STATUS_SUCCESS;
}

// ---- Bus on and off, the card timer's rate, bit timing ----

NTSTATUS VrbusDriver::bus_on(chip_info *chip, dev_handle *handle)
{
    debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_BUSON:\n");
    // Done before the on-bus check, so a repeated call restarts the handle's counters and load
    // measurement even though it returns STATUS_UNSUCCESSFUL.
    handle->counters = handle_counters();
    handle->load_bits = 0;
    handle->bus_load = 0;
    handle->load_time = time_base_.now();

    if (handle->on_bus) {
        // A channel that has dropped to bus off while its handles stayed on bus is restarted here.
        // on_bus_count stays as it is, because this handle was counted by its first call.
        if (chip->chip_state == vrbus::record::kChipBusOff) {
            debug_print(debug_flags_, kDebugBusOn, "Reactivate busoff-channel\n");
            card_.go_bus_off(chip);
            card_.go_bus_on(chip);
        }
        return STATUS_UNSUCCESSFUL;
    }
    debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_BUSON: INIT\n");
    handle->on_bus = true;
    ++chip->on_bus_count;
    // The virtual card has no bus parameters or output mode to set and no
    // transmit buffers to flush: the first handle on bus starts the bus.
    if (chip->on_bus_count == 1) {
        debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_BUSON: FLUSH QUEUEs\n");
        debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_BUSON: BUSON\n");
        card_.go_bus_on(chip);
    }
    debug_print(debug_flags_, kDebugBusOn, "VCAN_IOCTL_BUSON: DONE\n");
    return STATUS_SUCCESS;
}

NTSTATUS VrbusDriver::bus_off(chip_info *chip, dev_handle *handle)
{
    if (!handle->on_bus)
        return STATUS_UNSUCCESSFUL;
    // The handle is still marked on bus while go_bus_off runs, so code there that looks for on-bus
    // handles finds it. Only the last handle to leave stops the channel.
    if (--chip->on_bus_count == 0)
        card_.go_bus_off(chip);
    handle->on_bus = false;
    return STATUS_SUCCESS;
}

// Sets the card's one timer to the shortest rate that any open handle on its channels asks for.
// Rates of 0, 50 and 20 give 20, as 0 means no request; if no handle asks, the rate is 0 and the
// timer stops.
void VrbusDriver::recompute_card_timer(card_info *card)
{
    uint32_t rate = 0;
    for (auto &chip : card->chips) {
        for (const dev_handle *handle : chip->handles) {
            debug_print(debug_flags_, kDebugTimerRate, "set_minimal_timer_rate (TEST): %u\n", handle->timer_rate);
            if (handle->timer_rate != 0 && (rate == 0 || handle->timer_rate < rate))
                rate = handle->timer_rate;
        }
    }
    debug_print(debug_flags_, kDebugTimerRate, "set_minimal_timer_rate: %u\n", rate);
    if (card->present && card->started)
        card_.set_timer_rate(card, rate);
}

bool VrbusDriver::valid_bus_timing(uint32_t bitrate, uint32_t tseg1, uint32_t tseg2, uint32_t sjw)
{
    // The ranges of the CAN controllers the program configures; they keep
    // every division by the bit rate and the bit-time sum well defined.
    return bitrate >= kMinBitrate && bitrate <= kMaxBitrate && tseg1 >= 1 && tseg1 <= 256 && tseg2 >= 1
           && tseg2 <= 128 && sjw >= 1 && sjw <= 128;
}

// Tries every tseg1 and tseg2 pair in the loops and keeps the one whose sample point, in whole
// percent, is nearest to the wanted one. bitrate must not be 0. When no pair fits it returns false
// and leaves both outputs unwritten.
bool VrbusDriver::find_bit_timing(uint32_t bitrate, uint32_t sample_point, uint32_t *best_tseg1,
                                  uint32_t *best_tseg2)
{
    bool found = false;
    uint32_t best_distance = 0;
    for (uint32_t tseg1 = 3; tseg1 <= 16; ++tseg1) {
        for (uint32_t tseg2 = 2; tseg2 <= 8; ++tseg2) {
            const uint32_t bit_time = 1 + tseg1 + tseg2;
            // For 500000 bit/s, a bit time of 8 gives q = 128, which passes, while a bit time of
            // 10 gives 102, which is no multiple of 64 and is skipped.
            const uint32_t q = 512000000 / (bitrate * bit_time);
            if (q % 64 != 0 || q >= 4096 || q == 0)
                continue;
            const uint32_t point = (tseg1 + 1) * 100 / bit_time;
            const uint32_t distance = point > sample_point ? point - sample_point : sample_point - point;
            // Only a strictly smaller distance replaces the best, so the first of equal pairs
            // wins. For 500000 bit/s and 75 percent, 3/4 gives 50, 4/3 gives 62 and 5/2 gives
            // exactly 75; 11/4 also gives 75 later but does not replace 5/2.
            if (!found || distance < best_distance) {
                found = true;
                best_distance = distance;
                *best_tseg1 = tseg1;
                *best_tseg2 = tseg2;
            }
        }
    }
    return found;
}
