#pragma once
// The description in use by the diagnostics interface: the workspace its
// files were read into, the selected layer and the protocol and transport
// chosen from that layer.
class DescriptionLayer;
class DescriptionLogSink;
class DescriptionProtocol;
class DescriptionTransport;
class DescriptionWorkspace;

class DiagWorkingSet
{
public:
    // Protocol, transport and byte-order codes of the description model.
    enum ProtocolType { protocol_ccp = 2, protocol_xcp = 3 };
    enum TransportType { transport_can = 1, transport_udp = 5 };
    enum ByteOrder { big_endian = 1, little_endian = 2 };
    // Layer types the default selection takes (A2L modules, ODX layers).
    static constexpr int selectable_layer_types[] = {4, 8};

    explicit DiagWorkingSet(DescriptionLogSink *sink);
    ~DiagWorkingSet();
    DiagWorkingSet(const DiagWorkingSet &) = delete;
    DiagWorkingSet &operator=(const DiagWorkingSet &) = delete;

    DescriptionWorkspace *workspace() const { return m_workspace; }
    DescriptionLayer *layer() const { return m_layer; }
    DescriptionProtocol *protocol() const { return m_protocol; }
    DescriptionTransport *transport() const { return m_transport; }
    void set_protocol(DescriptionProtocol *protocol, DescriptionTransport *transport)
    {
        m_protocol = protocol;
        m_transport = transport;
    }

    // The first selectable layer, depth-first, that describes a CCP or XCP
    // protocol, on a transport of `transport_type` where one does (0 for
    // any), else the first selectable layer; with its first CCP or XCP
    // protocol. -1 when there is no selectable layer.
    int select_default(int transport_type = 0);
    // The selectable layers the last select_default found.
    int selectable_count() const { return m_selectable_count; }
    // The layer of that name anywhere in the workspace (none when absent).
    void select_layer(const char *name);
    // The layer (or none) and its first CCP or XCP protocol, without transport.
    void select(DescriptionLayer *layer);

private:
    DescriptionWorkspace *m_workspace;
    DescriptionLayer *m_layer = nullptr;
    DescriptionProtocol *m_protocol = nullptr;
    DescriptionTransport *m_transport = nullptr;
    int m_selectable_count = 0;
};
