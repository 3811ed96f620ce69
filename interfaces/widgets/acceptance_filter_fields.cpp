/*
 * Keeps the widgets of one CAN acceptance filter in step and moves their values to and from a
 * VyrAcceptanceFilter. A mask bit of 1 means that the identifier bit is compared with the code, so
 * mask 0 passes everything. set_up() must come first, since later pattern updates build on the
 * text it places there. Code, mask and pattern are written with signals blocked, so an update made
 * here does not come back as a user's change.
 */
#include "interfaces/widgets/acceptance_filter_fields.h"

#include "forms/vyr_bit_pattern_edit.h"
#include "interfaces/can/can_bit_timing.h"
#include "interfaces/can/vyr_acceptance_filter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

constexpr uint32_t standard_id_mask = 0x7FF;
constexpr uint32_t extended_id_mask = 0x1FFFFFFF;

QString tr(const char *text)
{
    return QCoreApplication::translate("AcceptanceFilterFields", text);
}

} // namespace

// The value is written only on success. read() relies on this to keep the filter's old number, and
// other callers to keep their starting 0.
bool read_hex_field(const QLineEdit *field, uint32_t &value)
{
    bool ok = false;
    const uint32_t read = field->text().toUInt(&ok, 16);
    if (ok)
        value = read;
    return ok;
}

void write_hex_field(QLineEdit *field, uint32_t value)
{
    const QSignalBlocker blocker(field);
    field->setText(QString::number(value, 16));
}

// Never answers Intermediate: one wrong character rejects the input. An empty text passes the loop
// and is accepted, which is why valid() checks separately for a number.
QValidator::State HexIdValidator::validate(QString &text, int &) const
{
    for (const QChar c : text)
        if (!c.isDigit() && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F'))
            return Invalid;
    return Acceptable;
}

uint32_t AcceptanceFilterFields::id_mask() const
{
    return extended ? extended_id_mask : standard_id_mask;
}

void AcceptanceFilterFields::set_up() const
{
    for (QLineEdit *field : {code, mask}) {
        field->setValidator(new HexIdValidator(field));
        // The length alone does not bound the value: three digits allow FFF, which is above 0x7FF.
        // read() cuts off the excess bits.
        field->setMaxLength(extended ? 8 : 3);
    }
    bits->setText(can_empty_bit_pattern(extended));
    QFont font(QStringLiteral("Courier"), 8);
    font.setStyleHint(QFont::TypeWriter);
    for (QLineEdit *field : {code, mask, static_cast<QLineEdit *>(bits)})
        field->setFont(font);
}

void AcceptanceFilterFields::write(uint32_t code_value, uint32_t mask_value) const
{
    write_hex_field(code, code_value);
    write_hex_field(mask, mask_value);
    // The pattern's present text goes into the formatting along with the numbers, so it must
    // already hold a pattern.
    const QSignalBlocker blocker(bits);
    bits->setText(can_format_bit_pattern(bits->text(), code_value, mask_value, extended));
}

void AcceptanceFilterFields::show(const VyrAcceptanceFilter &filter) const
{
    write(filter.code, filter.mask);
    // Unlike the fields above, the box is not blocked and signals when its state changes. Code and
    // mask already show the new filter by then.
    block_all->setChecked(filter.block_all);
}

void AcceptanceFilterFields::read(VyrAcceptanceFilter &filter) const
{
    // For a standard filter, FFF typed as code is stored as 7FF.
    if (read_hex_field(code, filter.code))
        filter.code &= id_mask();
    if (read_hex_field(mask, filter.mask))
        filter.mask &= id_mask();
    filter.block_all = block_all->isChecked();
}

bool AcceptanceFilterFields::valid() const
{
    uint32_t ignored = 0;
    return read_hex_field(code, ignored) && read_hex_field(mask, ignored);
}

void AcceptanceFilterFields::follow_change(const QObject *changed) const
{
    uint32_t code_value = 0;
    uint32_t mask_value = 0;
    if (changed == bits) {
        can_parse_bit_pattern(bits->text(), extended, code_value, mask_value);
        write_hex_field(code, code_value);
        // write_hex_field() does not signal, so writing the two fields does not lead back here and
        // rewrite the pattern being edited.
        write_hex_field(mask, mask_value);
    } else if (read_hex_field(code, code_value) && read_hex_field(mask, mask_value)) {
        const QSignalBlocker blocker(bits);
        bits->setText(can_format_bit_pattern(bits->text(), code_value, mask_value, extended));
    }
}

void AcceptanceFilterFields::show_status() const
{
    const bool blocked = block_all->isChecked();
    for (QLineEdit *field : {code, mask, static_cast<QLineEdit *>(bits)})
        field->setEnabled(!blocked);
    // An empty mask field leaves this at 0, the same as a mask that compares nothing, so there is
    // nothing to extend unless all is blocked.
    uint32_t mask_value = 0;
    read_hex_field(mask, mask_value);
    extend->setEnabled(mask_value != 0 || blocked);
}

void AcceptanceFilterFields::pass_all() const
{
    block_all->setChecked(false);
    write(0, 0);
}

void AcceptanceFilterFields::extend_by_id(QWidget *parent) const
{
    const QString text = extended ? tr("Enter extended (29bit) CAN Id, which should pass the filter:")
                                  : tr("Enter standard (11bit) CAN Id, which should pass the filter:");
    bool ok = false;
    // The upper limit is the identifier mask, 2047 or 536870911, so the dialog cannot return an
    // identifier that is too wide. Cancelling leaves the filter untouched.
    const int id = QInputDialog::getInt(parent, tr("Extend Filter by Id"), text, 0, 0, int(id_mask()), 1, &ok);
    if (!ok)
        return;
    uint32_t code_value = 0;
    uint32_t mask_value = 0;
    if (block_all->isChecked()) {
        block_all->setChecked(false);
        // A filter that blocked everything starts from an exact match: the entered identifier with
        // all bits compared, so that one alone passes.
        code_value = uint32_t(id) & id_mask();
        mask_value = id_mask();
    } else {
        read_hex_field(code, code_value);
        read_hex_field(mask, mask_value);
        // The bits in which the identifier differs from the code are no
        // longer compared: every identifier that passed still passes.
        const uint32_t cleared = (code_value ^ uint32_t(id)) & mask_value & id_mask();
        // With code 0x103, mask 0x7FF and identifier 0x100, the bits 0x003 are cleared. That gives
        // code 0x100 and mask 0x7FC, which passes 0x100 to 0x103. An identifier that passes
        // already clears nothing.
        code_value &= ~cleared;
        mask_value &= ~cleared;
    }
    write(code_value, mask_value);
}
