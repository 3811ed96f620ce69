/*
 * Keeps, tests and describes the CAN message data of a trigger condition. A frame's bytes go
 * through data_passes, which asks each ByteTest in turn. The configuration functions store the
 * tests as a list whose order is the byte order, so entry 0 belongs to data byte 0.
 */
#include "core/vyr_trigger_cond_can.h"

#include "core/vyr_signal_if.h"
#include "settings/qtb_config.h"

#include <QCoreApplication>

bool VyrTriggerCondDataCan::ByteTest::passes(uint8_t byte) const
{
    // A disabled test passes whatever the byte, so data_passes can simply require all eight.
    if (!enabled)
        return true;
    switch (relation) {
    case Equal:
        return byte == data;
    case NotEqual:
        return byte != data;
    case Greater:
        return byte > data;
    case Less:
        return byte < data;
    case GreaterOrEqual:
        return byte >= data;
    case LessOrEqual:
        return byte <= data;
    // read_config takes the relation number unchecked, so an unknown code can arrive here; it does
    // not block the match.
    default:
        return true;
    }
}

void VyrTriggerCondDataCan::write_config(QtbConfigGroup *group) const
{
    if (!group)
        return;
    group->write_string("can_if", can_if);
    group->write_string("message_id_start", message_id_start);
    group->write_string("message_id_end", message_id_end);
    // The entries carry no byte index: their position in the list is what read_config goes by.
    QtbConfigGroup *list = group->add_group("message_data");
    for (const ByteTest &test : byte_tests) {
        QtbConfigGroup *entry = list->add_group("");
        entry->write_int("data", test.data);
        entry->write_int("mask", test.mask);
        entry->write_int("relation", test.relation);
        entry->write_bool("enabled", test.enabled);
    }
}

void VyrTriggerCondDataCan::read_config(QtbConfigGroup *group)
{
    if (!group)
        return;
    can_if = group->read_string("can_if", QString());
    message_id_start = group->read_string("message_id_start", QString());
    message_id_end = group->read_string("message_id_end", QString());
    QtbConfigGroup *list = group->get_group("message_data");
    int i = 0;
    // A missing list gives no iterations, and entries past the eighth are ignored. A key missing
    // from an existing entry resets that field to its default.
    for (QtbConfigGroup *entry = list ? list->first_group() : nullptr; entry && i < byte_test_count;
         entry = list->next_group(), ++i) {
        ByteTest &test = byte_tests[size_t(i)];
        // The conversion keeps the low eight bits: a stored 300 becomes 44.
        test.data = uint8_t(entry->read_int("data", 0));
        test.mask = uint8_t(entry->read_int("mask", 0));
        test.relation = entry->read_int("relation", 0);
        test.enabled = entry->read_bool("enabled", false);
    }
}

void VyrTriggerCondDataCan::assign(const VyrTriggerCondData &other)
{
    if (other.kind() != kind())
        return;
    // The cast relies on the kind check above, as the constructor gives every object of this class
    // kind_number.
    const auto &can = static_cast<const VyrTriggerCondDataCan &>(other);
    can_if = can.can_if;
    message_id_start = can.message_id_start;
    message_id_end = can.message_id_end;
    byte_tests = can.byte_tests;
}

namespace {
// The display name of the interface with that identifier, or "NONE".
QString interface_display_name(const QString &interface_id)
{
    if (VyrSignalIf *interface = find_signal_if_by_id(interface_id.toLatin1().constData()))
        return QString::fromStdString(interface->name());
    return QCoreApplication::translate("Trigger Description", "NONE");
}
} // namespace

QString VyrTriggerCondDataCan::description() const
{
    QString identifiers = message_id_start;
    if (message_id_end != message_id_start)
        identifiers += QStringLiteral(" ... ") + message_id_end;
    // Both arguments go in with one call, so a "%2" inside an interface name is not taken for a
    // place marker. Identifiers "100" and "1FF" give "100 ... 1FF"; two equal ones give just
    // "100".
    return QCoreApplication::translate("Trigger Description", "CAN Channel='%1', CAN ID=%2")
        .arg(interface_display_name(can_if), identifiers);
}

bool VyrTriggerCondDataCan::data_passes(const uint8_t *data) const
{
    // Reads data[i] even for disabled tests, so the buffer must hold eight bytes whatever the
    // frame's length. The first failing test ends the loop.
    for (int i = 0; i < byte_test_count; ++i)
        if (!byte_tests[size_t(i)].passes(data[i]))
            return false;
    return true;
}
