// The setup text: a KWP2000 connection on CAN described by hand, and the
// switch of the generated output files.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/vyr_diag_if.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int32_t protocol_kwp = 1;

// "0x" hexadecimal, "0...h" hexadecimal, else decimal; 0 when it does not parse.
int32_t setup_number(const QString &value)
{
    // With the lowered text the parser passes, "0x7e0" and "07e0h" both give 2016, while "7e0h"
    // lacks the leading zero, is tried as decimal and gives 0.
    bool ok = false;
    uint32_t number = 0;
    if (value.startsWith(QLatin1String("0x")))
        number = value.mid(2).toUInt(&ok, 16);
    else if (value.startsWith(QLatin1Char('0')) && value.endsWith(QLatin1Char('h')))
        number = value.chopped(1).toUInt(&ok, 16);
    else
        number = value.toUInt(&ok, 10);
    return ok ? int32_t(number) : 0;
}

} // namespace

void VyrDiagIf::parse_setup_interface(const QString &text)
{
    // Unhooked first, since the working set would otherwise go on pointing to the protocol that
    // the reset below replaces.
    if (m_working_set && m_working_set->protocol() == m_setup_protocol.get())
        m_working_set->set_protocol(nullptr, nullptr);
    m_setup_protocol.reset(new DescriptionProtocol);
    m_setup_protocol->add_ref();
    // Held by the protocol's transport list when it is used, else released.
    auto *transport = new DescriptionTransport;
    transport->set_name("CAN");
    transport->set_data_word(0, DiagWorkingSet::transport_can);
    // Cleared at each parse, so a text without the generator key turns the flag off again.
    m_generator_flag = false;

    bool kwp = false;
    const QStringList entries = text.split(QRegularExpression(QStringLiteral("\n|\r|;")), Qt::SkipEmptyParts);
    for (int i = 0; i < entries.size(); ++i) {
        const QString &entry = entries[i];
        const int equals = entry.indexOf(QLatin1Char('='));
        // Key and value are lowered, so the names compared below must be in lower case; an entry
        // without '=' is a key with an empty value. Blanks are not trimmed.
        const QString key = (equals < 0 ? entry : entry.left(equals)).toLower();
        const QString value = equals < 0 ? QString() : entry.mid(equals + 1).toLower();
        if (key == QLatin1String("canrx_id")) {
            transport->set_data_word(DescriptionTransport::response_id_word, setup_number(value));
        } else if (key == QLatin1String("cantx_id")) {
            transport->set_data_word(DescriptionTransport::command_id_word, setup_number(value));
        } else if (key == QLatin1String("protocol") && value.contains(QLatin1String("kwp2000"))) {
            m_setup_protocol->set_name("KWP");
            m_setup_protocol->set_data_word(0, protocol_kwp);
            kwp = true;
        } else if (key == QLatin1String("generate_script_for_porsche_gateway")) {
            m_generator_flag = true;
        }
        // Every entry is logged, also one whose key matched nothing and changed nothing.
        message(QStringLiteral("pline[%1]=%2, (%3), (%4)").arg(i).arg(entry, key, value).toStdString());
    }
    // Decided after the loop, so the identifiers may stand before or after the protocol entry.
    // Without a KWP2000 entry they are dropped together with the transport.
    if (kwp)
        m_setup_protocol->append_to_list(DescriptionProtocol::transports_word, transport);
    else
        DescriptionNode::release(transport);
}
