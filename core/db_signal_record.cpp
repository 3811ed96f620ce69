/*
 * Answers for scaling and value texts from the bound database signal at each call, so a changed
 * factor or offset shows at once.
 */
#include "core/db_signal_record.h"

#include "core/candb_signal.h"

DbSignalRecord::DbSignalRecord(CANdbSignal *db_signal)
{
    set_db_signal(db_signal);
}

DbSignalRecord::~DbSignalRecord()
{
    set_db_signal(nullptr);
}

// The flag is settled at binding: descriptions added to the database signal later do not show in
// it until the next bind.
void DbSignalRecord::set_db_signal(CANdbSignal *db_signal)
{
    m_db_signal = db_signal;
    if (db_signal && !db_signal->value_table.descriptions.empty())
        add_flags(HasValueDescriptions);
    else
        remove_flags(HasValueDescriptions);
}

double DbSignalRecord::factor() const
{
    return m_db_signal ? m_db_signal->factor : 1.0;
}

double DbSignalRecord::offset() const
{
    return m_db_signal ? m_db_signal->offset : 0.0;
}

DescriptionNode *DbSignalRecord::description_ref() const
{
    return nullptr;
}

const char *DbSignalRecord::value_text(WholeNumber value) const
{
    if (!m_db_signal || !has_flag(DefinedByCompile))
        return nullptr;
    return m_db_signal->value_description(value);
}
