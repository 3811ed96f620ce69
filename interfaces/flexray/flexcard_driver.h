#pragma once
// The binding of the FlexCard library for one FlexRay interface: it loads the
// library at construction, resolves its entry points by name and offers the
// card operations the interface needs (enumerate, open, set up from a CHI
// text, receive event, monitoring, transmit, receive). It also owns the
// cluster and node parameter lists that the settings edit and the
// configuration stores.
#include "core/vyr_property.h"
#include "interfaces/flexray/fr_frame.h"
#include "platform/flexcard_api.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string>

class VyrSignalIf;

// A FlexRay card as the interface sees it.
class FrCardDriver
{
public:
    // Results of the operations.
    enum Result { ok = 0, library_error = 1, not_loaded = 2, no_card = 3, nothing_received = 4 };

    // owner receives the messages; null for a driver that only enumerates.
    explicit FrCardDriver(VyrSignalIf *owner);
    virtual ~FrCardDriver();
    FrCardDriver(const FrCardDriver &) = delete;
    FrCardDriver &operator=(const FrCardDriver &) = delete;

    // Appends the card names; nonzero when the library failed.
    virtual int enumerate(QStringList &names) = 0;
    virtual int is_loaded() const = 0;
    // Opens the card of that name, else the first one.
    virtual int open(const QString &name) = 0;
    virtual int close() = 0;
    virtual int configure_from_chi(const std::string &text) = 0;
    virtual int set_event_handle(int event) = 0;
    virtual int monitoring_start(bool coldstart, bool wakeup, bool monitoring) = 0;
    virtual int monitoring_stop() = 0;
    virtual int transmit(const FrFrame &frame) = 0;
    // Called until it answers nonzero; 0 filled the frame.
    virtual int receive(FrFrame &frame) = 0;

    // True when the controller's set-up gave it a transmit buffer of a sync
    // frame, which a coldstart node needs to start the cluster.
    virtual bool sends_sync_frame() const { return true; }

    VyrPropertyList &cluster_parameters() { return *m_cluster_parameters; }
    VyrPropertyList &node_parameters() { return *m_node_parameters; }

protected:
    VyrSignalIf *m_owner;
    std::unique_ptr<VyrPropertyList> m_cluster_parameters;
    std::unique_ptr<VyrPropertyList> m_node_parameters;
};

class FlexCardDriver : public FrCardDriver
{
public:
    explicit FlexCardDriver(VyrSignalIf *owner);
    ~FlexCardDriver() override;

    int enumerate(QStringList &names) override;
    int is_loaded() const override { return m_library ? ok : not_loaded; }
    int open(const QString &name) override;
    int close() override;
    int configure_from_chi(const std::string &text) override;
    int set_event_handle(int event) override;
    int monitoring_start(bool coldstart, bool wakeup, bool monitoring) override;
    int monitoring_stop() override;
    int transmit(const FrFrame &frame) override;
    int receive(FrFrame &frame) override;

    bool sends_sync_frame() const override { return m_sends_sync_frame; }

    int last_result() const { return int(m_last_result); }
    // The transmit message buffer of a slot identifier; -1 when none.
    int tx_buffer_of_id(uint32_t id) const { return id <= FrFrame::max_id ? m_tx_buffer_of_id[id] : -1; }

    // Where the library is loaded from: the program directory's libfcBase.so
    // unless a test points elsewhere (an empty path restores that).
    static void set_library_path(const QString &path);
    static QString library_path();
    // The library's test entry point that injects packets; null without library.
    fcTestInjectPackets_t inject_packets() const;

private:
    struct EntryPoints
    {
        fcGetErrorType_t fcGetErrorType = nullptr;
        fcGetErrorCode_t fcGetErrorCode = nullptr;
        fcGetErrorText_t fcGetErrorText = nullptr;
        fcFreeMemory_t fcFreeMemory = nullptr;
        fcbGetEnumFlexCards_t fcbGetEnumFlexCards = nullptr;
        fcbOpen_t fcbOpen = nullptr;
        fcbClose_t fcbClose = nullptr;
        fcbMonitoringStart_t fcbMonitoringStart = nullptr;
        fcbMonitoringStop_t fcbMonitoringStop = nullptr;
        fcbGetCcState_t fcbGetCcState = nullptr;
        fcbSetCcRegister_t fcbSetCcRegister = nullptr;
        fcbGetCcRegister_t fcbGetCcRegister = nullptr;
        fcbConfigureMessageBuffer_t fcbConfigureMessageBuffer = nullptr;
        fcbReconfigureMessageBuffer_t fcbReconfigureMessageBuffer = nullptr;
        fcbGetCcMessageBuffer_t fcbGetCcMessageBuffer = nullptr;
        fcbResetCcMessageBuffer_t fcbResetCcMessageBuffer = nullptr;
        fcbCanDbCcConfiguration_t fcbCanDbCcConfiguration = nullptr;
        fcbChiCcConfiguration_t fcbChiCcConfiguration = nullptr;
        fcbTrigger_t fcbTrigger = nullptr;
        fcbFilter_t fcbFilter = nullptr;
        fcbSetEventHandle_t fcbSetEventHandle = nullptr;
        fcbSetTimer_t fcbSetTimer = nullptr;
        fcbNotificationPacket_t fcbNotificationPacket = nullptr;
        fcbReceive_t fcbReceive = nullptr;
        fcbTransmit_t fcbTransmit = nullptr;
        fcbTransmitSymbol_t fcbTransmitSymbol = nullptr;
    };

    void load_library();
    void release_library();
    // Keeps the code as last_result and reports it with the library's text; 1.
    int report_failure(fcError code);
    void clear_tx_buffers() { m_tx_buffer_of_id.fill(-1); }
    void log_message_buffers();
    // The frame of one packet; false for packets that carry none.
    bool parse_packet(const fcPacket &packet, FrFrame &frame);
    void free_packets();

    void *m_library = nullptr;
    EntryPoints m_fc;
    fcHandle m_card = 0;
    fcError m_last_result = 0;

    fcPacket *m_packets = nullptr;
    fcPacket *m_current = nullptr;
    uint32_t m_us_base = 0;
    uint32_t m_seconds = 0;
    uint32_t m_microseconds = 0;
    uint32_t m_time_stamp_value = 0;
    bool m_time_stamp_seen = false;

    std::array<int32_t, FrFrame::max_id + 1> m_tx_buffer_of_id;
    bool m_sends_sync_frame = false;
};
