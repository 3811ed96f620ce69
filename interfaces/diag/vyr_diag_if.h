#pragma once
// The diagnostics interface: no hardware of its own. At measurement start it
// borrows the CAN or UDP interface its channel name identifies, chooses a
// CCP or XCP protocol of its description files for that carrier, and runs
// the protocol's master over it on its own realtime thread.
#include "core/vyr_named_value_list.h"
#include "core/vyr_signal_if.h"
#include "interfaces/diag/diag_adapters.h"
#include "interfaces/diag/diag_working_set.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DescriptionNode;
class VyrCanIf;
class VyrUdpIf;

class VyrDiagIf : public VyrSignalIf
{
public:
    static constexpr int can_frame_length = 8;

    struct DescriptionFile
    {
        QString name;
        QDateTime modified; // when it was last read; invalid before
    };
    // An ECU variable that becomes a signal.
    struct EntityEntry
    {
        QString name;
        int rate = 1000;
        bool has_rate = false;
        QString raster;
    };

    VyrDiagIf(QObject *owner, VyrSignalIfNotification *notification);
    ~VyrDiagIf() override;

    // The factory's work: null group for a new interface.
    void read_configuration(QtbConfigGroup *group);

    int start_order() const override { return 10; }
    int basic_definitions() override { return 0; }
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
    void write_configuration(QtbConfig &config) override;
    bool configure(QWidget *parent) override;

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

private:
    struct ReleaseNode
    {
        void operator()(DescriptionNode *node) const;
    };
    void choose_carrier();
    void choose_protocol();
    void create_master();
    void add_frame_handler(VyrSignalIf *carrier, uint32_t id);
    void remove_frame_handlers();
    // The one disconnect of a session, on the realtime thread or after it ended.
    void disconnect_master();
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
    std::vector<EntityEntry> m_entities;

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
    std::vector<std::unique_ptr<DiagFrameHandler>> m_frame_handlers;
};
