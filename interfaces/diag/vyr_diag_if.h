#pragma once
// The diagnostics interface: no hardware of its own. At measurement start it
// borrows the CAN or UDP interface its channel name identifies, chooses a
// CCP or XCP protocol of its description files for that carrier, and runs
// the protocol's master over it on its own realtime thread.
#include "core/memory_image.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_named_value_list.h"
#include "core/vyr_signal_if.h"
#include "interfaces/diag/diag_adapters.h"
#include "interfaces/diag/diag_sample_decoder.h"
#include "interfaces/diag/diag_working_set.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DescriptionList;
class DescriptionNode;
class VyrCanIf;
class VyrUdpIf;

class VyrDiagIf : public VyrSignalIf
{
public:
    static constexpr int can_frame_length = 8;
    // The bytes of one signal transfer; a larger variable is refused.
    static constexpr uint32_t io_buffer_size = 8192;
    // Signal flags of this interface: a memory-mapped ECU variable, bound to
    // an entity entry with a valid object (the flag that lets windows follow
    // a signal), kept while unbound, made or changed by the last sync_signals.
    static constexpr uint32_t diag_signal_flag = 0x100;
    static constexpr uint32_t bound_flag = SignalRecord::DefinedByCompile;
    static constexpr uint32_t keep_flag = SignalRecord::KeptForWindows;
    static constexpr uint32_t created_flag = SignalRecord::CreatedByScript;
    static constexpr uint32_t changed_flag = SignalRecord::Changed;
    // Memory transfers that may time out in one measurement before it is an error.
    static constexpr int timeout_allowance = 3;
    // Checks, 10 ms apart, for a master that stays busy after a read.
    static constexpr int busy_checks = 101;
    // Bytes of a shadow page that the upload reads at a time: polled reads
    // and other requests of the realtime thread run between the pieces.
    static constexpr uint32_t upload_piece = 256;
    // A running DAQ list that sends nothing for this many cycles of its
    // event, and at least min_daq_silence_ms, makes the thread ask whether
    // the slave still answers.
    static constexpr uint32_t daq_silence_periods = 3;
    static constexpr uint32_t min_daq_silence_ms = 1000;

    struct DescriptionFile
    {
        QString name;
        QDateTime modified; // when it was last read; invalid before
    };

    VyrDiagIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrDiagIf() override;

    // The factory's work: null group for a new interface.
    void read_configuration(QtbConfigGroup *group);

    int start_order() const override { return 10; }
    // Compiles the memory functions' prelude and binds their natives.
    int basic_definitions() override;
    int script_struct_type(const char *, void *) override { return -1; }
    bool uses_own_time_base() const override { return true; }
    bool has_script_file() const override;
    int check_script_file_modified(QWidget *parent) override;
    void rebase_script_file_path(const QString &old_dir, const QString &new_dir) override;
    int reload_script() override;
    int prepare_start() override;
    int startup() override;
    int stop() override;
    int open() override;
    int close() override;
    // Watches the running DAQ lists: when one has been silent for its bound
    // (daq_silence_bound_ms, by the measurement clock), the slave is asked
    // for its status; no answer is a broken communication, handled by the
    // fail action as a failed poll is.
    int cyclic() override;
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;
    // Memory-mapped ECU variables: flag diag_signal_flag; other flags go to the base.
    SignalRecord *new_signal(const char *name, uint32_t flags) override;
    // One upload or download of a bound variable, on the realtime thread.
    int read_script_signal(VyrSignalEntry *entry, SignalValue &value) override;
    int write_script_signal(VyrSignalEntry *entry, const SignalValue &value) override;
    bool has_memory_access() const override { return true; }
    MemoryImage *memory_image() override { return &m_shadow; }

    // The variables of the entity list as signals of the selected layer.
    int sync_signals();
    // Every diagnostic signal loses its entity entry and its binding.
    void detach_signals();
    // The shadow pages of the selected layer's memory segments, zero-filled.
    virtual int rebuild_shadow_pages();
    // Where an object's bytes lie in the ECU: the address in the address
    // space its extension names (0 without one); `known` false without an
    // address. The shadow memory keeps bytes by the same pair.
    struct ObjectAddress
    {
        bool known = false;
        uint32_t address = 0;
        uint8_t extension = 0;
    };
    static ObjectAddress object_address(const DescriptionNode *object);
    // Shadow pages for the polled variables that no page holds, at measurement start.
    void add_variable_pages();
    // The ECU's byte order for the memory functions of scripts: the
    // master's (the slave's, once connected), else the protocol's.
    virtual bool target_is_big_endian() const;
    // Raw memory access of the memory functions: the master result, or
    // CalProtocolHandler::busy when there is no master or it is busy.
    int upload_memory(uint32_t address, uint32_t length, uint8_t *into);
    int download_memory(uint32_t address, uint32_t length, const uint8_t *data);

    // The upload flag. Raised, the realtime thread reads the marked shadow
    // pages anew from the ECU, piece by piece, and lowers the flag when all
    // are read, when a transfer fails (with a warning that names the page)
    // and at the measurement's stop. Raising answers false, the flag staying
    // down, while no measurement runs.
    bool upload_flag() const { return m_upload_flag.load(); }
    bool raise_upload_flag();
    void clear_upload_flag() { m_upload_flag = false; }
    // How much of a marked page the running or last upload read, in percent;
    // -1 for a page without the mark.
    static int upload_progress(const MemoryPage &page);

    // The silence after which a running DAQ list of that event channel is
    // checked: daq_silence_periods cycles of the protocol's event of that
    // channel, at least min_daq_silence_ms (the bound of an event without a
    // cycle, or of a channel no event describes).
    uint32_t daq_silence_bound_ms(uint32_t event_channel) const;

    // Master result to interface result.
    virtual int map_protocol_result(int result) const;
    // Sends one command packet to the ECU through the carrier.
    virtual int send_frame(const uint8_t *data, int length);
    virtual int read_description_files();
    virtual int read_description_file(DiagWorkingSet &working_set, const QString &file_name);
    virtual int read_symbol_file();
    // The setup text: builds the setup protocol and sets the generator flag.
    void parse_setup_interface(const QString &text);

    // Whether an automation client holds the program: then altered files
    // are read again without a question. The program installs it.
    static void set_automation_check(std::function<bool()> check);

    // Settings.
    const QString &symbol_file() const { return m_symbol_file; }
    void set_symbol_file(const QString &path) { m_symbol_file = path; }
    const VyrNamedValueList &symbol_table() const { return m_symbols; }
    bool symbols_loaded() const { return m_symbols_loaded; }
    const QString &channel_name() const { return m_channel_name; }
    void set_channel_name(const QString &name) { m_channel_name = name; }
    const std::vector<DescriptionFile> &description_files() const { return m_description_files; }
    void add_description_file(const QString &name) { m_description_files.push_back({name, QDateTime()}); }
    bool descriptions_loaded() const { return m_descriptions_loaded; }
    // The entity entries (diag_entity.h), with a name index.
    DescriptionList *entity_list() const { return m_entities.get(); }
    // Takes the list in place of the old one, whose entries the signals leave.
    void set_entity_list(std::unique_ptr<DescriptionList> list);
    const QString &options() const { return m_options; }
    void set_options(const QString &text)
    {
        m_options = text;
        parse_setup_interface(text);
    }

    // State.
    DiagWorkingSet *working_set() const { return m_working_set.get(); }
    DescriptionLayer *selected_layer() const { return m_working_set ? m_working_set->layer() : nullptr; }
    DiagLogSink *log_sink() { return &m_log_sink; }
    DescriptionProtocol *setup_protocol() const { return m_setup_protocol.get(); }
    bool generator_flag() const { return m_generator_flag; }
    CalProtocolHandler *master() const { return m_master.get(); }
    VyrCanIf *can_interface() const { return m_can; }
    VyrUdpIf *udp_interface() const { return m_udp; }

protected:
    // The master's commands on this thread keep the medium from one to the
    // next; it goes back to the carrier's receive thread before each wait.
    void before_wait() override;

private:
    struct ReleaseNode
    {
        void operator()(DescriptionNode *node) const;
    };
    void choose_carrier();
    void choose_protocol();
    void create_master();
    // The master's commands read their replies from the CAN carrier themselves.
    void read_replies_on_can();
    void add_frame_handler(VyrSignalIf *carrier, uint32_t id);
    void remove_frame_handlers();
    // The one disconnect of a session, on the realtime thread or after it ended.
    void disconnect_master();
    // Starts watching the DAQ lists the master set up (on open).
    void watch_daq_lists();
    // The DAQ lists of the protocol's list descriptions, and the DAQ signals in them.
    void create_daq_lists();
    void register_daq_signals();
    // The generated files for other tools (diag_output_files.cpp). A file
    // that cannot be written is logged and skipped.
    void write_address_table_and_dbc();
    void write_supplementary_file();
    // Refuses a transfer result of -4 while the time-out allowance lasts.
    int transfer_result(int master_result);
    // One piece of the upload, on the realtime thread; posts the next one.
    void upload_next_piece();
    void end_upload(const NamedMemoryPage &page, int result);
    // The signal's object moves to the address of its symbol link in the
    // symbol table, with a message, when that address differs.
    void update_address_from_symbols(const SignalRecord *signal);
    // Asks whether to read an altered file again: 0 yes, 1 no, 2 cancel.
    static int ask_reload(QWidget *parent, const QString &question, const QStringList &buttons);

    QString m_channel_name;
    QString m_symbol_file;
    QString m_dll_file;
    QString m_dbc_file;
    QString m_atab_file;
    QString m_suppl_file;
    QString m_options;
    std::vector<DescriptionFile> m_description_files;
    bool m_use_seed_key = false;
    bool m_generate_output_files = false;
    std::unique_ptr<DescriptionList> m_entities;

    bool m_descriptions_loaded = false;
    VyrNamedValueList m_symbols;
    QDateTime m_symbol_file_time;
    bool m_symbols_loaded = false;
    DiagLogSink m_log_sink{this};
    std::unique_ptr<DiagWorkingSet> m_working_set;
    std::unique_ptr<DescriptionProtocol, ReleaseNode> m_setup_protocol;
    bool m_generator_flag = false;
    VyrCanIf *m_can = nullptr;
    VyrUdpIf *m_udp = nullptr;
    std::unique_ptr<CalProtocolHandler> m_master;
    std::unique_ptr<CalProtocolHandler::ResponseReader> m_response_reader;
    std::vector<std::unique_ptr<DiagFrameHandler>> m_frame_handlers;
    MemoryImage m_shadow{0, 0xFFFFFFFF};
    std::atomic<int> m_timeout_allowance{0};
    // The running DAQ lists of the session, on the realtime thread. A list
    // is silent from its last packet, or from the session's start or the
    // last answered check when that came later (ms of the measurement clock).
    struct DaqWatch
    {
        const DaqList *list;
        uint64_t since_ms;
        uint32_t bound_ms;
        uint64_t quiet_since_ms() const;
    };
    std::vector<DaqWatch> m_daq_watches;
    std::array<uint8_t, io_buffer_size> m_io_buffer{};
    // The signals whose written value was held to its limits in this
    // measurement, that were refused as read-only or refused a value that is
    // no finite number: each is warned about once per kind.
    std::set<std::string> m_clamp_reported;
    std::set<std::string> m_read_only_reported;
    // Polled reads and DAQ samples become values through it.
    DiagSampleDecoder m_sample_decoder{[this](const std::string &text) { warning(text); }};
    // The symbol file last said to be of no known type.
    QString m_unknown_symbol_file;
    std::set<std::string> m_not_finite_reported;
    std::atomic<bool> m_upload_flag{false};
    VyrDeferredCall m_upload_call{
        [](VyrDeferredCall *call) { static_cast<VyrDiagIf *>(call->context())->upload_next_piece(); }, this};
};
