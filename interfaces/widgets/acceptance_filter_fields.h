#pragma once
// The fields of one acceptance filter in the settings dialogs of the CAN and
// FlexRay interfaces: block-all box, code and mask as hexadecimal, the bit
// pattern and the "Extend by Id" button. One rule for all of them: the
// pattern and the code and mask follow each other, and a filter is valid
// only while both code and mask hold a number.
#include <QValidator>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;
class VyrAcceptanceFilter;
class VyrBitPatternEdit;

// Hexadecimal digits only; the empty text is acceptable while typing.
class HexIdValidator : public QValidator
{
    Q_OBJECT

public:
    explicit HexIdValidator(QObject *parent = nullptr) : QValidator(parent) {}
    State validate(QString &text, int &position) const override;
};

// The hexadecimal number of the field; false (value kept) when it holds none.
bool read_hex_field(const QLineEdit *field, uint32_t &value);
// Writes the number without signalling the change.
void write_hex_field(QLineEdit *field, uint32_t value);

struct AcceptanceFilterFields
{
    QCheckBox *block_all;
    QLineEdit *code;
    QLineEdit *mask;
    VyrBitPatternEdit *bits;
    QPushButton *extend;
    bool extended;

    // 0x7FF or 0x1FFFFFFF.
    uint32_t id_mask() const;
    // Validators, lengths, the fixed-width font and the empty pattern.
    void set_up() const;
    // Code, mask and pattern, without signalling the changes.
    void write(uint32_t code_value, uint32_t mask_value) const;
    void show(const VyrAcceptanceFilter &filter) const;
    // Code and mask (cut to the identifier width) and block-all; a field
    // without a number leaves its value.
    void read(VyrAcceptanceFilter &filter) const;
    // Both code and mask hold a number (an empty field would open the filter).
    bool valid() const;
    // After one of the fields changed: the pattern writes code and mask;
    // code or mask write the pattern while both hold a number.
    void follow_change(const QObject *changed) const;
    // The fields are enabled unless every frame is blocked; "Extend by Id"
    // while something is blocked.
    void show_status() const;
    // Unblocked, code and mask 0.
    void pass_all() const;
    // Asks for an identifier and widens the filter just enough to pass it.
    void extend_by_id(QWidget *parent) const;
};
