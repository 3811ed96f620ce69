// The rows of the transport protocol registry, in their fixed order. "ISO"
// is a second name of ISO 15765-2. The rows without a factory name protocols
// that this program does not carry yet: a channel opened with one has no
// protocol.
#include "diag/transport/iso_tp_protocol.h"
#include "diag/transport/transport_protocol_type.h"

namespace {

std::unique_ptr<TransportProtocol> make_iso_tp(const char *, TransportChannel *owner)
{
    return std::make_unique<IsoTpProtocol>(owner);
}

const TransportProtocolType iso_15765("ISO-15765", "ISOTP", "ISO15765-Transport Protocol", 0, make_iso_tp);
const TransportProtocolType iso("ISO", "ISOTP", "ISO15765-Transport Protocol", 0, make_iso_tp);
const TransportProtocolType ivlan("IVLAN", "IVLAN", "GM IVLAN", 0, nullptr);
const TransportProtocolType vwtp_16("VWTP-1.6", "VWTP-1.6", "Volkswagen Transport Protocol V1.6", 0, nullptr);
const TransportProtocolType vwtp_20("VWTP-2.0", "VWTP-2.0", "Volkswagen Transport Protocol V2.0", 0, nullptr);
const TransportProtocolType j1939("J1939", "J1939", "SAE J1939 Transport Protocol", 0, nullptr);

} // namespace
