/*
 * Fills a schedule in call order with two kinds of entries: frames, and commands, whose frame
 * pointer is null.
 */
#include "core/lin_schedule_table.h"

LinScheduleTable::LinScheduleTable(const char *table_name)
{
    if (table_name)
        name = table_name;
}

void LinScheduleTable::add_entry(CANdbMessage *frame, double delay)
{
    entries.push_back({frame, delay, {}, {}});
}

void LinScheduleTable::add_command(const std::string &command, std::vector<uint8_t> request, double delay)
{
    entries.push_back({nullptr, delay, command, std::move(request)});
}
