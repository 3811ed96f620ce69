// The hardware framework: status and transceiver names, the provider list,
// the channel-info list with its index cache, and the base channel's answers.
#include "bare_channel.h"
#include "interfaces/hardware/can_hw_channel.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/can_hw_provider.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each status shows under its own name, and the statuses are the codes 0 to 28.
TEST(CanHwStatus, NamesByCode)
{
    // The position in this array is the expected numeric code, so row n has to hold the enumerator
    // whose value is n. A new status goes in at its numeric place, not simply at the end.
    const std::pair<CANhwStatus, const char *> names[] = {
        {canhwSuccess, "Success"},
        {canhwNoMessage, "NoMessage"},
        {canhwErrorTxQueueFull, "ErrorTxQueueFull"},
        {canhwErrorBusOff, "ErrorBusOff"},
        {canhwErrorNoHardware, "ErrorNoHardware"},
        {canhwErrorAccessDenied, "ErrorAccessDenied"},
        {canhwErrorNotImplemented, "ErrorNotImplemented"},
        {canhwErrorWrongParameter, "ErrorWrongParameter"},
        {canhwErrorInvalidBitrate, "ErrorInvalidBitrate"},
        {canhwErrorDeviceNotFound, "ErrorDeviceNotFound"},
        {canhwErrorOutOfMemory, "ErrorOutOfMemory"},
        {canhwErrorTimeout, "ErrorTimeout"},
        {canhwErrorNotInitialized, "ErrorNotInitialized"},
        {canhwErrorOutOfHandles, "ErrorOutOfHandles"},
        {canhwErrorInvalidHandle, "ErrorInvalidHandle"},
        {canhwErrorDriverModeNotSupported, "ErrorDriverModeNotSupported"},
        {canhwErrorHardwareFailed, "ErrorHardwareFailed"},
        {canhwErrorDllLoadFailed, "ErrorDllLoadFailed"},
        {canhwErrorDllVersion, "ErrorDllVersion"},
        {canhwErrorDllInitFailed, "ErrorDllInitFailed"},
        {canhwErrorDriverLoadFailed, "ErrorDriverLoadFailed"},
        {canhwErrorDriverFailed, "ErrorDriverFailed"},
        {canhwErrorRegistryFailed, "ErrorRegistryFailed"},
        {canhwErrorReserved, "ErrorReserved"},
        {canhwErrorInternalError, "ErrorInternalError"},
        {canhwErrorIncompatibleHardware, "ErrorIncompatibleHardware"},
        {canhwErrorBrokenLink, "ErrorBrokenLink"},
        {canhwErrorTransmitFailed, "ErrorTransmitFailed"},
        {canhwErrorHardwareBusy, "ErrorHardwareBusy"},
    };
    // Both lookups expect the same text: row 3 asks for canhwErrorBusOff and then for plain 3, and
    // each must give "ErrorBusOff". As the names differ from row to row, an enumerator whose value
    // moved away from its row fails here.
    for (int code = 0; code < int(std::size(names)); ++code) {
        EXPECT_STREQ(status_name(names[code].first), names[code].second) << code;
        EXPECT_STREQ(status_name(code), names[code].second) << code;
    }
    // 29 is the first code past the last row and -1 lies below the first. Both must fall through
    // to the default text and not reach outside a table.
    EXPECT_STREQ(status_name(29), "Unknown");
    EXPECT_STREQ(status_name(-1), "Unknown");
}

TEST(CanHwStatus, TransceiverNames)
{
    // The type numbers have holes, so each row carries its own number instead of relying on its
    // position. Type 0 is a real entry spelled "UNKNOWN" in capitals, which keeps it apart from
    // the "Unknown" given for a number without an entry.
    const std::pair<int, const char *> names[] = {
        {0, "UNKNOWN"},  {1, "251"},     {2, "252"},        {3, "DNopto"},   {4, "W210"},
        {5, "SingleWire (Prototype)"},   {6, "SingleWire"}, {7, "EVA"},      {8, "FIBER"},
        {9, "K251"},     {10, "K-LINE"}, {11, "1054 opto"}, {12, "SWC opto"}, {13, "TT"},
        {14, "1050"},    {15, "1050 opto"}, {16, "1041"},   {17, "1041 opto"}, {18, "RS485"},
        {19, "LIN"},     {20, "KONE"},   {22, "CANFD"},     {24, "CANFD/LIN"}, {64, "LINX_LIN"},
        {66, "LINX_J1708"}, {68, "LINX_K"}, {70, "LINX_SWC"}, {72, "LINX_LS"},
    };
    for (const auto &[type, name] : names)
        EXPECT_STREQ(transceiver_name(type), name) << type;
    // The gaps are taken next to assigned numbers: 21 lies between 20 and 22, 25 and 63 are the
    // two ends of the large hole, and 73 follows the last entry. A range check alone would let
    // most of them through.
    for (int gap : {21, 23, 25, 63, 65, 67, 69, 71, 73, -1})
        EXPECT_STREQ(transceiver_name(gap), "Unknown") << gap;
}

TEST(CanHwMessage, RecordLayout)
{
    // These offsets fix the binary form of the record. Widening or reordering a field shifts the
    // ones behind it and fails here. The fields are not all adjacent: byte 10 lies between dlc at
    // 9 and time_fraction at 11, and the payload starts at 16, after the four bytes from 12.
    EXPECT_EQ(offsetof(VyrCanMessage, time), 4u);
    EXPECT_EQ(offsetof(VyrCanMessage, channel), 8u);
    EXPECT_EQ(offsetof(VyrCanMessage, dlc), 9u);
    EXPECT_EQ(offsetof(VyrCanMessage, time_fraction), 11u);
    EXPECT_EQ(offsetof(VyrCanMessage, flags), 12u);
    EXPECT_EQ(offsetof(VyrCanMessage, data), 16u);
}

TEST(CanHwChannel, BaseAnswersForUnsupportedOperations)
{
    BareChannel channel;
    EXPECT_FALSE(channel.is_driver_backed());
    EXPECT_FALSE(channel.is_fd_capable());
    // An operation the channel does not offer answers with a status, so the caller can tell it
    // from a call that took effect.
    EXPECT_EQ(channel.set_fd_mode(true, 0), canhwErrorNotImplemented);
    EXPECT_EQ(channel.set_bus_params_fd(2000000, 2, 1, 1), canhwErrorNotImplemented);
    EXPECT_EQ(channel.reserved_query(0, 0), canhwErrorNotImplemented);
    // Nothing says that the event follows every entry: the interface keeps looking for frames.
    EXPECT_FALSE(channel.event_follows_every_entry());
    // No count of lost frames: an overrun is reported without one.
    uint32_t lost = 7;
    // The false return is the whole answer here; the test makes no demand on the value left in
    // lost.
    EXPECT_FALSE(channel.take_lost_frames(&lost));
    platform::WaitHandle connection;
    EXPECT_EQ(channel.get_connection_handle(&connection), canhwErrorNotImplemented);
}

// A bare channel whose write refuses the frame with a given identifier and
// records the identifiers it was handed.
class RefusingChannel : public BareChannel
{
public:
    explicit RefusingChannel(uint32_t refused_id) : refused_id_(refused_id) {}
    // The identifier is recorded before the decision, so a refused frame appears in handed as
    // well. That separates a frame that was tried and refused from one that was not tried.
    CANhwStatus write(VyrCanMessage &message) override
    {
        handed.push_back(message.id);
        return message.id == refused_id_ ? canhwErrorTxQueueFull : canhwSuccess;
    }
    std::vector<uint32_t> handed;

private:
    uint32_t refused_id_;
};

// The base class writes frames one by one up to the first that is refused,
// which ends the call with its status.
TEST(CanHwChannel, FramesAreWrittenInOrderUpToTheFirstRefused)
{
    // The identifiers run from 0x100 to 0x103, but no case passes a count above 3. The fourth
    // frame is there to show that the count is respected: 0x103 must not turn up in handed.
    VyrCanMessage frames[4];
    for (uint32_t i = 0; i < 4; ++i)
        frames[i].id = 0x100 + i;
    struct Case
    {
        // A refused value is an identifier, not a position. When a frame is refused, handed is one
        // entry longer than written, because written counts accepted frames.
        uint32_t refused;
        unsigned count;
        CANhwStatus status;
        unsigned written;
        std::vector<uint32_t> handed;
    };
    // In the second row 0x100 is accepted, 0x101 is refused and 0x102 is not tried, which gives
    // one written frame and the queue-full status. 0x999 matches no frame, so everything passes.
    // With a count of 0 even a refused first identifier does no harm, as nothing is handed over.
    const Case cases[] = {
        {0x999, 3, canhwSuccess, 3, {0x100, 0x101, 0x102}},
        {0x101, 3, canhwErrorTxQueueFull, 1, {0x100, 0x101}},
        {0x100, 3, canhwErrorTxQueueFull, 0, {0x100}},
        {0x100, 0, canhwSuccess, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused);
        RefusingChannel channel(c.refused);
        // No case expects 99, so write_frames has to store the count itself, also when it is 0.
        unsigned written = 99;
        EXPECT_EQ(channel.write_frames(frames, c.count, &written), c.status);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(channel.handed, c.handed);
    }
}

// A provider that lists a fixed set of channel names and records its calls.
// It stays out of the global provider list: the tests build their own lists.
class ListingProvider : public CANhwProvider
{
public:
    // The call log is borrowed, not copied: the vector must outlive the provider. Several
    // providers can share one log, which makes their order relative to each other visible.
    ListingProvider(const char *name, std::vector<std::string> channels, std::vector<std::string> *calls)
        : CANhwProvider(name, nullptr), channels_(std::move(channels)), calls_(calls)
    {
    }
    // record() returns 0, so the sum is just init_result; the addition lets one expression log the
    // call and give the chosen result.
    int initialize_driver() override { return record("init") + init_result; }
    int uninitialize_driver() override { return record("exit"); }
    // The records go to the global channel-info list, whichever provider list made the call, so a
    // test that enumerates has to clear that list afterwards. The index counts from 0 within this
    // provider, not across providers.
    int enumerate_channels() override
    {
        int index = 0;
        for (const std::string &name : channels_)
            CANhwChannelInfoList::global().append(
                new CANhwChannelInfo(name, "card", "", this, 0, index++, 1, 0, 0));
        return record("enum");
    }
    // The record is ignored and a new bare channel is made for every request. What a test can
    // learn is which provider was asked, from the log entry.
    std::unique_ptr<CANhwChannel> create_channel(const CANhwChannelInfo &) override
    {
        record("create");
        return std::make_unique<BareChannel>();
    }
    int init_result = 0;

private:
    // Entries have the form "A:init": the provider's short name, a colon and the step.
    int record(const char *what)
    {
        calls_->push_back(short_name() + ":" + what);
        return 0;
    }
    std::vector<std::string> channels_;
    std::vector<std::string> *calls_;
};

class ProviderListTest : public ::testing::Test
{
protected:
    // Both providers are removed whether or not the test still has them in the list, so remove()
    // has to accept one that is absent. The global records hold pointers to these two providers
    // and are cleared before the fixture's members are destroyed.
    void TearDown() override
    {
        for (CANhwProvider *p : {&first, &second})
            list.remove(p);
        CANhwChannelInfoList::global().clear();
    }
    // The log is declared ahead of the providers because they keep its address; members are
    // destroyed in reverse order, so it also outlives them. Both providers list "shared" on
    // purpose, to give the lookups a duplicate name.
    std::vector<std::string> calls;
    ListingProvider first{"A", {"A #1 (Channel 1)", "shared"}, &calls};
    ListingProvider second{"B", {"shared", "B #1 (Channel 1)"}, &calls};
    CANhwProviderList list;
};

TEST_F(ProviderListTest, ProvidersRunInListOrderAndRemovalRelinks)
{
    list.append(&first);
    list.append(&second);
    ASSERT_EQ(list.count(), 2);
    first.init_result = -3; // a failed start-up is counted and stops nobody
    // The result is the number of providers that failed, not the sum of their codes: -3 from A
    // counts as 1.
    EXPECT_EQ(list.initialize_all_providers(), 1);
    EXPECT_EQ(list.enumerate_all_channels(), 0);
    EXPECT_EQ(list.uninitialize_all_providers(), 0);
    // One step runs through the whole list before the next step starts, and shutting down keeps
    // the list order instead of reversing it.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:init", "B:init", "A:enum", "B:enum", "A:exit", "B:exit"}));

    list.remove(&first);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.head(), &second);
    list.remove(&second);
    EXPECT_EQ(list.head(), nullptr);
    list.append(&first); // the tail was reset with the last removal
    EXPECT_EQ(list.head(), &first);
    // While B was behind it, A had a successor. A link left over from then would lead a walk from
    // A to a provider that is no longer in the list.
    EXPECT_EQ(first.next(), nullptr);
}

TEST_F(ProviderListTest, ChannelLookupsByNameAndIndex)
{
    list.append(&first);
    list.append(&second);
    list.enumerate_all_channels();
    CANhwChannelInfoList &infos = CANhwChannelInfoList::global();
    // The list now holds A's two records at 0 and 1, then B's two at 2 and 3; the indexes below
    // rest on that order.
    ASSERT_EQ(infos.channel_info_count(), 4);

    // Two records share a name: the first in list order wins.
    EXPECT_EQ(infos.find_channel_info("shared"), 1);
    EXPECT_EQ(infos.channel_info(1)->provider(), &first);
    EXPECT_EQ(infos.find_channel_info("B #1 (Channel 1)"), 3);
    // Names are compared with their case, and a miss gives -1.
    EXPECT_EQ(infos.find_channel_info("b #1 (channel 1)"), -1);
    EXPECT_EQ(infos.find_channel_info(nullptr), -1);

    EXPECT_STREQ(infos.channel_name(3), "B #1 (Channel 1)");
    // These are the indexes just outside 0 to 3. As -1 is also what a failed name lookup returns,
    // its result can be passed on to these calls.
    for (int out : {-1, 4}) {
        EXPECT_EQ(infos.channel_info(out), nullptr);
        EXPECT_EQ(infos.channel_name(out), nullptr);
        EXPECT_EQ(infos.make_channel(out), nullptr);
    }

    // The record's provider creates the channel object.
    EXPECT_NE(infos.make_channel(2), nullptr);
    // Record 2 is B's "shared". Had the provider been found by name, A would have been asked,
    // since its record of that name comes first.
    EXPECT_EQ(calls.back(), "B:create");
}

TEST_F(ProviderListTest, EnumerationDropsTheIndexCache)
{
    list.append(&first);
    list.enumerate_all_channels();
    CANhwChannelInfoList &infos = CANhwChannelInfoList::global();
    ASSERT_STREQ(infos.channel_name(0), "A #1 (Channel 1)"); // builds the cache

    list.remove(&first);
    list.append(&second);
    list.enumerate_all_channels();
    // Two records and not four: enumerating starts by dropping the old ones. A cache that survived
    // would still answer index 0 with A's first channel instead of B's "shared".
    ASSERT_EQ(infos.channel_info_count(), 2);
    EXPECT_STREQ(infos.channel_name(0), "shared");
    EXPECT_EQ(infos.channel_info(0)->provider(), &second);

    // An append after a lookup is seen by the next lookup.
    infos.append(new CANhwChannelInfo("late", "card", "", nullptr, -1, 0, 1, 0, 0));
    EXPECT_STREQ(infos.channel_name(2), "late");
    EXPECT_EQ(infos.make_channel(2), nullptr); // no provider
}

// A provider that stands in the global list for its lifetime, as the static
// provider objects do.
class SelfListingProvider : public ListingProvider
{
public:
    // The provider is linked in the constructor body, after the base part has been built, and
    // unlinked in this class's own destructor, before that part is torn down.
    explicit SelfListingProvider(std::vector<std::string> *calls) : ListingProvider("S", {}, calls)
    {
        link_into_list();
    }
    ~SelfListingProvider() override { unlink_from_list(); }
};

TEST(CanHwProviderList, AProviderLeavesTheGlobalListWithItsLife)
{
    std::vector<std::string> calls;
    CANhwProviderList &global = CANhwProviderList::global();
    // Other provider objects in the program may already stand in the global list, so the counts
    // are compared with this starting value and not with 0.
    const int before = global.count();
    {
        SelfListingProvider provider(&calls);
        EXPECT_EQ(global.count(), before + 1);
    }
    EXPECT_EQ(global.count(), before); // no pointer to the destroyed object is left
}

TEST(CanHwChannelInfo, KeepsEveryFieldItIsGiven)
{
    // The five numbers differ from one another, so two constructor arguments stored in each
    // other's place are noticed.
    const CANhwChannelInfo info("name", "card", "user", nullptr, 3, 4, 5, 6, 7);
    EXPECT_EQ(info.name(), "name");
    EXPECT_EQ(info.card_name(), "card");
    EXPECT_EQ(info.user_channel_name(), "user");
    EXPECT_EQ(info.card_number(), 3);
    EXPECT_EQ(info.channel_index(), 4);
    EXPECT_EQ(info.channel_on_card(), 5);
    EXPECT_EQ(info.card_type(), 6);
    EXPECT_EQ(info.transceiver_type(), 7);
}

TEST(CanHwChannelInfoList, EmptyList)
{
    // This is a list of its own, not the global one, so records left by other tests cannot show up
    // in it.
    CANhwChannelInfoList infos;
    EXPECT_EQ(infos.channel_info_count(), 0);
    EXPECT_EQ(infos.channel_info(0), nullptr);
    EXPECT_EQ(infos.find_channel_info("x"), -1);
}

} // namespace
