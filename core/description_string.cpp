/*
 * Implements a string handle that shares a counted record between copies and gives a handle its
 * own record before its text changes. A handle without a record is a null string, which stays
 * distinct from "": c_str() answers null for the first and an empty text for the second. The text
 * table below stores such handles by language index and uses slot 0 as the fallback for empty
 * slots.
 */
#include "core/description_string.h"

#include <cstring>

DescriptionString::DescriptionString(const char *text)
{
    if (text)
        m_record = new Record{1, text};
}

DescriptionString::DescriptionString(const DescriptionString &other) : m_record(other.m_record)
{
    if (m_record)
        ++m_record->references;
}

DescriptionString::DescriptionString(DescriptionString &&other) noexcept : m_record(other.m_record)
{
    other.m_record = nullptr;
}

DescriptionString::~DescriptionString()
{
    release();
}

DescriptionString &DescriptionString::operator=(const DescriptionString &other)
{
    if (other.m_record)
        ++other.m_record->references;
    release();
    m_record = other.m_record;
    return *this;
}

DescriptionString &DescriptionString::operator=(DescriptionString &&other) noexcept
{
    // Without this test, moving a handle onto itself would release its text and leave it null.
    if (this != &other) {
        release();
        m_record = other.m_record;
        other.m_record = nullptr;
    }
    return *this;
}

DescriptionString &DescriptionString::operator=(const char *text)
{
    if (!text) {
        release();
    } else if (m_record && m_record->references == 1) {
        m_record->characters.assign(text); // the record is ours alone: reuse it
    } else {
        // The other holders keep a shared record unchanged; this handle leaves it and starts a new
        // one.
        release();
        m_record = new Record{1, text};
    }
    return *this;
}

void DescriptionString::append(const char *text)
{
    // Appending nothing to a null string therefore leaves it null instead of turning it into "".
    if (!text || !*text)
        return;
    if (!m_record) {
        m_record = new Record{1, text};
        return;
    }
    detach();
    m_record->characters.append(text);
}

void DescriptionString::append(const DescriptionString &text)
{
    if (!text.m_record)
        return;
    // Appending a handle to itself: keep the text before this handle changes.
    const std::string copy = text.m_record->characters;
    append(copy.c_str());
}

size_t DescriptionString::length() const
{
    return m_record ? m_record->characters.size() : 0;
}

const char *DescriptionString::c_str() const
{
    return m_record ? m_record->characters.c_str() : nullptr;
}

int DescriptionString::compare(const DescriptionString &other) const
{
    if (m_record == other.m_record)
        return 0;
    return compare(other.c_str());
}

int DescriptionString::compare(const char *text) const
{
    const char *own = c_str();
    // Null sorts before every text: null against "" gives 0 - 1 = -1, and two nulls give 0.
    if (!own || !text)
        return (own ? 1 : 0) - (text ? 1 : 0);
    return std::strcmp(own, text);
}

DescriptionString DescriptionString::operator+(const DescriptionString &other) const
{
    // Shares this handle's record at first; append() detaches the sum before writing, so neither
    // operand changes.
    DescriptionString sum(*this);
    sum.append(other);
    return sum;
}

void DescriptionString::release()
{
    if (m_record && --m_record->references == 0)
        delete m_record;
    m_record = nullptr;
}

void DescriptionString::detach()
{
    if (m_record && m_record->references > 1) {
        // The remaining holders keep the old record alive while it is copied. With three handles
        // its count drops to 2, and the new record starts at 1.
        --m_record->references;
        m_record = new Record{1, m_record->characters};
    }
}

void DescriptionTextTable::set(const DescriptionString &text, int index)
{
    if (index < 0)
        return;
    // "" at index 0 is what a table without slots reads: no slots for it
    // (most nodes of a large file are given an empty long name).
    if (!m_slots && index == 0 && text.c_str() && !*text.c_str())
        return;
    if (!m_slots) {
        // Slot 0 starts as "" and not null, because get() answers it for empty slots.
        m_slots = std::make_unique<std::vector<DescriptionString>>(initial_capacity);
        (*m_slots)[0] = "";
    }
    // Grows past the index asked for, so that the indexes just after it need no further resize.
    if (index >= capacity())
        m_slots->resize(size_t(index) + initial_capacity);
    (*m_slots)[size_t(index)] = text;
}

DescriptionString DescriptionTextTable::get(int index) const
{
    if (index < 0)
        index = 0; // the default language index
    // An index past the slots reads as "" directly, without the fallback to slot 0.
    if (!m_slots || index >= capacity())
        return DescriptionString("");
    const DescriptionString &slot = (*m_slots)[size_t(index)];
    return slot.is_empty() ? (*m_slots)[0] : slot;
}
