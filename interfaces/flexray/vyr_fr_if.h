#pragma once
// The interface of one FlexRay bus through a FlexCard ("FlexRay"): the
// controller set-up from a CHI file or from FIBEX cluster and controller
// parameters, the receive loop that decodes frames into database signals,
// fires trigger conditions, runs the script's "on FrMessage" handlers and
// feeds the packet trace and the frame listeners, and the script functions
// frSendMessage, frBusOff and frBusOn.
#include "core/realtime_published.h"
#include "core/vyr_packet.h"
#include "core/vyr_signal_if.h"
#include "interfaces/can/vyr_acceptance_filter.h"
#include "interfaces/flexray/flexcard_driver.h"
#include "interfaces/flexray/fr_frame.h"
#include "interfaces/frame_trigger_table.h"
#include "interfaces/packet_if_support.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class CANdbCluster;
class CANdbMessage;
class DescriptionNode;
class ScriptCompiler;
class VyrTriggerCond;
namespace platform {
class Event;
}

// A cluster or controller of a FIBEX description, named as the settings
// choose it: "top::cluster", "top::ecu::controller".
struct FibexChoice
{
    QString top;
    QString name;
    const DescriptionNode *node;
};
// The elements of kind 4 of each top element of the description, in order.
std::vector<FibexChoice> fibex_clusters(const DescriptionNode *root);
// The controllers of each ECU whose referenced node is of kind 4, in order.
std::vector<FibexChoice> fibex_controllers(const DescriptionNode *root);

class VyrFrIf : public VyrSignalIf
{
public:
    // Keys of the script's message handlers beside the slot identifiers.
    static constexpr uint32_t catch_all_key = 0x7FFF0000;
    // Layout of the script's FrMessage.
    static constexpr int32_t message_id_at = 0;
    static constexpr int32_t message_timestamp_at = 4;
    static constexpr int32_t message_channel_at = 8;
    static constexpr int32_t message_dlc_at = 9;
    static constexpr int32_t message_flags_at = 12;
    static constexpr int32_t message_data_at = 16;
    static constexpr int32_t message_size = message_data_at + FrFrame::max_data;

    VyrFrIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrFrIf() override;

    // The registry factory: a new interface that reads its configuration group (null for a new one).
    static std::unique_ptr<VyrSignalIf> create(QtbConfigGroup *group, QObject *owner,
                                               VyrSignalIfNotification *notification);
    void read_configuration(QtbConfigGroup *group);
    // The card names, through a driver that only enumerates.
    static QStringList enumerate_cards();

    // --- Operations of the interface kinds ----------------------------------
    int basic_definitions() override;
    int check_script_file_modified(QWidget *parent) override;
    bool has_script_file() const override;
    int reload_script() override;
    void rebase_script_file_path(const QString &old_dir, const QString &new_dir) override;
    int read_script_signal(VyrSignalEntry *entry, SignalValue &value) override;
    int write_script_signal(VyrSignalEntry *entry, const SignalValue &value) override;
    SignalRecord *new_signal(const char *name, uint32_t flags) override;
    QString info_text() const override;
    int script_struct_type(const char *name, void *parser_context) override;
    int cyclic() override;
    int prepare_start() override;
    int startup() override;
    int stop() override;
    void write_configuration(QtbConfig &config) override;
    // Runs the settings dialog and takes over what the user accepted; true
    // when anything changed.
    bool configure(QWidget *parent) override;
    int packet_source_count() const override { return 1; }
    VyrPacketSource *packet_source(int index) const override;

    // --- Settings -------------------------------------------------------------
    bool coldstart() const { return m_coldstart; }
    bool wakeup() const { return m_wakeup; }
    bool monitoring() const { return m_monitoring; }
    bool use_chi() const { return m_use_chi; }
    bool use_cluster_fibex() const { return m_use_cluster_fibex; }
    bool use_controller_fibex() const { return m_use_controller_fibex; }
    const QString &channel() const { return m_channel; }
    const QString &chi_file() const { return m_chi_file; }
    const QString &fibex_cluster_name() const { return m_fibex_cluster_name; }
    const QString &fibex_controller_name() const { return m_fibex_controller_name; }
    void set_coldstart(bool on) { m_coldstart = on; }
    void set_wakeup(bool on) { m_wakeup = on; }
    void set_monitoring(bool on) { m_monitoring = on; }
    void set_use_chi(bool on) { m_use_chi = on; }
    void set_use_cluster_fibex(bool on) { m_use_cluster_fibex = on; }
    void set_use_controller_fibex(bool on) { m_use_controller_fibex = on; }
    void set_channel(const QString &name) { m_channel = name; }
    void set_chi_file(const QString &path) { m_chi_file = path; }
    void set_fibex_cluster_name(const QString &name) { m_fibex_cluster_name = name; }
    void set_fibex_controller_name(const QString &name) { m_fibex_controller_name = name; }
    VyrAcceptanceFilter &filter_std() { return m_filter_std; }

    void add_description_file(const QString &name);
    QString description_file(int index) const;
    int description_file_count() const { return int(m_description_files.size()); }
    void clear_description_files();

    FlexCardDriver *driver() const { return m_driver.get(); }
    // The network database of the description files; null when none.
    CANdbCluster *network_database() const { return m_network_database.get(); }
    // Reads the description files and binds the interface's database signals. 0 or -1.
    int load_database();

    // The slot of a database message: its identifier on a FlexRay network
    // (FIBEX); a network of another format (DBC) holds a FlexRay frame under
    // slot * 64 + cycle, as the decoder looks it up.
    static uint32_t slot_of(const CANdbMessage &message);
    // The slot and length of the database message of that name, else
    // the identifier literal. 0, or -1 when the text is neither.
    int find_frame_id(const char *name, FrFrame &record) const;
    // An identifier literal: decimal digits, or hexadecimal with a trailing
    // h; trailing letters of "hHwWsS" are no digits. 0, or -1 without a digit.
    static int parse_fr_id(const char *text, FrFrame &record);

    // Listeners get every frame that no script handler filtered; they may
    // come and go while the thread runs.
    void add_frame_listener(FrFrameListener *listener);
    void remove_frame_listener(FrFrameListener *listener);

    // The script functions: the frame goes out through its transmit buffer
    // (0, or -1); monitoring stops and starts again.
    int send_frame(const FrFrame &frame);
    int bus_off();
    int bus_on();

    // The text the controller is set up with at start.
    std::string setup_text();

private:

    // The road of one frame through this interface.
    void dispatch(FrFrame &frame);
    void build_trigger_table();
    void fire_triggers(const FrFrame &frame);
    void collect_message_handlers();
    // Runs the handler with this_message filled from the frame; true when it set the filter flag.
    bool run_message_handler(int function, const FrFrame &frame);
    void observe_database_signals(bool observe);
    int frame_message_hook(ScriptCompiler &compiler);
    void declare_prelude_types();

    std::vector<QString> m_description_files;
    std::vector<QDateTime> m_description_times;
    VyrAcceptanceFilter m_filter_std{false};
    std::unique_ptr<FlexCardDriver> m_driver;
    int32_t m_this_message_address = -1;

    bool m_coldstart = false;
    bool m_wakeup = false;
    bool m_monitoring = false;
    bool m_use_chi = false;
    bool m_use_cluster_fibex = false;
    bool m_use_controller_fibex = false;
    QString m_channel;
    QString m_chi_file;
    QString m_fibex_cluster_name;
    QString m_fibex_controller_name;

    RealtimePasses m_listener_passes;
    RealtimePublished<std::vector<FrFrameListener *>> m_frame_listeners{m_listener_passes};

    // Built at start.
    FrameTriggerTable m_trigger_table;
    // The script's message handlers, key to function, taken at start.
    std::unordered_map<uint32_t, int> m_message_handlers;

    VyrPacketLayout m_packet_layout;
    std::unique_ptr<VyrPacketSource> m_packet_source;
    VyrPacket m_packet;

    std::unique_ptr<CANdbCluster> m_network_database;
    std::unique_ptr<platform::Event> m_frame_event;
};

// What configure needs of the settings dialog; the interface widgets
// install the factory.
class VyrFrSettingsDialog : public VyrScriptSettingsDialog
{
public:
    virtual void set_caption(const QString &caption) = 0;
    virtual void set_card_name(const QString &name) = 0;
    virtual void set_chi_file(const QString &file) = 0;
    virtual void set_coldstart(bool on) = 0;
    virtual void set_wakeup(bool on) = 0;
    virtual void set_monitoring(bool on) = 0;
    virtual void set_filter(const VyrAcceptanceFilter &filter) = 0;
    virtual void set_use_chi(bool on) = 0;
    virtual void set_use_cluster_fibex(bool on) = 0;
    virtual void set_use_controller_fibex(bool on) = 0;
    virtual void set_properties(const VyrPropertyList *cluster, const VyrPropertyList *controller) = 0;
    virtual void set_fibex_names(const QString &cluster, const QString &controller) = 0;
    virtual void add_description_file(const QString &file) = 0;
    // The FIBEX clusters and controllers of the description to choose from; null for none.
    virtual void fill_fibex_lists(const DescriptionNode *root) = 0;

    virtual QString card_name() const = 0;
    virtual QString chi_file() const = 0;
    virtual bool coldstart() const = 0;
    virtual bool wakeup() const = 0;
    virtual bool monitoring() const = 0;
    // Code, mask and block-all; a field that holds no number leaves its value.
    virtual void get_filter(VyrAcceptanceFilter &filter) const = 0;
    virtual bool use_chi() const = 0;
    virtual bool cluster_fibex_chosen() const = 0;
    virtual bool controller_fibex_chosen() const = 0;
    // The edited values into the lists; sets *changed when one changed.
    virtual void get_cluster_properties(VyrPropertyList *list, bool *changed) = 0;
    virtual void get_controller_properties(VyrPropertyList *list, bool *changed) = 0;
    virtual QString fibex_cluster_name() const = 0;
    virtual QString fibex_controller_name() const = 0;
    virtual QStringList description_files() const = 0;
};
using VyrFrSettingsDialogFactory = std::unique_ptr<VyrFrSettingsDialog> (*)(QWidget *parent);
void set_fr_settings_dialog_factory(VyrFrSettingsDialogFactory factory);
