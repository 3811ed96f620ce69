/*
 * Selects combo box entries by a rule and fits table columns and cell editors to the room they
 * have. The four select functions differ only in the test they hand to select_first, which does
 * the search. The two fitting functions measure after the contents or the size policy have been
 * applied, so that order matters.
 */
#include "core/widgets/widget_util.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <functional>

#include "settings/text_util.h"

namespace {

// The first match in list order wins, so an empty prefix or suffix selects item 0 of a box that
// has items. A null box answers -1.
int select_first(QComboBox *combo, const std::function<bool(const QString &)> &matches)
{
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        if (matches(combo->itemText(i))) {
            combo->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

constexpr int minimum_column_width = 20;

} // namespace

int select_combo_item_by_number(QComboBox *combo, int value)
{
    return select_first(combo, [value](const QString &text) {
        bool ok = false;
        const int number = parse_int_text(text.toLatin1().constData(), &ok);
        // Without ok, a text that is no number could pass for a value such as 0.
        return ok && number == value;
    });
}

int select_combo_item_by_text(QComboBox *combo, const QString &text)
{
    return select_first(combo, [&text](const QString &item) { return item == text; });
}

int select_combo_item_by_prefix(QComboBox *combo, const QString &prefix)
{
    return select_first(combo, [&prefix](const QString &item) { return item.startsWith(prefix); });
}

int select_combo_item_by_suffix(QComboBox *combo, const QString &suffix)
{
    return select_first(combo, [&suffix](const QString &item) { return item.endsWith(suffix); });
}

void fit_table_columns(QTableWidget *table)
{
    if (!table || table->columnCount() == 0)
        return;
    if (table->rowCount() > 0)
        table->resizeColumnsToContents();

    QHeaderView *header = table->horizontalHeader();
    const int visible = table->viewport()->width();
    // Hidden columns add nothing to this length, so the widths below are shared among the visible
    // ones. Zero would also be a division by zero later.
    const int total = header->length();
    if (total <= 0)
        return;
    // Contents wider than the table keep their widths (the table scrolls):
    // narrowed, the columns would cut their texts.
    if (table->rowCount() > 0 && total > visible)
        return;

    // The rest of the width must go to a column that shows, so hidden ones at the end are passed
    // over.
    int last = table->columnCount() - 1;
    while (last > 0 && header->isSectionHidden(last))
        --last;
    int x = 0;
    for (int column = 0; column <= last; ++column) {
        if (header->isSectionHidden(column))
            continue;
        // Three columns of 100 in a view of 500 become 166, 166 and, for the last, the remaining
        // 168, which absorbs the rounding. The product is 64 bits wide so that it cannot overflow.
        // Columns beyond the right edge still get the minimum, so the sum may exceed the view.
        int width = std::max(minimum_column_width, int(qint64(header->sectionSize(column)) * visible / total));
        if (column == last || x + width > visible)
            width = std::max(minimum_column_width, visible - x);
        header->resizeSection(column, width);
        x += width;
    }
}

void widen_choice_editor(QWidget *editor)
{
    // findChildren leaves out the editor itself, hence the separate test below.
    QList<QComboBox *> boxes = editor->findChildren<QComboBox *>();
    if (auto *box = qobject_cast<QComboBox *>(editor))
        boxes << box;
    if (boxes.isEmpty())
        return;
    // An editable box's size hint counts its entries only when told to.
    for (QComboBox *box : boxes)
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QRect place = editor->geometry();
    if (place.width() >= editor->sizeHint().width())
        return;
    place.setWidth(editor->sizeHint().width());
    if (const QWidget *viewport = editor->parentWidget())
        place.moveLeft(std::max(0, std::min(place.left(), viewport->width() - place.width())));
    editor->setGeometry(place);
}
