/*
 * Gives the node kinds of a description tree their behaviour on top of the numbered words of
 * DescriptionNode. The constructors pass a layout string with one letter per word, and accessors
 * fetch a word by its constant and cast it, so layout and constants must change together. Named
 * settings of transports and protocols end as values in a DescriptionParamSet, and layers search
 * their own lists before those of their parents. Conversions are reduced to a factor and offset,
 * or to a rational function whose poles and turning points decide which internal values an
 * interval covers. The rest turns codes into texts and bit masks into value nodes and back.
 */
#include "core/description_kinds.h"

#include "core/description_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

// The parameter set is made along with the node because set_int and set_string use it without a
// null check.
DescriptionTransport::DescriptionTransport() : DescriptionNode(kind_number, "NTNNRLRRRRRR")
{
    set_data_ref(param_set_word, new DescriptionParamSet);
}

DescriptionParamSet *DescriptionTransport::param_set() const
{
    return static_cast<DescriptionParamSet *>(data_ref(param_set_word));
}

// Creates the parameters on the first call, so even asking for them changes the node.
DescriptionProtocolParams *DescriptionTransport::protocol_params()
{
    if (!data_ref(protocol_params_word))
        set_data_ref(protocol_params_word, new DescriptionProtocolParams);
    return static_cast<DescriptionProtocolParams *>(data_ref(protocol_params_word));
}

void DescriptionTransport::set_int(const char *name, int32_t value)
{
    param_set()->set_int(name, value);
}

void DescriptionTransport::set_string(const char *name, const DescriptionString &text)
{
    param_set()->set_string(name, text);
}

DescriptionProtocol::DescriptionProtocol() : DescriptionNode(kind_number, "NRL")
{
    set_data_ref(params_word, new DescriptionProtocolParams);
}

DescriptionProtocolParams *DescriptionProtocol::params() const
{
    return static_cast<DescriptionProtocolParams *>(data_ref(params_word));
}

// Word 0 of a transport holds its type; the first match wins.
DescriptionTransport *DescriptionProtocol::find_transport(int32_t type) const
{
    DescriptionListIterator it(data_list(transports_word));
    for (DescriptionNode *node = it.first(); node; node = it.next()) {
        if (node->data_word(0) == type)
            return static_cast<DescriptionTransport *>(node);
    }
    return nullptr;
}

int32_t DescriptionProtocol::byte_order() const
{
    return params() ? params()->data_word(DescriptionProtocolParams::byte_order_word) : 0;
}

DescriptionList *DescriptionProtocol::events() const
{
    return params() ? params()->data_list(DescriptionProtocolParams::events_word) : nullptr;
}

DescriptionList *DescriptionProtocol::daq_lists() const
{
    return params() ? params()->data_list(DescriptionProtocolParams::daq_lists_word) : nullptr;
}

DescriptionProtocolParams::DescriptionProtocolParams() : DescriptionNode(kind_number, "RNRLLNNNNNNRRRR")
{
    set_data_ref(param_set_word, new DescriptionParamSet);
}

DescriptionParamSet *DescriptionProtocolParams::param_set() const
{
    return static_cast<DescriptionParamSet *>(data_ref(param_set_word));
}

void DescriptionProtocolParams::set_int(const char *name, int32_t value)
{
    param_set()->set_int(name, value);
}

void DescriptionProtocolParams::set_string(const char *name, const DescriptionString &text)
{
    param_set()->set_string(name, text);
}

void DescriptionProtocolParams::set_list(const char *name, DescriptionList *list)
{
    param_set()->set_list(name, list);
}

// The number is a value node of its own. Its kind is checked before the cast, and a list without a
// number is passed over.
DescriptionNode *DescriptionProtocolParams::find_daq_list(int32_t number) const
{
    DescriptionListIterator it(data_list(daq_lists_word));
    for (DescriptionNode *daq = it.first(); daq; daq = it.next()) {
        const DescriptionNode *value = daq->data_ref(DescriptionDaqList::number_word);
        if (value && value->kind() == DescriptionValue::kind_number &&
            static_cast<const DescriptionValue *>(value)->to_int() == number)
            return daq;
    }
    return nullptr;
}

// The dimension words start at 1, so an object for which none is set counts one element in each
// direction instead of none.
DescriptionObject::DescriptionObject() : DescriptionNode(kind_number, "NNNNNNNRRRRRRRRRTRL")
{
    for (int dimension = 4; dimension <= 6; ++dimension)
        set_data_word(dimension, 1);
}

// A shallow copy: name and references are taken over, and the copy is handed the same nodes, so a
// change inside one of them concerns both rasters.
DescriptionRaster *DescriptionRaster::clone() const
{
    DescriptionRaster *copy = new DescriptionRaster;
    copy->set_name(name());
    for (int word = 0; word < 3; ++word)
        copy->set_data_ref(word, data_ref(word));
    return copy;
}

// Finds factor and offset for internal to physical, as apply_linear uses them. The outputs start
// as the identity but may be partly computed when the result is false, so they count only on true.
// A coefficient that is missing or not a value node reads as 0.
bool DescriptionConversion::linear_coefficients(double &factor, double &offset) const
{
    factor = 1.0;
    offset = 0.0;
    auto coefficient = [](const DescriptionNode *node) {
        return node && node->kind() == DescriptionValue::kind_number
                   ? static_cast<const DescriptionValue *>(node)->to_double()
                   : 0.0;
    };
    switch (conversion_type()) {
    case identity:
        return true;
    // The straight line through the two points of the sub-conversion: (10, 25) and (30, 65) give
    // factor 40 / 20 = 2 and offset 25 - 10 * 2 = 5. Any other number of points is not one line.
    case interpolation: {
        const DescriptionNode *sub = data_ref(sub_conversion_word);
        const DescriptionList *scales = sub ? sub->data_list(scales_word) : nullptr;
        if (!scales || scales->count() != 2)
            return false;
        const auto *first = static_cast<const DescriptionScale *>(scales->first());
        const auto *second = static_cast<const DescriptionScale *>(scales->last());
        const double x0 = first->lower_limit().to_double(), y0 = first->value().to_double();
        const double x1 = second->lower_limit().to_double(), y1 = second->value().to_double();
        // Two points at one x give no slope: not linear, rather than an
        // infinite factor that would reach every value converted.
        if (x1 == x0)
            return false;
        factor = (y1 - y0) / (x1 - x0);
        offset = y0 - x0 * factor;
        // Limits that are huge or not finite can still spoil the quotient, so the result is tested
        // as well.
        return std::isfinite(factor) && std::isfinite(offset);
    }
    case rational:
    case linear: {
        const DescriptionList *numerators = data_list(numerators_word);
        const int count = numerators ? numerators->count() : 0;
        // A rational function without coefficients is no identity: its
        // reader found no inverse of this form (the function may keep its
        // own coefficients, rational_function).
        if (count > 2 || (count == 0 && conversion_type() == rational))
            return false;
        const DescriptionList *denominators = data_list(denominators_word);
        if (conversion_type() == rational && denominators && denominators->count() > 1)
            return false;
        // A single numerator is an offset with the factor left at 1; of two, the first is the
        // factor. Numerators 2 and 10 over the denominator 4 give factor 0.5 and offset 2.5. A
        // linear conversion without numerators stays the identity.
        if (count == 1) {
            offset = coefficient(numerators->first());
        } else if (count == 2) {
            factor = coefficient(numerators->first());
            offset = coefficient(numerators->last());
        }
        if (conversion_type() == rational && denominators && denominators->count() == 1) {
            const double denominator = coefficient(denominators->first());
            if (denominator != 0.0) {
                factor /= denominator;
                offset /= denominator;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Takes exactly six coefficients, in the order a to f, for the direction from physical to
// internal. On false the function is left as it was.
bool DescriptionConversion::rational_function(DescriptionRationalFunction &function) const
{
    const DescriptionList *coefficients = data_list(internal_coefficients_word);
    if (conversion_type() != rational || !coefficients || coefficients->count() != 6)
        return false;
    double *const fields[] = {&function.a, &function.b, &function.c, &function.d, &function.e, &function.f};
    for (int i = 0; i < 6; ++i)
        *fields[i] = static_cast<const DescriptionValue *>(coefficients->at(i))->to_double();
    return true;
}

namespace {

// The real roots of A*x^2 + B*x + C in ascending order, computed without the
// cancellation of the school formula; a double root counts once. `simple`
// tells whether the polynomial changes its sign at them. None for a constant.
int real_roots(double A, double B, double C, double roots[2], bool &simple)
{
    simple = true;
    // Without a square term the quadratic formula would divide by 0, so a straight line is solved
    // on its own.
    if (A == 0.0) {
        if (B == 0.0)
            return 0;
        roots[0] = -C / B;
        return 1;
    }
    const double discriminant = B * B - 4.0 * A * C;
    if (discriminant < 0.0)
        return 0;
    // The curve only touches zero here and keeps its sign, which is why turns_within ignores such
    // a root.
    if (discriminant == 0.0) {
        simple = false;
        roots[0] = -B / (2.0 * A);
        return 1;
    }
    // The root is added with the sign of B, so two nearly equal numbers are never subtracted, and
    // q cannot be 0. For x^2 - 5x + 6 the discriminant is 1 and q is 3: the roots are 3 / 1 and 6
    // / 3, then swapped to 2 and 3.
    const double q = -(B + std::copysign(std::sqrt(discriminant), B)) / 2.0;
    roots[0] = q / A;
    roots[1] = C / q;
    if (roots[0] > roots[1])
        std::swap(roots[0], roots[1]);
    return 2;
}

// A pole: the denominator is 0 somewhere in [lower, upper] (everywhere when all its coefficients are).
bool pole_within(const DescriptionRationalFunction &r, double lower, double upper)
{
    double roots[2];
    bool simple;
    const int count = real_roots(r.d, r.e, r.f, roots, simple);
    // real_roots answers 0 both for a denominator without zeros and for one that is zero
    // throughout; only the second is a pole.
    if (count == 0)
        return r.d == 0.0 && r.e == 0.0 && r.f == 0.0;
    for (int i = 0; i < count; ++i)
        if (roots[i] >= lower && roots[i] <= upper)
            return true;
    return false;
}

// The places in (lower, upper) where the function turns: the simple roots of
// the numerator of its derivative, (ae - bd) x^2 + 2(af - cd) x + (bf - ce).
int turns_within(const DescriptionRationalFunction &r, double lower, double upper, double turns[2])
{
    // The denominator of the derivative is a square, so the numerator alone decides where the
    // slope changes its sign.
    double roots[2];
    bool simple;
    const int count = real_roots(r.a * r.e - r.b * r.d, 2.0 * (r.a * r.f - r.c * r.d), r.b * r.f - r.c * r.e, roots,
                                 simple);
    int inside = 0;
    for (int i = 0; simple && i < count; ++i)
        if (roots[i] > lower && roots[i] < upper)
            turns[inside++] = roots[i];
    return inside;
}

} // namespace

// Does not look for poles: where the denominator is 0 the division gives an infinity or NaN, so
// callers test for poles first.
double DescriptionRationalFunction::internal_of(double physical) const
{
    const double x = physical;
    return (a * x * x + b * x + c) / (d * x * x + e * x + f);
}

// Returns 1 for rising, -1 for falling and 0 when the function has no single direction: it is
// constant, turns or has a pole in the interval, or the interval is empty or not finite. Comparing
// the two ends proves a direction only because poles and turns were ruled out before.
int DescriptionRationalFunction::direction_within(double lower, double upper) const
{
    double turns[2];
    // Written as a negation so that a NaN limit fails too.
    if (!(lower < upper) || !std::isfinite(lower) || !std::isfinite(upper) || pole_within(*this, lower, upper) ||
        turns_within(*this, lower, upper, turns) > 0)
        return 0;
    const double rise = internal_of(upper) - internal_of(lower);
    return rise > 0.0 ? 1 : rise < 0.0 ? -1 : 0;
}

// Of two solutions it takes the one nearer to the interval, and the smaller on a tie. With
// internal = x^2, the value 9 has the roots -3 and 3; for 0..10 their distances are 3 and 0, so
// the result is 3. Without a solution it returns the end whose internal value comes closest. A
// root outside the interval is returned as it is, not clamped.
double DescriptionRationalFunction::physical_of(double internal, double lower, double upper) const
{
    // INT * (d x^2 + e x + f) = a x^2 + b x + c, solved for x.
    double roots[2];
    bool simple;
    const int count = real_roots(a - internal * d, b - internal * e, c - internal * f, roots, simple);
    if (count == 0)
        return std::fabs(internal_of(lower) - internal) <= std::fabs(internal_of(upper) - internal) ? lower : upper;
    auto distance = [&](double x) { return x < lower ? lower - x : x > upper ? x - upper : 0.0; };
    return count == 2 && distance(roots[1]) < distance(roots[0]) ? roots[1] : roots[0];
}

// Collects the internal values that the physical interval reaches, as separate ranges in rising
// order. For 1/x on [-1, 1] the pole at 0 makes two branches: the first runs from minus infinity
// to -1, the second from 1 to infinity. One range from lowest to highest would wrongly include 0.
bool DescriptionRationalFunction::internal_ranges_within(double lower, double upper, DescriptionRawRanges &ranges) const
{
    ranges.count = 0;
    // Unlike direction_within this accepts an interval of a single point, which still has a value.
    if (!(lower <= upper) || (d == 0.0 && e == 0.0 && f == 0.0))
        return false;
    // The poles within split the interval into branches.
    double poles[2];
    bool simple;
    // Two poles inside and the two ends make four cuts and three branches, so most must not go
    // below 3.
    double cuts[DescriptionRawRanges::most + 1] = {lower};
    int cut_count = 1;
    // Only poles strictly inside cut the interval; one that lies on an end is dealt with by
    // end_value.
    for (int i = 0, count = real_roots(d, e, f, poles, simple); i < count; ++i)
        if (poles[i] > lower && poles[i] < upper)
            cuts[cut_count++] = poles[i];
    cuts[cut_count++] = upper;
    const auto is_pole = [&](double x) { return d * x * x + e * x + f == 0.0; };
    const double infinity = std::numeric_limits<double>::infinity();
    for (int i = 0; i + 1 < cut_count; ++i) {
        const double from = cuts[i], to = cuts[i + 1];
        // At a pole the branch runs off to the infinity of the sign its
        // values take just inside it.
        const double inside = (to - from) * 1e-9;
        // Only the sign just inside the branch matters at a pole, so a step of a billionth of the
        // branch width is taken from the end; for the upper end the step is negative.
        const auto end_value = [&](double x, double toward) {
            if (!is_pole(x))
                return internal_of(x);
            return internal_of(x + toward) < 0 ? -infinity : infinity;
        };
        double lowest = std::min(end_value(from, inside), end_value(to, -inside));
        double highest = std::max(end_value(from, inside), end_value(to, -inside));
        double turns[2];
        // The ends miss an extreme in between: x^2 on [-1, 2] has 1 and 4 at its ends, but its
        // turn at 0 lowers the range to 0..4.
        for (int t = 0, count = turns_within(*this, from, to, turns); t < count; ++t) {
            lowest = std::min(lowest, internal_of(turns[t]));
            highest = std::max(highest, internal_of(turns[t]));
        }
        if (!std::isnan(lowest) && !std::isnan(highest))
            ranges.range[ranges.count++] = {lowest, highest};
    }
    // In rising order, those that overlap joined.
    std::sort(ranges.range, ranges.range + ranges.count);
    // Joins in place: joined never passes i, so no range is overwritten before it was read. Ranges
    // that merely touch are joined too.
    int joined = 0;
    for (int i = 0; i < ranges.count; ++i) {
        if (joined > 0 && ranges.range[i].first <= ranges.range[joined - 1].second)
            ranges.range[joined - 1].second = std::max(ranges.range[joined - 1].second, ranges.range[i].second);
        else
            ranges.range[joined++] = ranges.range[i];
    }
    ranges.count = joined;
    return joined > 0;
}

// A conversion that is not linear passes the value through unchanged, and the caller is not told.
// The identity skips the arithmetic, so the value stays exactly as it was copied.
void DescriptionConversion::apply_linear(const DescriptionValue &in, DescriptionValue &out) const
{
    out.copy_from(in);
    double factor, offset;
    if (conversion_type() == identity || !linear_coefficients(factor, offset))
        return;
    out.multiply(DescriptionValue(factor));
    out.add(DescriptionValue(offset));
}

DescriptionEvent::DescriptionEvent() : DescriptionNode(kind_number, "NNR")
{
    set_data_word(0, 1);
    set_data_word(1, 1);
}

DescriptionLayer::DescriptionLayer()
    : DescriptionNode(kind_number, "NPRLLLLLLLLLLLLLLLLLLLLL")
{
}

// Clears the parent pointers that append_to_list set; otherwise a lookup from a surviving child
// would climb into a destroyed layer.
DescriptionLayer::~DescriptionLayer()
{
    // The children may outlive this layer through other references.
    DescriptionListIterator it(data_list(child_layers_word));
    for (DescriptionNode *child = it.first(); child; child = it.next())
        static_cast<DescriptionLayer *>(child)->set_plain_pointer(1, nullptr);
}

// Sets the parent pointer that the chain lookups climb. Only the list of child layers does so; a
// layer appended to another list keeps its parent, and one appended under a second parent points
// to the latter.
void DescriptionLayer::append_to_list(int word, DescriptionNode *node)
{
    DescriptionNode::append_to_list(word, node);
    if (word == child_layers_word && node && node->kind() == kind_number)
        static_cast<DescriptionLayer *>(node)->set_plain_pointer(1, this);
}

namespace {
// The list of `word` in this layer, then in each parent up to the root; the
// first node the list's `find` answers wins.
template <typename Find>
DescriptionNode *find_up_the_chain(const DescriptionLayer *layer, int word, const Find &find)
{
    // A nearer layer hides an entry of the same name further up. The loop ends only at a layer
    // without a parent, so parents must not form a circle.
    for (; layer; layer = layer->parent()) {
        if (const DescriptionList *list = layer->data_list(word)) {
            if (DescriptionNode *found = find(*list))
                return found;
        }
    }
    return nullptr;
}
}

DescriptionNode *DescriptionLayer::find_in_chain(int word, const char *name) const
{
    return find_up_the_chain(this, word, [name](const DescriptionList &list) { return list.find_by_name(name); });
}

DescriptionNode *DescriptionLayer::find_id_in_chain(int word, const char *id) const
{
    return find_up_the_chain(this, word, [id](const DescriptionList &list) { return list.find_by_id(id); });
}

DescriptionParamSet::DescriptionParamSet() : DescriptionNode(kind_number, "L") {}

// The cast relies on the list holding nothing but DescriptionValue nodes, which is what
// value_named appends.
DescriptionValue *DescriptionParamSet::find(const char *name) const
{
    const DescriptionList *values = data_list(0);
    return values ? static_cast<DescriptionValue *>(values->find_by_name(name)) : nullptr;
}

// Finds or creates, so setting a name again changes the existing value instead of adding a second
// one.
DescriptionValue *DescriptionParamSet::value_named(const char *name)
{
    if (DescriptionValue *value = find(name))
        return value;
    DescriptionValue *value = new DescriptionValue;
    value->set_name(name);
    append_to_list(0, value);
    return value;
}

void DescriptionParamSet::set_int(const char *name, int32_t value)
{
    value_named(name)->set_int(value);
}

void DescriptionParamSet::set_string(const char *name, const DescriptionString &text)
{
    value_named(name)->set_string(text);
}

void DescriptionParamSet::set_list(const char *name, DescriptionList *list)
{
    value_named(name)->set_list(list);
}

namespace {
// The code is the index into the table, whose size is deduced, so a text added at the end needs no
// other change, while one inserted in the middle shifts the codes after it. A code outside gives
// the starred text, which differs from the plain one at index 0.
template <size_t N>
const char *enumeration_text(const char *const (&texts)[N], int code)
{
    return code >= 0 && size_t(code) < N ? texts[code] : "*Undefined*";
}
}

const char *description_byte_order_text(int code)
{
    static const char *const texts[] = {"Undefined", "BigEndian", "LittleEndian"};
    return enumeration_text(texts, code);
}

const char *description_layer_type_text(int code)
{
    static const char *const texts[] = {"Undefined", "Doc",        "Library",    "Variant", "BaseVariant",
                                        "Protocol",  "Functional", "Project",    "Module"};
    return enumeration_text(texts, code);
}

const char *description_parameter_semantic_text(int code)
{
    static const char *const texts[] = {"Undefined", "Case",        "LocalId", "DataId",     "DataPackageId", "ServiceId",
                                        "ServiceIdRq", "Data",      "AccessMode", "Address", "SubFunction",   "ParameterId"};
    return enumeration_text(texts, code);
}

const char *description_memory_type_text(int code)
{
    static const char *const texts[] = {"Undefined", "Ram", "Rom", "Eprom", "Eeprom", "Flash", "Register"};
    return enumeration_text(texts, code);
}

const char *description_segment_type_text(int code)
{
    static const char *const texts[] = {"Undefined", "Reserved", "Code", "Variables", "Data", "Parameters"};
    return enumeration_text(texts, code);
}

const char *description_memory_attribute_text(int code)
{
    static const char *const texts[] = {"Undefined", "Intern", "Extern"};
    return enumeration_text(texts, code);
}

const char *description_protocol_type_text(int code)
{
    static const char *const texts[] = {"Undefined", "KWP", "CCP", "XCP"};
    return enumeration_text(texts, code);
}

const char *description_transport_type_text(int code)
{
    static const char *const texts[] = {"Undefined", "CAN", "CAN-ISO15765", "CAN-VWTP2", "CAN-IVLAN",
                                        "UDP",       "TCP", "SPI",          "SCI"};
    return enumeration_text(texts, code);
}

const char *description_base_type_text(int code)
{
    static const char *const texts[] = {"BtUndefined",     "BtInteger",       "BtUInteger",  "BtIeee32",
                                        "BtIeee64",        "BtStringAscii",   "BtStringUtf8", "BtStringUnicode",
                                        "BtBytefield",     "BtBitfield",      "BtBoolean"};
    return enumeration_text(texts, code);
}

// The slash is always there, even with an unknown type or byte order beside it. Type 2 with order
// 2 gives UInt/LE; type 3 with 16 bits and order 1 gives IEEE16/BE. The codes are those of
// description_base_type_text and description_byte_order_text, but the types after 8 have no short
// text.
std::string description_type_short_text(int base_type, int bit_length, int byte_order)
{
    static const char *const base_types[] = {"",      "Int",  "UInt",    "IEEE32",   "IEEE64",
                                             "ASCII", "UTF8", "Unicode", "Bytefield"};
    constexpr int ieee32 = 3;
    std::string text;
    // A 16-bit float has the base type of a 32-bit one: its bit length tells them apart.
    if (base_type == ieee32 && bit_length == 16)
        text = "IEEE16";
    else if (base_type > 0 && base_type < int(std::size(base_types)))
        text = base_types[base_type];
    text += '/';
    if (byte_order == 1)
        text += "BE";
    else if (byte_order == 2)
        text += "LE";
    return text;
}

const char *description_conversion_type_text(int code)
{
    static const char *const texts[] = {"CtUndefined", "CtIdentity", "CtRational",      "CtLinear", "CtTable",
                                        "CtFormula",   "CtCode",     "CtInterpolation", "CtScale"};
    return enumeration_text(texts, code);
}

// A mask of up to 32 bits is stored as an integer with the same bits, so 0xFFFFFFFF becomes -1. A
// wider one becomes eight bytes, lowest first: for 0x100000000 only byte 4 is 1. The caller
// receives a newly allocated node.
DescriptionValue *DescriptionDataType::new_bit_mask(uint64_t mask)
{
    if (mask <= UINT32_MAX)
        return new DescriptionValue(int32_t(uint32_t(mask)));
    std::vector<uint8_t> bytes(8);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(mask >> (8 * i));
    auto *value = new DescriptionValue;
    value->set_data(bytes, uint32_t(bytes.size()));
    return value;
}

// Reads back both forms that new_bit_mask writes. Data of any size other than eight bytes is not
// taken as a wide mask, and the mask is 0 whenever the result is false.
bool DescriptionDataType::bit_mask(const DescriptionNode *node, uint64_t &mask)
{
    mask = 0;
    if (!node || node->kind() != DescriptionValue::kind_number)
        return false;
    const auto *value = static_cast<const DescriptionValue *>(node);
    if (value->is_data() && value->data_bytes().size() == 8) {
        for (size_t i = 0; i < 8; ++i)
            mask |= uint64_t(value->data_bytes()[i]) << (8 * i);
        return true;
    }
    if (!value->is_int() && !value->is_double())
        return false;
    // The step through uint32_t prevents sign extension: a stored -1 comes back as 0xFFFFFFFF, not
    // as 64 set bits.
    mask = uint32_t(value->to_int());
    return true;
}
