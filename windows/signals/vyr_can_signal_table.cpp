/*
 * Shows the signals of one frame as table rows with name, raw value, physical value, unit and
 * range, and in an editable table writes typed values and slider moves back into that frame. A
 * frame or database change looks up the message, rebuilds the rows if its present signals differ,
 * then refreshes the cells from the frame's bytes. Typed cells and sliders meet in one write step
 * that encodes the value, refreshes the table and then reports the changed frame. Frame, message
 * and signals are held by pointer, so they must outlive their use here. A refresh writes the same
 * cells and sliders the user edits, so their signals are blocked meanwhile, or it would count as
 * an edit.
 */
#include "windows/signals/vyr_can_signal_table.h"

#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "settings/qtb_config.h"
#include "settings/text_util.h"
#include "core/frames/vyr_can_message.h"

#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int bar_role = Qt::UserRole + 1;
// Fixed resolution for signals that cannot slide over raw values. The step count scales both ways,
// from value to position in update_table_from_data and back in set_signal_raw_value.
constexpr int slider_steps = 1000000;

bool is_floating(const CANdbSignal &signal)
{
    return signal.value_type == CANdbRawFloat || signal.value_type == CANdbRawDouble;
}

// A physical value that no range of a signal coded piecewise holds becomes
// the nearest range bound, which the table then shows.
double physical_to_raw(const CANdbSignal &signal, double physical)
{
    bool in_a_range = true;
    return signal.raw_value(physical, in_a_range);
}

// A slider of an editable table moves over the raw values where they fit
// its int range; a floating signal, or an integer one whose raw values do
// not fit, moves in slider_steps steps over the physical range.
bool slides_over_raw(const CANdbSignal &signal, double &raw_minimum, double &raw_maximum)
{
    // The two outputs stay untouched here, so callers use them after a true result alone.
    if (is_floating(signal))
        return false;
    double minimum = 0.0;
    double maximum = 0.0;
    VyrCanSignalTable::physical_range(signal, minimum, maximum);
    raw_minimum = physical_to_raw(signal, minimum);
    raw_maximum = physical_to_raw(signal, maximum);
    const double lowest = std::numeric_limits<int>::min();
    const double highest = std::numeric_limits<int>::max();
    // A 16-bit unsigned signal without limits of its own, factor 1 and offset 0, spans 0 to 65535
    // and slides over raw values; a 32-bit one reaches 4294967295, above the int maximum of
    // 2147483647, and moves in steps.
    return std::min(raw_minimum, raw_maximum) >= lowest && std::max(raw_minimum, raw_maximum) <= highest;
}

// A slider position of a value, held to the slider's int range.
int slider_position(double value)
{
    // The clamp comes before the conversion because converting a double outside the int range is
    // undefined in C++.
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Paints the range bars: a red bar from the left for the value's place in the range.
class RangeBarDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast relies on the delegate being created with the table as its parent, as the
        // VyrCanSignalTable constructor does.
        auto *table = static_cast<QTableWidget *>(parent());
        auto *bar = dynamic_cast<SignalRangeBar *>(table->item(index.row(), index.column()));
        // In an editable table the range cell holds a slider widget and no bar item, so the
        // default painting applies there.
        if (!bar) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect r = option.rect;
        const QBrush brush = option.palette.brush(option.state & QStyle::State_Selected ? QPalette::Highlight
                                                                                         : QPalette::Base);
        const int width = bar->bar_width(r.width());
        // Four rectangles tile the whole cell: a strip of 4 pixels above and below, and between
        // them the red part and the remainder. In a cell 20 pixels high the bar is 12 high.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 4), brush);
        painter->fillRect(QRect(r.left(), r.top() + r.height() - 4, r.width(), 4), brush);
        painter->fillRect(QRect(r.left(), r.top() + 4, width, r.height() - 8), Qt::red);
        painter->fillRect(QRect(r.left() + width, r.top() + 4, r.width() - width, r.height() - 8), brush);
    }
};

} // namespace

// --- SignalTable -----------------------------------------------------------------------------

SignalTable::SignalTable(QWidget *parent, const char *name, int protected_column)
    : QTableWidget(parent), m_protected_column(protected_column)
{
    setObjectName(QString::fromLatin1(name));
}

// Commits and closes an open cell editor. The commit reaches value_changed through cellChanged, so
// the frame may already have new bytes when this returns.
void SignalTable::end_edit()
{
    if (QWidget *editor = indexWidget(currentIndex()))
        commitData(editor);
    if (state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentItem());
    setCurrentIndex(currentIndex());
}

bool SignalTable::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A cell without an item is editable by default in a QTableWidget, so clearing item flags
    // would not be enough to keep editors out of the slider column.
    if (index.column() == m_protected_column)
        return false;
    return QTableWidget::edit(index, trigger, event);
}

// --- TableSlider -----------------------------------------------------------------------------

TableSlider::TableSlider(QWidget *parent, CANdbSignal *signal, double minimum, double maximum)
    : QSlider(Qt::Horizontal, parent), m_signal(signal)
{
    setObjectName(QStringLiteral("table_slider"));
    // The caller passes bounds that fit an int: either slides_over_raw has checked them or they
    // are 0 and slider_steps.
    setRange(int(minimum), int(maximum));
    connect(this, &QSlider::valueChanged, this, &TableSlider::value_changed);
}

void TableSlider::value_changed(int value)
{
    // The signal pointer identifies the source instead of a row number, which would go stale once
    // the rows are sorted.
    emit signal_changed(m_signal, value);
}

// --- Items -----------------------------------------------------------------------------------

SignalNameItem::SignalNameItem(CANdbSignal *signal, CANdbMessage *message)
    : QTableWidgetItem(QString::fromStdString(signal->name)), m_signal(signal), m_message(message)
{
    setFlags(flags() & ~Qt::ItemIsEditable);
    setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

SignalValueItem::SignalValueItem()
{
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void SignalValueItem::set_value(double value)
{
    m_kind = Floating;
    // Six significant digits: 1234567 is shown as 1.23457e+06. The frame keeps its exact bits; the
    // rounding is in the text alone.
    setText(QString::number(value, 'g', 6));
}

void SignalValueItem::set_raw(const CANdbRawValue &raw)
{
    if (!raw.integer) {
        set_value(raw.number);
        return;
    }
    m_kind = Integer;
    // Integers are printed from the 64 bits, since a double is exact only up to 2^53. With all 64
    // bits set the text is -1 when signed and 18446744073709551615 when unsigned.
    setText(raw.is_signed ? QString::number(qlonglong(int64_t(raw.bits))) : QString::number(qulonglong(raw.bits)));
}

void SignalValueItem::set_na()
{
    m_kind = NotAvailable;
    setText(QStringLiteral("NA"));
}

// Sort key compared as text. Zero padding puts 9 (000009) before 12 (000012), where the plain
// texts would sort the other way round; NA comes after keys that start with a digit.
QString SignalValueItem::key() const
{
    switch (m_kind) {
    case Integer:
        return QString::asprintf("%06d", text().toInt());
    case Floating:
        return QString::asprintf("%08.8g", text().toDouble());
    case NotAvailable:
        return text();
    }
    return QString();
}

bool SignalValueItem::operator<(const QTableWidgetItem &other) const
{
    if (auto *value = dynamic_cast<const SignalValueItem *>(&other))
        return key() < value->key();
    return QTableWidgetItem::operator<(other);
}

SignalRangeBar::SignalRangeBar(double value, double minimum, double maximum)
    : m_value(value), m_minimum(minimum), m_maximum(maximum)
{
    setFlags(flags() & ~Qt::ItemIsEditable);
    setData(bar_role, true);
}

// Widens the range to take in a value outside it, and the bar keeps that range as long as the item
// lives. With a range of 0 to 100, a value of 150 fills the cell, and a later 75 then fills half
// of it.
void SignalRangeBar::set_value(double value)
{
    m_value = value;
    if (value < m_minimum)
        m_minimum = value;
    if (value > m_maximum)
        m_maximum = value;
    m_valid = true;
}

int SignalRangeBar::bar_width(int cell_width) const
{
    if (!m_valid)
        return 0;
    // A range of zero width is taken as 1 to avoid dividing by zero. Otherwise the width is
    // proportional: value 50 in a range of 0 to 200 gives 30 pixels of a cell 120 wide.
    const double span = m_maximum - m_minimum == 0.0 ? 1.0 : m_maximum - m_minimum;
    const int width = int((m_value - m_minimum) / span * cell_width);
    return std::clamp(width, 0, cell_width);
}

// --- VyrCanSignalTable -----------------------------------------------------------------------

VyrCanSignalTable::VyrCanSignalTable(QWidget *parent, const char *name, bool editable)
    : QWidget(parent), m_editable(editable)
{
    setObjectName(QString::fromLatin1(name));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new SignalTable(this, "signal_table", Range);
    layout->addWidget(m_table);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setColumnCount(5);
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->viewport()->setFocusPolicy(Qt::StrongFocus);
    // With automatic sorting on, writing a cell of the sorted column could move its row while
    // update_table_from_data is still going through the rows by number. Sorting therefore happens
    // on a header click or after a rebuild.
    m_table->setSortingEnabled(false);
    m_table->horizontalHeader()->setSectionsClickable(true);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_table->sortItems(column, Qt::AscendingOrder);
    });
    m_table->verticalHeader()->hide();
    m_table->setItemDelegateForColumn(Range, new RangeBarDelegate(m_table));
    m_table->setHorizontalHeaderLabels({QLatin1Char(' ') + tr("Signal Name") + QStringLiteral("  "),
                                        QLatin1Char(' ') + tr("Raw Value") + QStringLiteral("  "),
                                        QLatin1Char(' ') + tr("Physical Value") + QStringLiteral("  "),
                                        QLatin1Char(' ') + tr("Unit") + QStringLiteral("  "),
                                        QLatin1Char(' ') + tr("Range") + QString(12, QLatin1Char(' '))});
    if (!editable)
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fires for changes made by code as well as by the user, which is why the methods that fill
    // the table block its signals.
    connect(m_table, &QTableWidget::cellChanged, this, &VyrCanSignalTable::value_changed);
    // A width change outside fit_columns and read_configuration counts as the user's, and the
    // column is then left out of automatic fitting.
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (!m_fitting)
            m_user_sized.insert(column);
    });
    fit_columns();
}

// Widens columns to their contents and does not narrow them, so the layout stays steady while
// values change length. Columns the user has resized are skipped.
void VyrCanSignalTable::fit_columns()
{
    // The range column shows a bar: its title alone sets its width.
    m_fitting = true;
    QHeaderView *header = m_table->horizontalHeader();
    for (int column = Name; column <= Range; ++column) {
        if (m_user_sized.count(column))
            continue;
        const int contents = column == Range ? 0 : m_table->contents_width(column);
        const int wanted = std::max(contents, header->sectionSizeHint(column));
        if (wanted > m_table->columnWidth(column))
            m_table->setColumnWidth(column, wanted);
    }
    m_fitting = false;
}

// Takes the signal's own limits when the maximum is above the minimum, and otherwise derives them
// from the value type and length. An 8-bit unsigned signal with factor 0.5 and offset -40 and both
// limits 0 gets -40 to 87.5.
void VyrCanSignalTable::physical_range(const CANdbSignal &signal, double &minimum, double &maximum)
{
    minimum = signal.minimum;
    maximum = signal.maximum;
    // Limits that are not a number are handed back as they are.
    if (maximum > minimum || std::isnan(minimum) || std::isnan(maximum))
        return;
    if (is_floating(signal)) {
        minimum = -1000.0;
        maximum = 1000.0;
        return;
    }
    const int n = std::clamp(signal.length, 1, 64);
    double raw_min = 0.0;
    // Computed in doubles, so a length of 64 needs no integer shift past the type's width. For 8
    // bits the raw range is 0 to 255, or -128 to 127 when signed.
    double raw_max = std::ldexp(1.0, n) - 1.0;
    if (signal.value_type == CANdbRawSigned) {
        raw_min = -std::ldexp(1.0, n - 1);
        raw_max = std::ldexp(1.0, n - 1) - 1.0;
    }
    minimum = raw_min * signal.factor + signal.offset;
    maximum = raw_max * signal.factor + signal.offset;
}

void VyrCanSignalTable::clear_table()
{
    // Emptying the cells must not reach value_changed as edits.
    const QSignalBlocker blocker(m_table);
    m_table->clearContents();
    m_table->setCurrentCell(0, 0);
    m_table->clearSelection();
    // Removing the rows also removes their sliders, which keep the signal and bounds they were
    // created with. The next refresh then creates matching ones.
    m_table->setRowCount(0);
    m_table->viewport()->update();
}

void VyrCanSignalTable::set_candb_cluster(CANdbCluster *cluster)
{
    m_cluster = cluster;
    // The current message comes from the previous cluster, so it is looked up again. With no_key
    // the lookup goes by the frame's own identifier.
    set_can_data(m_frame, no_key, true);
}

// Keeps the pointer, not a copy: later edits go straight into the caller's frame. A null frame, or
// no cluster, leaves no message and empties the table.
void VyrCanSignalTable::set_can_data(VyrCanMessage *frame, unsigned key, bool j1939)
{
    m_frame = frame;
    CANdbMessage *message = nullptr;
    if (frame && m_cluster) {
        // A given key goes first and the frame's identifier is the fallback when it finds nothing.
        if (key != no_key)
            message = j1939 ? m_cluster->find_message_by_j1939_key(key) : m_cluster->find_message_by_id(key);
        if (!message)
            message = m_cluster->find_message_by_id(frame->flags & VyrCanMessage::Extended ? frame->id | 0x80000000u
                                                                                            : frame->id);
    }
    message_selected(message);
}

std::vector<CANdbSignal *> VyrCanSignalTable::present_signals(const CANdbMessage &message) const
{
    if (m_frame)
        return message.present_signals(m_frame->data, data_length());
    // Without a frame: as in a frame of zeros.
    const uint8_t zeros[VyrCanMessage::max_data] = {};
    return message.present_signals(zeros, std::clamp(message.dlc, 0, VyrCanMessage::max_data));
}

void VyrCanSignalTable::message_selected(CANdbMessage *message)
{
    // An open edit is ended while its row still exists and before the present signals are worked
    // out, because the committed value may change which signals are present.
    if (m_editable)
        m_table->end_edit();
    std::vector<CANdbSignal *> present = message ? present_signals(*message) : std::vector<CANdbSignal *>();
    // Rows are kept when message and signals are the same, which preserves the selection, the sort
    // order and the sliders during plain value updates. A null message counts as a rebuild so that
    // the table is emptied.
    const bool rebuild = message != m_message || !message || present != m_present;
    m_message = message;
    m_present = std::move(present);
    if (rebuild) {
        clear_table();
        const QSignalBlocker blocker(m_table);
        for (CANdbSignal *signal : m_present) {
            const int row = m_table->rowCount();
            m_table->setRowCount(row + 1);
            m_table->setItem(row, Name, new SignalNameItem(signal, message));
            set_unit_cell(row, signal->unit);
        }
    }
    // Runs after the blocker above has gone out of scope, since this method sets its own. Without
    // a frame it returns at once, leaving names and units alone.
    update_table_from_data();
    if (rebuild) {
        m_table->sortItems(Name, Qt::AscendingOrder);
        m_table->setCurrentCell(0, 0);
    }
    fit_columns();
}

int VyrCanSignalTable::data_length() const
{
    return VyrCanMessage::data_length(*m_frame);
}

// Returns the cell to fill, creating it if needed, or null after marking it disabled with NA. The
// caller must have blocked the table's signals, because flags and text set here would otherwise
// arrive in value_changed.
SignalValueItem *VyrCanSignalTable::value_cell(int row, int column, bool valid)
{
    auto *item = dynamic_cast<SignalValueItem *>(m_table->item(row, column));
    if (!item) {
        item = new SignalValueItem;
        if (!m_editable)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, column, item);
    }
    item->setFlags(valid ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    if (valid)
        return item;
    item->set_na();
    return nullptr;
}

void VyrCanSignalTable::set_unit_cell(int row, const std::string &unit)
{
    QTableWidgetItem *item = m_table->item(row, Unit);
    if (!item && unit.empty())
        return;
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, Unit, item);
    }
    item->setText(QString::fromStdString(unit));
}

// Refreshes the cells from the frame's current bytes. Call it after a change to the data in place;
// nothing here watches the frame.
void VyrCanSignalTable::update_table_from_data()
{
    if (!m_message || !m_frame)
        return;
    // A new multiplexor value brings other signals: the rows follow.
    if (present_signals(*m_message) != m_present) {
        // The nested call stores the new signal list before it refreshes, so the comparison above
        // then matches and the recursion ends.
        message_selected(m_message);
        return;
    }
    if (m_table->rowCount() == 0)
        return;
    const QSignalBlocker table_blocker(m_table);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        auto *name = dynamic_cast<SignalNameItem *>(m_table->item(row, Name));
        if (!name)
            continue;
        CANdbSignal *signal = name->signal();
        // Such a signal keeps its name and unit, and its value and range cells stay empty.
        if (!signal->has_raw_coding())
            continue;
        CANdbRawValue raw;
        // Zero means the signal was decoded. On any other result the value cells show NA and the
        // range control is disabled or drawn empty.
        const bool valid = signal->decode_raw(m_frame->data, data_length(), raw) == 0;
        const double physical = signal->physical_value(raw.number);
        if (SignalValueItem *item = value_cell(row, Raw, valid))
            item->set_raw(raw);
        if (SignalValueItem *item = value_cell(row, Physical, valid))
            item->set_value(physical);
        // A signal with piecewise ranges can have a different unit in each, so the unit follows
        // the raw value and falls back to the general one when nothing was decoded.
        if (!signal->physical_ranges.empty())
            set_unit_cell(row, valid ? signal->unit_of_raw(raw.number) : signal->unit);
        double minimum = 0.0;
        double maximum = 0.0;
        physical_range(*signal, minimum, maximum);
        if (m_editable) {
            double raw_minimum = 0.0;
            double raw_maximum = 0.0;
            const bool over_raw = slides_over_raw(*signal, raw_minimum, raw_maximum);
            // An existing slider is reused with the bounds from its creation. A new one has no
            // parent yet, as setCellWidget hands it to the table.
            auto *slider = qobject_cast<TableSlider *>(m_table->cellWidget(row, Range));
            if (!slider) {
                slider = over_raw ? new TableSlider(nullptr, signal, raw_minimum, raw_maximum)
                                  : new TableSlider(nullptr, signal, 0, slider_steps);
                connect(slider, &TableSlider::signal_changed, this, &VyrCanSignalTable::set_signal_raw_value);
                m_table->setCellWidget(row, Range, slider);
            }
            // Set from data, the slider must not report a user move: that
            // would write its clamped value back into the frame.
            const QSignalBlocker slider_blocker(slider);
            // In steps, a physical value of 50 in a range of 0 to 200 gives position 250000.
            // set_signal_raw_value applies the inverse, so the two formulas have to change
            // together.
            slider->setValue(over_raw ? slider_position(raw.number)
                                      : slider_position((physical - minimum) / (maximum - minimum) * slider_steps));
            slider->setEnabled(valid);
        } else {
            auto *bar = dynamic_cast<SignalRangeBar *>(m_table->item(row, Range));
            if (!bar) {
                bar = new SignalRangeBar(physical, minimum, maximum);
                m_table->setItem(row, Range, bar);
            }
            if (valid)
                bar->set_value(physical);
            else
                bar->set_invalid();
        }
    }
    fit_columns(); // values change their length
    m_table->viewport()->update();
}

// Takes a cell edited by the user, checks the text and writes it to the frame. Changes in the
// name, unit and range columns are ignored.
void VyrCanSignalTable::value_changed(int row, int column)
{
    if (!m_frame || (column != Raw && column != Physical))
        return;
    auto *name = dynamic_cast<SignalNameItem *>(m_table->item(row, Name));
    if (!name || !name->signal() || !name->message())
        return;
    const CANdbSignal &signal = *name->signal();
    QTableWidgetItem *cell = m_table->item(row, column);
    // The text is copied because the write below can rebuild the rows and delete this cell, while
    // the signal itself belongs to the database.
    const QString text = cell ? cell->text().trimmed() : QString();
    const QString signal_name = QString::fromStdString(signal.name);
    // The cell's tool tip keeps the word of a refused text; a tip set is no
    // edit of the cell.
    const auto set_tip = [&](const QString &word) {
        const QSignalBlocker blocker(m_table);
        if (QTableWidgetItem *shown = m_table->item(row, column))
            shown->setToolTip(word);
    };
    // A refused text leaves the frame as it was; the cell shows its value
    // again and the word why.
    const auto refuse = [&](const QString &word) {
        update_table_from_data();
        set_tip(word);
        emit input_warning(word);
    };
    SignalNumber number;
    if (!SignalNumber::read(text.toStdString(), number))
        return refuse(tr("\"%1\" is not a number: signal '%2' keeps its value").arg(text, signal_name));
    if (column == Raw) {
        // A raw value is typed as the field holds it: an integer field takes
        // the whole numbers of its range alone.
        WholeNumber lowest, highest;
        // With a raw range of 0 to 255, the texts 12.5 and 256 are refused and 255 is written. If
        // raw_range reports no range, the number goes on to the encoder unchecked here.
        if (signal.raw_range(lowest, highest) &&
            (!number.is_whole() || number.whole() < lowest || number.whole() > highest))
            return refuse(tr("Raw value %1 of signal '%2' is not a whole number from %3 to %4: not taken")
                              .arg(text, signal_name, QString::fromStdString(format_number(lowest)),
                                   QString::fromStdString(format_number(highest))));
        write_raw(signal, number);
    } else {
        bool in_a_range = true;
        // A physical value is not refused for its range; what the field cannot take is reported by
        // write_raw as a held value. The typed number goes along so that the warning quotes it
        // instead of one computed back from raw.
        write_raw(signal, signal.raw_number(number, in_a_range), &number);
    }
    // An accepted value clears the tip left by an earlier refusal.
    set_tip(QString());
}

// Common end of typed and slider edits. Callers make sure that a frame is set, since it is used
// here without a test.
void VyrCanSignalTable::write_raw(const CANdbSignal &signal, const SignalNumber &raw, const SignalNumber *physical)
{
    bool held = false;
    SignalNumber sent;
    signal.encode_number(m_frame->data, data_length(), raw, held, sent);
    // The refresh comes before the signals, so receivers find the table already showing what the
    // frame really holds, including a value that was held to a limit.
    update_table_from_data();
    if (held)
        emit input_warning(QString::fromStdString(held_value_warning(
            signal.name, physical ? *physical : signal.physical_number(raw), signal.physical_number(sent))));
    // Emitted for held values too, because the frame was written in that case as well.
    emit can_data_changed(m_frame);
}

// The value is a raw value or a step number, depending on how the slider was created.
// slides_over_raw decides both times from the signal's definition, so creation and use agree.
void VyrCanSignalTable::set_signal_raw_value(CANdbSignal *signal, int value)
{
    if (!m_frame)
        return;
    m_table->end_edit();
    double raw_minimum = 0.0;
    double raw_maximum = 0.0;
    if (slides_over_raw(*signal, raw_minimum, raw_maximum)) {
        write_raw(*signal, SignalNumber::of_whole(value));
        return;
    }
    double minimum = 0.0;
    double maximum = 0.0;
    physical_range(*signal, minimum, maximum);
    // The product is formed first and in double, so dividing by slider_steps does not truncate:
    // position 250000 in a range of 0 to 200 gives 50.
    const SignalNumber physical = SignalNumber::of_double((maximum - minimum) * value / slider_steps + minimum);
    bool in_a_range = true;
    write_raw(*signal, signal->raw_number(physical, in_a_range), &physical);
}

namespace {
// Indexed by column number, so the order must follow the table's columns. The texts are the stored
// names, and changing one would lose that column's saved width.
const char *const width_keys[] = {"col_width_name", "col_width_raw", "col_width_phys", "col_width_unit",
                                  "col_width_range"};
}

void VyrCanSignalTable::read_configuration(QtbConfigGroup *group)
{
    // Restored widths do not count as sized by the user, so the fit below, and later ones, may
    // still widen a column whose stored width is too small for its contents.
    m_fitting = true;
    for (int column = 0; column < 5; ++column)
        m_table->setColumnWidth(column, group->read_int(width_keys[column], m_table->columnWidth(column)));
    m_fitting = false;
    fit_columns();
}

void VyrCanSignalTable::write_configuration(QtbConfigGroup *group) const
{
    for (int column = 0; column < 5; ++column)
        group->write_int(width_keys[column], m_table->columnWidth(column));
}
