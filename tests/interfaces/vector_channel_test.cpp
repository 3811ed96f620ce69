// The Vector provider on our XL library stand-in, whose channels are the vrbus
// daemon's: the channel list, frames between a stand-in channel and the
// Vindra channel of the same daemon channel, the open sequence's failures.
#include "interfaces/hardware/can_hw_channel_vector.h"
#include "vector_test_support.h"

#include <functional>
#include <utility>

namespace {

using namespace can_test;
using namespace vector_test;

// A namespace-scope initialiser, so the call runs during static initialisation, ahead of the test
// registrations below it and before any test body.
const bool prepared = prepare_stand_in();

TEST(VectorProviderTables, ModelsCardAndTransceiverTypes)
{
    struct Row
    {
        int hw_type;
        const char *model;
        int card_type;
    };
    for (const Row &row :
         {Row{1, "Virtual", 1}, Row{2, "CANcardX", 15}, Row{6, "AC2PCI", 15}, Row{12, "CANCARDY", 15},
          Row{15, "CANCARDXL", 15}, Row{21, "CANCASEXL", 21}, Row{25, "CANBOARDXL", 15},
          Row{27, "CANBOARDXL_PXI", 15}, Row{29, "VN2600", 4000}, Row{37, "VN3300", 4000}, Row{39, "VN3600", 4000},
          Row{41, "VN7600", 4000}, Row{43, "CANCARDXLE", 4000}, Row{45, "VN8900", 4000}, Row{53, "VN2640", 4000},
          Row{55, "VN1610", 4000}, Row{57, "VN1630", 4000}, Row{59, "VN1640", 4000}, Row{63, "VN1611", 4000},
          Row{3, "???", 0}, Row{13, "???", 0}, Row{54, "???", 0}, Row{200, "???", 0}}) {
        EXPECT_STREQ(CANhwProviderVector::model_name(row.hw_type), row.model) << row.hw_type;
        EXPECT_EQ(CANhwProviderVector::card_type_of(row.hw_type), row.card_type) << row.hw_type;
    }
    // Some library numbers are kept (1 and 17), others are folded onto a record number: 33 becomes
    // 16, and 23 and 51 both become 19. The numbers 4, 24 and 0 give 0.
    for (const auto &[library, record] : std::vector<std::pair<int, int>>{
             {1, 1}, {17, 17}, {4, 0}, {33, 16}, {23, 19}, {51, 19}, {24, 0}, {0, 0}})
        EXPECT_EQ(CANhwProviderVector::transceiver_type_of(library), record) << library;
}

TEST(VectorProvider, ListsTheDaemonsChannelsWithTheirTypes)
{
    const CANhwChannelInfo *plain = record_named(vector_virtual);
    const CANhwChannelInfo *lin = record_named(vector_lin);
    // ASSERT ends the test here when a channel is missing; the lines below dereference both
    // pointers.
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(plain->provider()->short_name(), "Vector");
    EXPECT_EQ(plain->card_type(), 1);
    EXPECT_EQ(plain->transceiver_type(), 0);
    EXPECT_EQ(plain->card_name(), vector_virtual);
    EXPECT_EQ(plain->channel_index(), 0);
    EXPECT_EQ(lin->card_type(), 4000);
    EXPECT_EQ(lin->transceiver_type(), 19);
    // Both counts start at 0: the virtual channel has index 0, and this one is at 1 in the list
    // and at 1 on its card.
    EXPECT_EQ(lin->channel_on_card(), 1);
    EXPECT_EQ(lin->channel_index(), 1);
    // The CAN dialog's list holds the stand-in's channels beside the daemon's.
    const QStringList can_list = VyrCanIf::channel_name_list(0, false);
    EXPECT_TRUE(can_list.contains(vector_virtual));
    EXPECT_TRUE(can_list.contains(virtual_channel));
    EXPECT_TRUE(VyrCanIf::channel_name_list(1, false).contains(vector_lin));
}

// Adds nothing to CanFixture; the name of its own groups these tests, so that the filter
// VectorOnDaemon.* runs them together.
class VectorOnDaemon : public CanFixture
{
};

TEST_F(VectorOnDaemon, FramesGoBothWaysBetweenStandInAndVindraChannel)
{
    VyrCanIf *vector = make("CAN", vector_virtual);
    VyrCanIf *vindra = make("CAN", virtual_channel);
    // The Vector interface feeds two queues. The loop below reads from vector_seen only, so
    // whatever those reads take out, the sent copy of 0x123 is still in vector_echoes when it is
    // looked for at the end.
    VyrMessageQueue vector_seen(100, 100, 1000), vindra_seen(100, 100, 1000), vector_echoes(100, 100, 1000);
    vector->add_message_listener(&vector_seen);
    vector->add_message_listener(&vector_echoes);
    vindra->add_message_listener(&vindra_seen);
    Measurement measurement({vector, vindra});
    ASSERT_EQ(measurement.start(), 0);

    struct Case
    {
        uint32_t id;
        uint32_t flags;
        uint8_t dlc;
    };
    // One case for each kind of frame: standard data, extended data with an identifier that does
    // not fit in 11 bits, remote, and error. The error frame has neither an identifier nor data to
    // compare.
    const Case cases[] = {{0x123, 0, 8},
                          {0x1ABCDEF0, VyrCanMessage::Extended, 3},
                          {0x321, VyrCanMessage::Remote, 2},
                          {0, VyrCanMessage::ErrorFrame, 0}};
    // Each direction pairs the sender with the queue of the other interface, so the four cases
    // make eight transfers. A frame is awaited before the next one is sent.
    for (const auto &[sender, receiver] :
         {std::pair{vector, &vindra_seen}, std::pair{vindra, &vector_seen}}) {
        for (const Case &c : cases) {
            VyrCanMessage frame;
            frame.id = c.id;
            frame.flags = c.flags;
            frame.dlc = c.dlc;
            for (int i = 0; i < 8; ++i)
                frame.data[i] = uint8_t(0x10 + i);
            ASSERT_EQ(sender->send_message(&frame, false), 0);
            VyrCanMessage got;
            const uint32_t kinds = VyrCanMessage::Extended | VyrCanMessage::Remote | VyrCanMessage::ErrorFrame;
            ASSERT_TRUE(read_until(
                *receiver,
                [&](const VyrCanMessage &m) {
                    // Skips the receiver's own sent copies, which matter in the second direction,
                    // as that queue already holds the echoes of the first. The three kind bits
                    // must match exactly: for the standard case they must all be 0, so a remote
                    // frame with the same identifier is not taken. An error frame is matched by
                    // its kind alone.
                    return !(m.flags & VyrCanMessage::TxAck) && (m.flags & kinds) == c.flags &&
                           (c.flags & VyrCanMessage::ErrorFrame || m.id == c.id);
                },
                &got))
                << std::hex << c.id << " from " << sender->channel_name().toStdString();
            // Length and data are compared for data frames only; remote and error frames carry no
            // data bytes.
            if (!(c.flags & (VyrCanMessage::ErrorFrame | VyrCanMessage::Remote))) {
                EXPECT_EQ(got.dlc, c.dlc);
                EXPECT_EQ(got.data[0], 0x10);
            }
            // The extended mark is the flag, never bit 31 of the identifier.
            EXPECT_EQ(got.id & 0x80000000u, 0u);
        }
    }
    // A sent frame comes back to the sender marked as sent, on its channel number.
    VyrCanMessage echo;
    EXPECT_TRUE(read_until(
        vector_echoes, [](const VyrCanMessage &m) { return (m.flags & VyrCanMessage::TxAck) && m.id == 0x123; },
        &echo));
    EXPECT_EQ(echo.channel, vector->message_channel_number());
    // The fraction counts hundredths of a millisecond, so 99 is the highest value; 100 would
    // belong in the millisecond count.
    EXPECT_LT(echo.time_fraction, 100);
    measurement.stop();
    // The interfaces were given the addresses of local queues, so each registration has to end
    // before its queue does.
    vector->remove_message_listener(&vector_seen);
    vector->remove_message_listener(&vector_echoes);
    vindra->remove_message_listener(&vindra_seen);
}

// The stand-in stamps frames in the daemon's 10 us steps. The spans between
// frames on the Vector channel, in hundredths of a millisecond (time and
// fraction), are the spans the sending Vindra channel sees for the same
// frames: nothing below the millisecond is lost.
TEST_F(VectorOnDaemon, ReceiveTimesKeepHundredthsOfAMillisecond)
{
    VyrCanIf *vector = make("CAN", vector_virtual);
    VyrCanIf *vindra = make("CAN", virtual_channel);
    VyrMessageQueue vector_seen(100, 100, 1000), vindra_seen(100, 100, 1000);
    vector->add_message_listener(&vector_seen);
    vindra->add_message_listener(&vindra_seen);
    Measurement measurement({vector, vindra});
    ASSERT_EQ(measurement.start(), 0);
    // Joins both parts into one 64-bit count of 10 us steps: a time of 12 with a fraction of 34
    // gives 1234.
    const auto hundredths = [](const VyrCanMessage &m) { return int64_t(m.time) * 100 + m.time_fraction; };
    std::vector<int64_t> received, sent;
    // Each pass adds one entry to both vectors, so the same index means the same frame,
    // identifiers 0x400 to 0x407. The receive time is stored before got is reused for the sender's
    // copy.
    for (uint32_t i = 0; i < 8; ++i) {
        VyrCanMessage frame;
        frame.id = 0x400 + i;
        frame.dlc = 1;
        ASSERT_EQ(vindra->send_message(&frame, false), 0);
        VyrCanMessage got;
        ASSERT_TRUE(read_until(vector_seen, [&](const VyrCanMessage &m) { return m.id == frame.id; }, &got)) << i;
        EXPECT_LT(got.time_fraction, 100);
        received.push_back(hundredths(got));
        ASSERT_TRUE(read_until(
            vindra_seen, [&](const VyrCanMessage &m) { return (m.flags & VyrCanMessage::TxAck) && m.id == frame.id; },
            &got))
            << i;
        sent.push_back(hundredths(got));
        // The pause is not a whole number of milliseconds: 1370 us is 137 steps, one millisecond
        // and 37 hundredths. The fraction therefore moves from frame to frame, and a receive time
        // cut to milliseconds would show up in the spans.
        std::this_thread::sleep_for(std::chrono::microseconds(1370));
    }
    measurement.stop();
    vector->remove_message_listener(&vector_seen);
    vindra->remove_message_listener(&vindra_seen);
    // Only distances from the first frame are compared, so the two channels need not count from
    // the same zero. Index 0 would compare 0 with 0 and is left out.
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(received[i] - received[0], sent[i] - sent[0]) << i;
}

TEST_F(VectorOnDaemon, SavedInterfaceReopensOnTheSameChannel)
{
    // The stand-in's name has the older form of the daemon's names: it stays
    // while a channel has it, and only a name no channel has is rewritten.
    VyrCanIf *vector = make("CAN", vector_virtual);
    EXPECT_EQ(vector->channel_name(), vector_virtual);
    VyrCanIf *old_form = make("CAN", "Virtual 0 (Channel 5)");
    // The older form counts from 0 and the present one from 1, so card 0 becomes #1 and channel 5
    // becomes 6.
    EXPECT_EQ(old_form->channel_name(), "Virtual #1 (Channel 6)");
    Measurement measurement({vector});
    ASSERT_EQ(measurement.start(), 0);
    // The name alone does not tell which provider serves the interface; the class of the channel
    // it holds once started does.
    EXPECT_NE(dynamic_cast<CANhwChannelVector *>(vector->channel()), nullptr);
}

TEST_F(VectorOnDaemon, EveryRefusedOpenStepFailsWithDriverFailed)
{
    // A channel list that lacks the stand-in's channel fails here, not in a
    // start that waits for it.
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    ASSERT_GE(index, 0) << "no channel '" << vector_virtual << "'";
    // Each entry makes a different step of the open fail. The acceptance filter is there twice,
    // for standard and for extended identifiers, as a refusal of either one must fail the open.
    for (const char *step : {"xlOpenPort", "invalid_port", "xlCanSetChannelAcceptance.std",
                             "xlCanSetChannelAcceptance.ext", "xlSetNotification"}) {
        // The last argument lets the value replace that of the pass before. Each pass also makes a
        // new channel, so no state of an earlier failed open carries over.
        setenv("VYR_VXLAPI_REFUSE", step, 1);
        std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
        ASSERT_NE(channel, nullptr) << step;
        EXPECT_EQ(channel->open(false), canhwErrorDriverFailed) << step;
        // Closing follows a failed open too, so close() has to cope with a channel that got only
        // part of the way.
        channel->close();
    }
    // The environment belongs to the whole process: a value left set would reach the opens of
    // later tests.
    unsetenv("VYR_VXLAPI_REFUSE");
    // The interface's start reports it with the status's name.
    setenv("VYR_VXLAPI_REFUSE", "xlSetNotification", 1);
    VyrCanIf *vector = make("CAN", vector_virtual);
    Measurement measurement({vector});
    EXPECT_EQ(measurement.start(), -1);
    unsetenv("VYR_VXLAPI_REFUSE");
    // The status in the text is the one open() returned above, without its canhw prefix. The count
    // of 1 also rules out a repeated report.
    EXPECT_EQ(count_containing("Open CAN channel 'Virtual 0 (Channel 0)' failed (ErrorDriverFailed)."), 1u);
}

TEST_F(VectorOnDaemon, SecondPortWithoutInitAccessLeavesTheBitTiming)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    std::unique_ptr<CANhwChannel> owner = CANhwChannelInfoList::global().make_channel(index);
    std::unique_ptr<CANhwChannel> guest = CANhwChannelInfoList::global().make_channel(index);
    ASSERT_EQ(owner->open(false), canhwSuccess);
    ASSERT_EQ(guest->open(false), canhwSuccess);
    // The port opened first holds the right to set up the channel, seen as a non-zero mask; the
    // second port on the same channel gets 0. The order of the two opens decides which is which.
    EXPECT_NE(static_cast<CANhwChannelVector *>(owner.get())->permission_mask(), 0u);
    EXPECT_EQ(static_cast<CANhwChannelVector *>(guest.get())->permission_mask(), 0u);
    // Without that right the call still reports success, so a caller cannot tell from the status
    // whether its timing was applied. The mask tells.
    EXPECT_EQ(guest->set_bus_params(125000, 13, 2, 1, 1, 0), canhwSuccess);
    EXPECT_EQ(owner->set_bus_params(500000, 5, 2, 1, 1, 0), canhwSuccess);
    EXPECT_EQ(owner->set_fd_mode(true, 0), canhwErrorNotImplemented);
    EXPECT_FALSE(owner->is_fd_capable());
}

TEST_F(VectorOnDaemon, BusOffTakesThePortOffTheBus)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->open(false), canhwSuccess);
    ASSERT_EQ(channel->buson(), canhwSuccess);
    VyrCanMessage frame;
    frame.id = 0x155;
    frame.dlc = 1;
    // This write shows that the channel can send, so the refusal of the same frame below comes
    // from busoff().
    EXPECT_EQ(channel->write(frame), canhwSuccess);
    ASSERT_EQ(channel->busoff(), canhwSuccess);
    EXPECT_EQ(channel->write(frame), canhwErrorTxQueueFull);
    channel->close();
}

// The library keeps the bit timing to itself: every value reads as 0, and a
// caller may leave out those it does not want.
TEST_F(VectorOnDaemon, BitTimingReadsAsZero)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
    ASSERT_NE(channel, nullptr);
    // The values start at 7 so that one the call leaves untouched is not mistaken for a 0 it has
    // written. The channel is not opened first: the call works without a port.
    long bitrate = 7;
    unsigned tseg1 = 7, tseg2 = 7, sjw = 7, samples = 7;
    EXPECT_EQ(channel->get_bus_params(&bitrate, &tseg1, &tseg2, &sjw, &samples, nullptr), canhwSuccess);
    // Gathered into one vector, so a failure prints all five values together.
    EXPECT_EQ(std::vector<long>({bitrate, long(tseg1), long(tseg2), long(sjw), long(samples)}),
              std::vector<long>(5, 0));
    EXPECT_EQ(channel->get_bus_params(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), canhwSuccess);
}

// A library without the entry points for sending and receiving: the open
// channel's writes count as a full queue and its reads find nothing.
TEST_F(VectorOnDaemon, LibraryWithoutTransmitAndReceive)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->open(false), canhwSuccess);
    ASSERT_EQ(channel->buson(), canhwSuccess);
    // The library is exchanged only after open() and buson() have succeeded, so the channel meets
    // the missing entry points in the middle of its use.
    CANhwProviderVector::use_library_path(""); // no entry point resolves
    VyrCanMessage frame;
    frame.id = 0x156;
    EXPECT_EQ(channel->write(frame), canhwErrorTxQueueFull);
    EXPECT_EQ(channel->read_can_message(&frame), canhwNoMessage);
    // Leaving the bus and closing report success even without the library, so a caller can always
    // finish its shutdown.
    EXPECT_EQ(channel->busoff(), canhwSuccess);
    EXPECT_EQ(channel->close(), canhwSuccess);
    // Puts things back for the tests that follow. The order matters: first the path, then the
    // drivers, then the channel list that is read from them.
    CANhwProviderVector::use_library_path(stand_in_path());
    CANhwProviderList::global().initialize_all_providers();
    CANhwProviderList::global().enumerate_all_channels();
}

// Once the driver is closed the library lists no channel, until it opens again.
TEST(VectorProvider, ClosedDriverListsNoChannel)
{
    CANhwProviderVector *provider = nullptr;
    // The loop stops at the first match. Without the test of provider, the next list entry of
    // another class would set the pointer back to null.
    for (CANhwProvider *p = CANhwProviderList::global().head(); p && !provider; p = p->next())
        provider = dynamic_cast<CANhwProviderVector *>(p);
    ASSERT_NE(provider, nullptr);
    CANhwProviderList::global().enumerate_all_channels();
    ASSERT_NE(record_named(vector_virtual), nullptr);
    EXPECT_EQ(provider->uninitialize_driver(), 0);
    // The global list changes only when it is enumerated, so each change of the driver's state is
    // followed by a new enumeration before the record is looked up.
    CANhwProviderList::global().enumerate_all_channels();
    EXPECT_EQ(record_named(vector_virtual), nullptr);
    EXPECT_EQ(provider->initialize_driver(), 0);
    CANhwProviderList::global().enumerate_all_channels();
    EXPECT_NE(record_named(vector_virtual), nullptr);
}

// The flags of the transmit events the channel hands to the library.
std::vector<unsigned> transmitted_flags;

// Takes the place of xlCanTransmit. The entry point is a plain function pointer and cannot carry
// state, which is why the flags go to a variable at namespace scope. It leaves *count as it was
// and returns XL_SUCCESS, so the channel takes every event as accepted while none reaches the bus.
XLstatus recording_transmit(XLportHandle, XLaccess, unsigned *count, void *events)
{
    const auto *event = static_cast<const XLevent *>(events);
    for (unsigned i = 0; i < *count; ++i)
        transmitted_flags.push_back(event[i].msg.flags);
    return XL_SUCCESS;
}

// Every frame asks for its transmit confirmation; remote and wake-up add
// their flags, and an error frame carries its flag alone.
TEST_F(VectorOnDaemon, TransmitEventFlags)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->open(false), canhwSuccess);
    // Installs the recorder and keeps the former pointer in one step. The library table is shared,
    // so the pointer must go back; the loop uses EXPECT, which does not leave the function, and so
    // the restoring line is reached after a failed write too.
    const auto transmit = std::exchange(CANhwProviderVector::library()->xlCanTransmit, recording_transmit);
    transmitted_flags.clear();
    // The last case sets ErrorFrame and Remote together: the error flag wins, and neither the
    // remote flag nor the request for a confirmation is passed on.
    for (uint32_t flags : {0u, uint32_t(VyrCanMessage::Remote), uint32_t(VyrCanMessage::WakeUp),
                           uint32_t(VyrCanMessage::ErrorFrame | VyrCanMessage::Remote)}) {
        VyrCanMessage frame;
        frame.id = 0x157;
        frame.flags = flags;
        EXPECT_EQ(channel->write(frame), canhwSuccess);
    }
    CANhwProviderVector::library()->xlCanTransmit = transmit;
    channel->close();
    EXPECT_EQ(transmitted_flags, (std::vector<unsigned>{XL_CAN_MSG_FLAG_TX_COMPLETED,
                                                        XL_CAN_MSG_FLAG_TX_COMPLETED | XL_CAN_MSG_FLAG_REMOTE_FRAME,
                                                        XL_CAN_MSG_FLAG_TX_COMPLETED | XL_CAN_MSG_FLAG_WAKEUP,
                                                        XL_CAN_MSG_FLAG_ERROR_FRAME}));
}

// A library that lacks an entry point which the open calls: the open fails
// without calling any; one without xlOpenDriver is not opened.
TEST_F(VectorOnDaemon, EntryPointsALibraryMayLack)
{
    const int index = CANhwChannelInfoList::global().find_channel_info(vector_virtual);
    ASSERT_GE(index, 0);
    // Each entry pairs a name for the failure text with a function that clears one pointer in the
    // library table.
    const std::pair<const char *, std::function<void(VxlapiLibrary &)>> open_needs[] = {
        {"xlOpenPort", [](VxlapiLibrary &xl) { xl.xlOpenPort = nullptr; }},
        {"xlCanSetChannelAcceptance", [](VxlapiLibrary &xl) { xl.xlCanSetChannelAcceptance = nullptr; }},
        {"xlSetNotification", [](VxlapiLibrary &xl) { xl.xlSetNotification = nullptr; }},
        {"xlResetClock", [](VxlapiLibrary &xl) { xl.xlResetClock = nullptr; }},
    };
    for (const auto &[entry, drop] : open_needs) {
        // Every pass starts from a freshly loaded library, which brings back the pointer cleared
        // in the pass before, so exactly one is missing at a time. The pointer is cleared after
        // the drivers are initialised, so that only the open meets the gap.
        CANhwProviderVector::use_library_path(stand_in_path());
        CANhwProviderList::global().initialize_all_providers();
        drop(*CANhwProviderVector::library());
        std::unique_ptr<CANhwChannel> channel = CANhwChannelInfoList::global().make_channel(index);
        ASSERT_NE(channel, nullptr) << entry;
        EXPECT_EQ(channel->open(false), canhwErrorDriverFailed) << entry;
        channel->close();
    }
    CANhwProviderVector::use_library_path(stand_in_path());
    // Here the pointer is cleared before the drivers are initialised, as initialising is the step
    // that would call it. The lines after that load the full library again for later tests.
    CANhwProviderVector::library()->xlOpenDriver = nullptr;
    CANhwProviderList::global().initialize_all_providers();
    CANhwProviderVector::use_library_path(stand_in_path());
    CANhwProviderList::global().initialize_all_providers();
    CANhwProviderList::global().enumerate_all_channels();
}

TEST(VectorWithoutLibrary, ListsNoChannel)
{
    CANhwProviderVector::use_library_path("");
    CANhwProviderList::global().enumerate_all_channels();
    EXPECT_EQ(record_named(vector_virtual), nullptr);
    // Only the Vector channels go; those of the daemon's own provider stay in the list.
    EXPECT_NE(record_named(virtual_channel), nullptr);
    // The new path alone does not bring the channels back: the driver has to be initialised and
    // the list enumerated again.
    CANhwProviderVector::use_library_path(stand_in_path());
    CANhwProviderList::global().initialize_all_providers();
    CANhwProviderList::global().enumerate_all_channels();
    EXPECT_NE(record_named(vector_virtual), nullptr);
}

} // namespace
