/*
 * Widens a header's columns to what their titles and contents need and lets the last shown column
 * fill the width of m_fill_to. need_chars collects the demand, fit_later posts one fit() to the
 * event loop, and fit() resizes. m_resizing marks the resizes made here, so that section_resized
 * can take the others for the user's; fit() leaves columns sized by the user alone.
 */
#include "windows/base/header_column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>
#include <QWidget>

#include <algorithm>

HeaderColumnFit::HeaderColumnFit(QHeaderView *header, int char_width)
    : QObject(header), m_header(header), m_char_width(std::max(char_width, 1))
{
    connect(header, &QHeaderView::sectionResized, this, &HeaderColumnFit::section_resized);
    // Sections come and go at the end with the model's columns.
    connect(header, &QHeaderView::sectionCountChanged, this, [this](int, int count) {
        // Remaining columns keep their values; a new one starts with no demand, not user-sized
        // and, by -1, without a kept width.
        m_needed_chars.resize(size_t(count), 0);
        m_user_sized.resize(size_t(count), false);
        m_kept_width.resize(size_t(count), -1);
        forget_title_widths();
    });
    // The titles come from the header's model, which the list sets before it makes its fit.
    if (QAbstractItemModel *model = header->model())
        connect(model, &QAbstractItemModel::headerDataChanged, this, &HeaderColumnFit::forget_title_widths);
    header->installEventFilter(this);
}

bool HeaderColumnFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        forget_title_widths();
    return QObject::eventFilter(watched, event);
}

void HeaderColumnFit::forget_title_widths()
{
    m_title_width.assign(size_t(std::max(m_header->count(), 0)), -1);
}

// Caches the header's size hint, with -1 for not yet measured; section must not be negative.
int HeaderColumnFit::title_width(int section) const
{
    if (size_t(section) >= m_title_width.size())
        m_title_width.resize(size_t(section) + 1, -1);
    int &width = m_title_width[size_t(section)];
    if (width >= 0)
        return width;
    // A hidden section's hint is 0 whatever its title: not kept.
    const int hint = m_header->sectionSizeHint(section);
    if (!m_header->isSectionHidden(section))
        width = hint;
    return hint;
}

void HeaderColumnFit::make_room(int section)
{
    const size_t size = std::max(size_t(section) + 1, size_t(m_header->count()));
    // The three lists grow together here and in the constructor's handler, so the size of one
    // stands for all.
    if (m_needed_chars.size() < size) {
        m_needed_chars.resize(size, 0);
        m_user_sized.resize(size, false);
        m_kept_width.resize(size, -1);
    }
}

void HeaderColumnFit::need_chars(int section, int chars)
{
    if (section < 0)
        return;
    make_room(section);
    m_needed_chars[size_t(section)] = std::max(m_needed_chars[size_t(section)], chars);
}

bool HeaderColumnFit::user_sized(int section) const
{
    return section >= 0 && size_t(section) < m_user_sized.size() && m_user_sized[size_t(section)];
}

int HeaderColumnFit::kept_width(int section) const
{
    const int kept = section >= 0 && size_t(section) < m_kept_width.size() ? m_kept_width[size_t(section)] : -1;
    // The width last set by the user or by resize_section; one given by fit() is returned only
    // when there is none of those.
    return kept >= 0 ? kept : m_header->sectionSize(section);
}

void HeaderColumnFit::fit_section(int section, int width)
{
    // sectionResized is emitted within resizeSection, so the flag must be up during the call. The
    // old value is restored, rather than false, for a call nested in another.
    const bool was_resizing = m_resizing;
    m_resizing = true;
    m_header->resizeSection(section, width);
    m_resizing = was_resizing;
}

void HeaderColumnFit::resize_section(int section, int width)
{
    if (section < 0)
        return;
    make_room(section);
    // The section is not marked as user-sized, so fit() may still widen it: set to 50 and fitted
    // to 80, it keeps 50 here.
    m_kept_width[size_t(section)] = width;
    fit_section(section, width);
}

void HeaderColumnFit::section_resized(int section)
{
    if (m_resizing || section < 0)
        return;
    make_room(section);
    m_user_sized[size_t(section)] = true;
    m_kept_width[size_t(section)] = m_header->sectionSize(section);
    emit resized_by_user(section);
}

int HeaderColumnFit::needed_width(int section) const
{
    const int chars = size_t(section) < m_needed_chars.size() ? m_needed_chars[size_t(section)] : 0;
    // With a title of 60 pixels, 12 characters of 7 pixels give 84.
    return std::max(title_width(section), chars * m_char_width);
}

int HeaderColumnFit::last_shown() const
{
    // A section of width 0 is a column the user switched off.
    int last = -1;
    // Visual order decides, not the logical index, as a moved section can stand last. The result
    // is -1 when nothing is shown.
    for (int section = 0; section < m_header->count(); ++section)
        if (m_header->sectionSize(section) > 0 && !m_header->isSectionHidden(section) &&
            (last < 0 || m_header->visualIndex(section) > m_header->visualIndex(last)))
            last = section;
    return last;
}

int HeaderColumnFit::filled_width(int last) const
{
    // With m_fill_to 400 wide and the section starting at 320 it gets 80, or its needed width if
    // that is more. Callers check m_fill_to for null first.
    return std::max(needed_width(last), m_fill_to->width() - m_header->sectionPosition(last));
}

bool HeaderColumnFit::fit_needed() const
{
    // These conditions must match those in fit(): otherwise a due fit is not posted, or a needless
    // one is.
    for (int section = 0; section < m_header->count(); ++section) {
        const int size = m_header->sectionSize(section);
        if (size > 0 && !m_header->isSectionHidden(section) && !user_sized(section) && needed_width(section) > size)
            return true;
    }
    const int last = m_fill_to ? last_shown() : -1;
    return last >= 0 && !user_sized(last) && filled_width(last) != m_header->sectionSize(last);
}

void HeaderColumnFit::fit_later()
{
    if (m_fit_posted || !fit_needed())
        return;
    m_fit_posted = true;
    QTimer::singleShot(0, this, &HeaderColumnFit::fit);
}

void HeaderColumnFit::fit()
{
    m_fit_posted = false;
    for (int section = 0; section < m_header->count(); ++section) {
        const int size = m_header->sectionSize(section);
        if (size > 0 && !m_header->isSectionHidden(section) && !user_sized(section) && needed_width(section) > size)
            fit_section(section, needed_width(section));
    }
    // Looked up after the loop, because widening earlier columns moves the start of the last one.
    // Unlike the others, this column can also shrink, when m_fill_to has become narrower.
    const int last = m_fill_to ? last_shown() : -1;
    if (last >= 0 && !user_sized(last) && filled_width(last) != m_header->sectionSize(last))
        fit_section(last, filled_width(last));
}
