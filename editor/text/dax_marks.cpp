/*
 * A listed mark unregisters itself when destroyed, so its text must outlive it.
 */
#include "editor/text/dax_marks.h"

#include "editor/text/dax_text.h"

DaxListedMark::DaxListedMark(DaxText &text, int kind, int line) : m_text(text), m_kind(kind), m_line(line) {}

DaxListedMark::~DaxListedMark()
{
    m_text.unregister(this);
}
