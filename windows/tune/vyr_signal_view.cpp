/*
 * Draws a scrolling list of signals, a row for each, and lets the user type or step new values
 * that wait in their rows until they are committed together. Delivered values are stored in an
 * item under its lock and leave an atomic mark, which refresh() takes to decide what to repaint.
 * Edits run the other way: value_changed() and step_value() work on the cursor item and raise the
 * pending flag, and update_outputs() turns the held edits into write requests. Row rectangles are
 * kept in contents coordinates, so layout() has to run before painting or hit testing, and
 * viewport_rect() takes off the scroll offset.
 */
#include "windows/tune/vyr_signal_view.h"

#include "core/signal_number.h"
#include "core/time_base.h"
#include "core/vyr_signal_if.h"
#include "settings/text_util.h"
#include "windows/base/vyr_data_window.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>


// --- Item -------------------------------------------------------------------------------------

VyrSignalViewItem::VyrSignalViewItem(SignalRecord *signal) : SignalDisplayEntry(signal)
{
    // Gives the current value the signal's own type before anything is delivered, so a numeric row
    // starts out showing zero.
    if (signal && signal->value_type() == SignalValue::Int)
        m_current.set_int(0);
    else if (signal && signal->value_type() == SignalValue::Double)
        m_current.set_double(0.0);
}

bool VyrSignalViewItem::differs(const SignalValue &a, const SignalValue &b)
{
    // Records of different types differ even when the numbers agree: an Int 3 and a Double 3.0
    // count as a change.
    if (a.type != b.type)
        return true;
    if (a.type == SignalValue::Int)
        return a.int_value != b.int_value;
    // Equal doubles still differ when their reserved fields do not match, so a change in that
    // field alone is enough to repaint a row or start an edit.
    if (a.type == SignalValue::Double)
        return !(a.double_value == b.double_value) || a.reserved != b.reserved;
    return false;
}

void VyrSignalViewItem::value_changed(const SignalValue &value)
{
    // The mark is set here and never cleared. If 1, 2 and 2 again arrive before a repaint, the
    // last call finds no difference, but the mark left by the second stays until take_changed().
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moves on with every delivery, even of an equal value, so the previous value is the one
        // delivered before, not the last one that was different.
        m_previous = m_current;
        m_current = value;
        // Stored under the same lock as the value, so that a reader never pairs a new value with
        // the raw flag of an old one.
        m_current_shown_raw = entry() && entry()->value_shown_raw();
        changed = differs(m_previous, m_current);
    }
    if (changed)
        m_changed = true;
}

SignalValue VyrSignalViewItem::current_value() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

SignalValue VyrSignalViewItem::current_value(bool &shown_raw) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    shown_raw = m_current_shown_raw;
    return m_current;
}

SignalValue VyrSignalViewItem::previous_value() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_previous;
}

void VyrSignalViewItem::set_current_value(const SignalValue &value, bool shown_raw)
{
    // Leaves the previous value and the repaint mark as they are; a caller that wants the row
    // redrawn calls mark_changed() itself, as update_outputs() does.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = value;
    m_current_shown_raw = shown_raw;
}

// --- View -------------------------------------------------------------------------------------

namespace {

// A yellow triangle with a black border and an exclamation mark.
QPixmap warning_icon()
{
    QPixmap pixmap(16, 16);
    // A new pixmap starts with undefined pixels, so it has to be cleared or the corners around the
    // triangle would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::yellow);
    painter.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 15), QPointF(1, 15)}));
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(8, 6), QPointF(8, 10.5));
    painter.drawPoint(QPointF(8, 13));
    return pixmap;
}

int int_of(const SignalValue &value)
{
    // An Int signal can carry a Double record when its whole number does not fit an int, so the
    // type of the record decides which field is read, not the type of the signal.
    return value.type == SignalValue::Double ? clamp_to_int32(value.double_value) : value.int_value;
}

// A Double signal's value as a Double record: a whole number exactly.
SignalValue double_record(const SignalValue &value)
{
    // Any record that is not an Int is copied whole rather than through its double_value, so that
    // the reserved field goes along with it.
    SignalValue record;
    if (value.type == SignalValue::Int)
        record.set_double(value.int_value);
    else
        record = value;
    return record;
}

// The text of an edited value: an Int record in the window's way (hexadecimal
// and binary as the 32-bit pattern), any other (an int signal's whole number
// past the int among them) as the signal's number text.
std::string edit_text(const SignalRecord &signal, const SignalValue &value, int base)
{
    return value.type == SignalValue::Int ? format_int_text(value.int_value, base) : signal.number_text(value, base);
}

// An item that is not edited edits from its current value, raw where the
// interface shows it raw.
void edit_current_value(VyrSignalViewItem &item)
{
    // Does not set the editing flag. Until a typed or stepped value does, each call of
    // update_edit_field() or step_value() that reaches this loads the latest delivered value
    // again.
    bool shown_raw = false;
    const SignalValue current = item.current_value(shown_raw);
    if (item.signal()->value_type() == SignalValue::Int)
        item.edit_value.set_int(int_of(current));
    else if (item.signal()->value_type() == SignalValue::Double)
        item.edit_value = double_record(current);
    item.edit_raw = shown_raw;
}

SignalValue stamped(SignalValue value)
{
    // The argument is a copy, so the time goes into the record that is sent and the item's
    // edit_value stays unstamped.
    const TimeValue now = get_current_time();
    value.seconds = now.seconds;
    value.microseconds = now.microseconds;
    return value;
}

} // namespace

VyrSignalView::VyrSignalView(QWidget *parent, const char *name)
    : QAbstractScrollArea(parent),
      m_display_list(new VyrSignalViewDisplayList(qobject_cast<VyrDataWindow *>(parent))),
      m_warning_icon(warning_icon())
{
    // The name is optional; a null one leaves the object name empty.
    if (name)
        setObjectName(QString::fromLatin1(name));
    // The list is built with the data window, which is null if the parent is of another class, but
    // it becomes a child object of the view.
    m_display_list->setParent(this);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    const QFontMetrics metrics(viewport()->font());
    // With an ascent of 12 and a descent of 3 this gives 3 + 15 + 4 = 22 pixels. paint_item()
    // places its baseline by this height, so the two have to change together.
    m_row_height = metrics.descent() + metrics.height() + 4;
    viewport()->setFocusPolicy(Qt::ClickFocus);
    setFocusPolicy(Qt::ClickFocus);
    // There is no sideways scrolling; paint_item() shortens a name that does not fit instead.
    horizontalScrollBar()->setRange(0, 0);
    // Leaves the vertical scroll bar alone; its range is set by the layout in resizeEvent(), when
    // the viewport has its size.
    layout(false);
    connect(m_display_list, &VyrSignalDisplayList::signal_list_changed, this, &VyrSignalView::signal_list_changed);
    connect(m_display_list, &VyrSignalDisplayList::cursor_changed, this, &VyrSignalView::cursor_changed);
}

VyrSignalView::~VyrSignalView()
{
    // The QPointer becomes null when a menu is deleted elsewhere, as mousePressEvent() does after
    // showing it, so this deletes a menu only if one is still there.
    delete m_popup_menu;
    // The items leave their signals before the view's widgets go.
    delete m_display_list;
}

VyrSignalViewItem *VyrSignalView::cursor_item() const
{
    // The cast relies on the entries being made by VyrSignalViewDisplayList::create_entry(), which
    // returns a VyrSignalViewItem. An entry of another class in the list would break it here and
    // in the loops below.
    return static_cast<VyrSignalViewItem *>(m_display_list->cursor());
}

VyrSignalViewItem *VyrSignalView::item(int index) const
{
    const auto &entries = m_display_list->entries();
    return index >= 0 && index < int(entries.size()) ? static_cast<VyrSignalViewItem *>(entries[size_t(index)])
                                                     : nullptr;
}

void VyrSignalView::layout(bool resize)
{
    // With a row height of 20, three rows start at 1, 21 and 41 and y ends at 61. A viewport 50
    // high then gets the scroll range 0 to 11, and one 100 high gets 0 to 0.
    int y = 1;
    const int width = viewport()->width();
    for (SignalDisplayEntry *entry : m_display_list->entries()) {
        static_cast<VyrSignalViewItem *>(entry)->rect = QRect(0, y, width, m_row_height);
        y += m_row_height;
    }
    if (resize) {
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(m_row_height);
        verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
    }
    m_laid_out = true;
}

void VyrSignalView::refresh(bool all)
{
    // The rectangles may be stale after the signal list changed, and repaint_item() would then
    // update the wrong areas.
    if (!m_laid_out)
        layout(true);
    for (SignalDisplayEntry *entry : m_display_list->entries()) {
        auto *item = static_cast<VyrSignalViewItem *>(entry);
        // The mark is taken before all is looked at. The other way round, a full refresh would
        // leave the marks set and the next partial one would repaint those rows again.
        if (item->take_changed() || all)
            repaint_item(item);
    }
}

VyrSignalViewItem *VyrSignalView::item_at(int, int y) const
{
    // Takes a y in contents coordinates, so callers add the scroll offset first. The x does not
    // matter because rows span the full width.
    for (SignalDisplayEntry *entry : m_display_list->entries()) {
        auto *item = static_cast<VyrSignalViewItem *>(entry);
        if (y >= item->rect.top() && y <= item->rect.top() + item->rect.height())
            return item;
    }
    return nullptr;
}

void VyrSignalView::set_pending(bool pending)
{
    // The signal goes out even if the flag keeps its value, so a second edit before the commit is
    // announced as well.
    m_pending = pending;
    emit values_changed();
}

QRect VyrSignalView::viewport_rect(const QRect &contents_rect) const
{
    return contents_rect.translated(0, -verticalScrollBar()->value());
}

void VyrSignalView::repaint_item(const VyrSignalViewItem *item)
{
    viewport()->update(viewport_rect(item->rect));
}

// --- Drawing ----------------------------------------------------------------------------------

QString VyrSignalView::value_text(const VyrSignalViewItem &item)
{
    SignalRecord *signal = item.signal();
    if (!signal)
        return QString();
    // A refused text wins over any value. After it, a row being edited shows its edit value, and
    // deliveries that arrive meanwhile are stored but stay hidden until the edit ends.
    if (item.editing && !item.refusal.empty())
        return QString::fromStdString(item.refused_text);
    SignalValue shown;
    if (item.editing && (signal->value_type() == SignalValue::Int || signal->value_type() == SignalValue::Double))
        shown = item.edit_value;
    else if (signal->value_type() == SignalValue::Int)
        shown.set_int(int_of(item.current_value()));
    else if (signal->value_type() == SignalValue::Double)
        shown = double_record(item.current_value());
    else
        return QStringLiteral("???");
    // A value description takes the place of the number in the row, whatever the display base; the
    // edit field gets the number instead.
    if (const char *description = signal->value_text_of(shown))
        return QString::fromUtf8(description);
    return QString::fromStdString(edit_text(*signal, shown, item.base));
}

void VyrSignalView::paint_item(QPainter &painter, const VyrSignalViewItem &item)
{
    const QRect r = viewport_rect(item.rect);
    painter.fillRect(r, palette().color(QPalette::Base));
    if (SignalRecord *signal = item.signal()) {
        const QFontMetrics metrics(painter.font());
        const QString value = value_text(item);
        const int value_width = metrics.horizontalAdvance(value);
        const int indent = item.signal_flag() ? 0 : m_warning_icon.width();
        // The cut to 100 characters bounds the loop below, which measures the name again after
        // each character it drops. In a row 200 wide with a value 40 wide and no icon, the name
        // may take 150 pixels.
        QString name = QString::fromUtf8(signal->name() ? signal->name() : "").left(100);
        while (!name.isEmpty() && metrics.horizontalAdvance(name) > r.width() - indent - value_width - 10)
            name.chop(1);
        QColor text_color = palette().color(QPalette::WindowText);
        if (item.selected()) {
            painter.fillRect(r.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
            text_color = palette().color(QPalette::HighlightedText);
        }
        // In a row 22 high with a descent of 3 the baseline lies 17 pixels below the top, which
        // leaves 2 pixels under the descenders.
        const int baseline = r.y() + r.height() - metrics.descent() - 2;
        painter.setPen(text_color);
        painter.drawText(r.x() + indent + 2, baseline, name);
        if (item.signal_flag()) {
            // An edited value is red even in a selected row, so a waiting edit stays visible
            // against the highlight.
            painter.setPen(item.editing ? QColor(Qt::red) : text_color);
            painter.drawText(r.x() + r.width() - value_width - 2, baseline, value);
        } else {
            painter.drawPixmap(r.x() + 2, r.y() + (r.height() - m_warning_icon.height()) / 2, m_warning_icon);
        }
    }
    // Drawn last so that the highlight does not cover it, and also for an item that has no signal.
    if (item.cursor_mark()) {
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A one pixel outline reaches one pixel past the rectangle's width and height, so the
        // rectangle is reduced to keep the frame inside the row.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void VyrSignalView::paintEvent(QPaintEvent *event)
{
    if (!m_laid_out)
        layout(true);
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    for (SignalDisplayEntry *entry : m_display_list->entries()) {
        const auto &item = *static_cast<VyrSignalViewItem *>(entry);
        if (viewport_rect(item.rect).intersects(exposed))
            paint_item(painter, item);
    }
}

void VyrSignalView::resizeEvent(QResizeEvent *event)
{
    // The rectangles hold the viewport's width, so a new size needs a new layout as well as a new
    // scroll range.
    QAbstractScrollArea::resizeEvent(event);
    layout(true);
}

// --- Editing ----------------------------------------------------------------------------------

void VyrSignalView::update_edit_field()
{
    VyrSignalViewItem *item = cursor_item();
    SignalRecord *signal = item ? item->signal() : nullptr;
    if (!signal) {
        emit edit_value(QString());
        emit edit_allowed(false);
        return;
    }
    if (signal->direction() == SignalRecord::Input) {
        emit edit_allowed(false);
        return;
    }
    emit edit_allowed(true);
    const bool numeric = signal->value_type() == SignalValue::Int || signal->value_type() == SignalValue::Double;
    // An edit in progress keeps its value when the cursor leaves the row and comes back; otherwise
    // the field starts from the value last delivered.
    if (!item->editing)
        edit_current_value(*item);
    emit edit_value(numeric ? QString::fromStdString(edit_text(*signal, item->edit_value, item->base)) : QString());
}

void VyrSignalView::value_changed(const QString &text)
{
    VyrSignalViewItem *item = cursor_item();
    if (!item || !item->signal())
        return;
    SignalRecord *signal = item->signal();
    const std::string typed = text.toStdString();
    const std::string name = signal->name() ? signal->name() : "";
    // The text stays as typed, whatever it is: what is no value of the
    // signal yet is refused when it is committed, with the word why.
    SignalValue value;
    bool exact = true;
    std::string refusal, warning;
    SignalNumber number;
    WholeNumberText pattern;
    // The conditions do the work as they are tested: each one fills the pattern, number or value
    // that the later branches use, so their order matters. Decimal texts and patterns above 32
    // bits fall through to SignalNumber.
    if (signal->value_type() == SignalValue::Int && parse_whole_number_text(typed.c_str(), pattern) &&
        pattern.base != 10 && pattern.magnitude <= UINT32_MAX) {
        // A hexadecimal or binary text of up to 32 bits is the bit pattern
        // that the window shows for the value (ffffffffH is -1).
        const uint32_t bits = uint32_t(pattern.magnitude);
        // A minus sign negates the pattern in unsigned arithmetic, which wraps: magnitude 1
        // becomes 0u - 1 = ffffffff, stored as -1.
        value.set_int(int32_t(pattern.negative ? 0u - bits : bits));
    } else if (!SignalNumber::read(typed, number)) {
        refusal = "\"" + typed + "\" is not a number: signal '" + name + "' keeps its value";
    } else if (!signal->value_of_number(number, value, exact)) {
        refusal = "Value " + number.text() + " of signal '" + name + "' is not " +
            (number.is_whole() ? "a value it takes" : "a whole number") + ": not written";
    } else if (!exact) {
        warning = "Value " + number.text() + " of signal '" + name + "' cannot be held exactly: written as " +
            signal->number_text(value, 10);
    }
    // Said when the value is committed.
    item->refusal = refusal;
    item->refused_text = refusal.empty() ? std::string() : typed;
    item->typed_warning = warning;
    // Marked even when no new value results, because the refused text may have changed or just
    // been withdrawn, and refresh(false) would skip the row.
    item->mark_changed();
    // A typed value is a value, even where the one before was raw.
    if (!refusal.empty() || item->edit_raw || VyrSignalViewItem::differs(value, item->edit_value)) {
        // A refused text leaves edit_value as it was, so a later step starts from the last value
        // accepted. The row still counts as edited, so that the commit can report the refusal.
        if (refusal.empty()) {
            item->edit_value = value;
            item->edit_raw = false;
        }
        item->editing = true;
        set_pending(true);
    }
    refresh(false);
}

void VyrSignalView::step_value(int step)
{
    VyrSignalViewItem *item = cursor_item();
    if (!item || !item->signal())
        return;
    const int type = item->signal()->value_type();
    if (type == SignalValue::Int || type == SignalValue::Double) {
        // An int signal's value stops at the ends of its range.
        // So does a value of whole numbers at its type's; it stays exact,
        // as a decimal value does (one step is one whole unit).
        if (!item->editing)
            edit_current_value(*item);
        // The first branch that can hold the value exactly wins. An int at 2147483647 stays there
        // on a step up. With two decimal places, 1.25 is held as 125, and a step adds 100 to give
        // 225, or 2.25. Plain double addition is the last resort.
        WholeNumber whole, lowest, highest;
        const int places = item->signal()->decimal_places();
        // A step from a raw value steps the raw value, whose range is the
        // interface's to hold.
        if (item->edit_raw && item->edit_value.whole_number(whole))
            item->edit_value.set_whole_number(whole + step);
        else if (type == SignalValue::Int && item->edit_value.whole_number(whole))
            item->edit_value.set_int(int32_t(std::clamp<WholeNumber>(whole + step, INT32_MIN, INT32_MAX)));
        else if (item->signal()->whole_range(lowest, highest) && item->edit_value.whole_number(whole))
            item->edit_value.set_whole_number(std::clamp(whole + step, lowest, highest));
        else if (places >= 0 && item->edit_value.decimal(places, whole))
            item->edit_value.set_decimal(whole + step * power_of_ten(places), places);
        else
            item->edit_value.set_double(item->edit_value.double_value + step);
        item->typed_warning.clear();
        // Without this the row would go on showing the refused text, and update_outputs() would
        // drop the stepped value along with it.
        item->refusal.clear();
        // Has to be set before update_edit_field() runs, which would otherwise load the delivered
        // value over the stepped one.
        item->editing = true;
        item->mark_changed();
        set_pending(true);
    }
    update_edit_field();
    refresh(false);
}

void VyrSignalView::value_inc()
{
    step_value(1);
}

void VyrSignalView::value_dec()
{
    step_value(-1);
}

void VyrSignalView::update_inputs()
{
    // Fetches nothing: deliveries are already in the items, and this repaints the rows they
    // marked.
    refresh(false);
}

void VyrSignalView::update_outputs()
{
    // Goes through the whole list, not just the cursor row, since edits may be waiting in several
    // rows.
    for (SignalDisplayEntry *entry : m_display_list->entries()) {
        auto *item = static_cast<VyrSignalViewItem *>(entry);
        SignalRecord *signal = item->signal();
        if (!signal || !item->editing ||
            (signal->direction() != SignalRecord::Output && signal->direction() != SignalRecord::InputOutput))
            continue;
        // Ends the edit without a write request; the row falls back to the current value.
        if (!item->refusal.empty()) {
            if (signal->owner())
                signal->owner()->warning(item->refusal);
            item->refusal.clear();
            item->typed_warning.clear();
            item->editing = false;
            item->mark_changed();
            continue;
        }
        // An int signal's whole number past the int goes as the Double
        // record that carries it: the interface holds it and says so.
        const SignalValue value = stamped(signal->value_type() == SignalValue::Int ? item->edit_value
                                                                                   : double_record(item->edit_value));
        if (!item->typed_warning.empty() && signal->owner())
            signal->owner()->warning(item->typed_warning);
        item->typed_warning.clear();
        // Shown before the request goes: a value the interface sends
        // otherwise (clamped to the signal's range) comes back after it.
        item->set_current_value(value, item->edit_raw);
        // A signal the interface does not take for writing drops the request.
        if (VyrSignalIf *signal_if = signal->owner()) {
            // A raw value and a physical value go out as different requests, so the flag must
            // still be as the edit left it.
            if (item->edit_raw)
                signal_if->post_raw_write_request(signal, value);
            else
                signal_if->post_write_request(signal, value);
        }
        // Cleared only now because both the shown value and the choice of request above read it.
        item->edit_raw = false;
        item->editing = false;
        item->mark_changed();
    }
    refresh(false);
    // Comes after the loop, so values_changed is emitted once per commit, when no row is left
    // waiting.
    set_pending(false);
}

void VyrSignalView::register_signal_notifiers()
{
    for (SignalDisplayEntry *entry : m_display_list->entries())
        if (SignalRecord *signal = entry->signal(); signal && signal->owner())
            signal->owner()->add_signal_listener(entry, signal);
}

void VyrSignalView::signal_list_changed()
{
    // Makes refresh() lay the rows out again and set the scroll range for the new number of
    // entries. The edit field follows last because the cursor may now stand on another item or on
    // none.
    m_laid_out = false;
    refresh(true);
    update_edit_field();
}

void VyrSignalView::cursor_changed()
{
    if (VyrSignalViewItem *item = cursor_item())
        viewport()->update(viewport_rect(item->rect.adjusted(-3, -3, 4, 4)));
    update_edit_field();
}

// --- Keys, mouse and menu ---------------------------------------------------------------------

void VyrSignalView::make_cursor_visible()
{
    VyrSignalViewItem *item = cursor_item();
    if (!item)
        return;
    // Scrolls no further than needed. With rows 20 high, a viewport of 100 and the bar at 0, a row
    // at 121 moves the bar to 121 + 20 - 100 = 41, which puts it at the bottom edge.
    QScrollBar *bar = verticalScrollBar();
    if (item->rect.top() < bar->value())
        bar->setValue(item->rect.top());
    else if (item->rect.top() > bar->value() + viewport()->height() - m_row_height)
        bar->setValue(item->rect.top() + m_row_height - viewport()->height());
}

void VyrSignalView::keyPressEvent(QKeyEvent *event)
{
    const auto &entries = m_display_list->entries();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (entries.empty())
            return;
        const auto at = std::find(entries.begin(), entries.end(), m_display_list->cursor());
        SignalDisplayEntry *next = nullptr;
        // Without a cursor in the list, Up enters it from the end and Down from the start. At
        // either end next stays null and the cursor does not move.
        if (at == entries.end())
            next = event->key() == Qt::Key_Up ? entries.back() : entries.front();
        else if (event->key() == Qt::Key_Up && at != entries.begin())
            next = *(at - 1);
        else if (event->key() == Qt::Key_Down && at + 1 != entries.end())
            next = *(at + 1);
        if (next) {
            m_display_list->set_cursor(next);
            make_cursor_visible();
        }
        return;
    }
    case Qt::Key_Space:
        if (VyrSignalViewItem *item = cursor_item(); item && item->signal()) {
            item->set_selected(!item->selected());
            repaint_item(item);
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void VyrSignalView::mousePressEvent(QMouseEvent *event)
{
    // item_at() expects contents coordinates: with the view scrolled by 40, a click at y 10 means
    // 50.
    const QPoint point = event->pos() + QPoint(0, verticalScrollBar()->value());
    VyrSignalViewItem *hit = item_at(point.x(), point.y());
    if (event->button() == Qt::LeftButton) {
        if (!(event->modifiers() & Qt::ControlModifier)) {
            if (hit)
                m_display_list->set_cursor(hit);
            // Clearing comes before the toggle below, so a plain click leaves just the row it hit
            // selected, while a Ctrl click toggles that row and keeps the others. A plain click
            // below the rows clears the selection and leaves the cursor.
            for (SignalDisplayEntry *entry : m_display_list->entries()) {
                entry->set_selected(false);
                repaint_item(static_cast<VyrSignalViewItem *>(entry));
            }
        } else if (hit) {
            m_display_list->set_cursor(hit);
        }
        if (hit && hit->signal()) {
            hit->set_selected(!hit->selected());
            repaint_item(hit);
        }
    } else if (event->button() == Qt::RightButton) {
        delete m_popup_menu;
        QMenu *menu = make_popup_menu();
        m_popup_menu = menu;
        // The cursor moves before the menu opens, so a display format chosen with nothing selected
        // applies to the row under the mouse.
        if (hit)
            m_display_list->set_cursor(hit);
        menu->exec(event->globalPos());
        delete menu;
    }
}

QMenu *VyrSignalView::make_popup_menu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("signal_view_menu"));
    // Without an owner the view counts as not running, so the entries that depend on it stay
    // enabled.
    const bool running = m_owner && m_owner->running();
    const auto add = [this](QMenu *to, const QString &text, int id, bool enabled = true) {
        QAction *action = to->addAction(text);
        action->setData(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, id] { on_popup_menu_command(id); });
    };
    add(menu, tr("Properties"), Properties, !running);
    // These entries call the data window directly and bypass on_popup_menu_command(); without an
    // owner neither is added.
    if (m_owner && m_owner->detached())
        menu->addAction(tr("Attach to Workspace"), m_owner, &VyrDataWindow::attach_to_workspace);
    else if (m_owner)
        menu->addAction(tr("Detach from Workspace"), m_owner, &VyrDataWindow::detach_from_workspace);
    add(menu, tr("Insert Signals"), InsertSignals, !running);
    add(menu, tr("Delete Signals"), DeleteSignals, !running);
    QMenu *format = menu->addMenu(tr("Display Format"));
    add(format, tr("Dec"), ShowDecimal);
    add(format, tr("Hex"), ShowHexadecimal);
    add(format, tr("Bin"), ShowBinary);
    return menu;
}

void VyrSignalView::on_popup_menu_command(int id)
{
    switch (id) {
    case InsertSignals:
        emit open_signal_dialog();
        break;
    case DeleteSignals:
        m_display_list->delete_selected();
        break;
    case Properties:
        emit open_properties_dialog();
        break;
    case ShowDecimal:
    case ShowHexadecimal:
    case ShowBinary: {
        const int base = id == ShowDecimal ? 10 : id == ShowHexadecimal ? 16 : 2;
        bool any_selected = false;
        for (SignalDisplayEntry *entry : m_display_list->entries())
            if (entry->selected()) {
                static_cast<VyrSignalViewItem *>(entry)->base = base;
                any_selected = true;
            }
        // Selected rows take precedence; the cursor row gets the new base only when none is
        // selected.
        if (!any_selected)
            if (VyrSignalViewItem *item = cursor_item())
                item->base = base;
        // Setting the base leaves no repaint mark, so a partial refresh would miss these rows.
        refresh(true);
        break;
    }
    default:
        break;
    }
}
