// The rows of the transport protocol registry, in their fixed order. "ISO"
// is a second name of ISO 15765-2.
#include "diag/transport/iso_tp_protocol.h"
#include "diag/transport/ivlan_protocol.h"
#include "diag/transport/j1939_tp_protocol.h"
#include "diag/transport/transport_protocol_type.h"
#include "diag/transport/vwtp20_protocol.h"

namespace {

// Gives each protocol class a plain function of the factory's type. The name is ignored, so
// "ISO-15765" and "ISO" make the same kind of protocol.
template <typename Protocol> std::unique_ptr<TransportProtocol> make(const char *, TransportChannel *owner)
{
    return std::make_unique<Protocol>(owner);
}

// The objects are never used by name: constructing them registers them. Within one file that
// happens from top to bottom, so a row inserted between others shifts the index of each later one.
const TransportProtocolType iso_15765("ISO-15765", "ISOTP", "ISO15765-Transport Protocol", 0, make<IsoTpProtocol>);
const TransportProtocolType iso("ISO", "ISOTP", "ISO15765-Transport Protocol", 0, make<IsoTpProtocol>);
const TransportProtocolType ivlan("IVLAN", "IVLAN", "GM IVLAN", 0, make<IvlanProtocol>);
const TransportProtocolType vwtp_16("VWTP-1.6", "VWTP-1.6", "Volkswagen Transport Protocol V1.6", 0,
                                    make<Vwtp16Protocol>);
const TransportProtocolType vwtp_20("VWTP-2.0", "VWTP-2.0", "Volkswagen Transport Protocol V2.0", 0,
                                    make<Vwtp20Protocol>);
const TransportProtocolType j1939("J1939", "J1939", "SAE J1939 Transport Protocol", 0, make<J1939TpProtocol>);

} // namespace
