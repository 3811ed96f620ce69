/*
 * Ties Qwt sliders, dials and thermometers to their bound signals. The slider and dial send: each
 * display update truncates the position and posts it when it differs from the last one posted. The
 * thermometer goes the other way and takes the newest value out of its binding. Each item sets its
 * scale in refresh_display, from scale_range and panel_scale_step, and PanelSignalBinding::resolve
 * calls that when a new signal is bound. Without a bound signal the scale stays as it is.
 */
#include "windows/panel/panel_qwt_items.h"

#include "core/signal_record.h"
#include "core/vyr_signal_if.h"
#include "settings/debug_trace.h"
#include "windows/panel/panel_signal_binding.h"

#include <QResizeEvent>

#include <qwt_dial_needle.h>
#include <qwt_round_scale_draw.h>
#include <qwt_slider.h>
#include <qwt_thermo.h>

#include <cmath>

namespace {

// The bound signal's range (or the binding's own), -10 to 10 when empty;
// false without a bound signal.
bool scale_range(const VyrPanelItem *item, double &minimum, double &maximum)
{
    const PanelSignalBinding *binding = item->first_binding();
    // The outputs stay unset here and the callers hold them uninitialised, so each returns on
    // false before reading them.
    if (!binding || !binding->signal())
        return false;
    minimum = binding->override_range ? binding->range_minimum : binding->signal()->min();
    maximum = binding->override_range ? binding->range_maximum : binding->signal()->max();
    if (maximum <= minimum) {
        minimum = -10.0;
        maximum = 10.0;
    }
    return true;
}

} // namespace

// Returns a step size: 1, 2 or 5 times a power of ten, whichever divides the range into a count
// nearest to target_steps. For 0 to 100 and a target of 10, the steps 1, 2 and 5 are off by 90, 40
// and 10, and 10 is off by 0 and wins.
double panel_scale_step(double lower, double upper, double target_steps)
{
    double range;
    if (lower < 0.0 && upper > 0.0) {
        // Only the larger side of zero is measured, so it gets half the steps: -10 to 10 with a
        // target of 10 becomes range 10 with target 5, and the step is 2.
        target_steps /= 2.0;
        range = std::max(upper, -lower);
    } else {
        range = upper >= 0.0 ? upper : -lower;
    }
    double best_distance = 100.0;
    // A range of 1 or less keeps this step, as no candidate is tried.
    double step = 1.0;
    if (range > 1.0) {
        for (double k = 1.0;; k *= 10.0) {
            for (double candidate : {k, 2.0 * k, 5.0 * k}) {
                const double distance = std::fabs(range / candidate - target_steps);
                if (distance < best_distance) {
                    best_distance = distance;
                    step = candidate;
                }
            }
            debug_trace("upper=%lf, steps_a=%lf, steps_b=%lf, step_size=%lf, tss=%lf, mindist=%lf", range, range / k,
                        range / (2.0 * k), step, k, best_distance);
            // The next power of ten is tried while at least two steps of k fit into the range and
            // no exact match was found.
            if (!(range / (2.0 * k) >= 1.0 && best_distance > 0.0))
                break;
        }
    }
    debug_trace("step_size=%lf", step);
    return step;
}

void VyrQwtDial::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    const QSize old = event->oldSize();
    // The side that changed sets the size: 100x100 pulled to 100x150 becomes 150x150. The event
    // raised by that resize has equal sides, so it does not resize again.
    if (size.width() == old.width() && size.height() != old.height() && size.width() != size.height())
        resize(size.height(), size.height());
    else if (size.height() == old.height() && size.width() != old.width() && size.width() != size.height())
        resize(size.width(), size.width());
    QwtDial::resizeEvent(event);
}

void VyrQwtPanelSendingItem::reset_display()
{
    const PanelSignalBinding *binding = first_binding();
    if (!binding)
        return;
    const double start = binding->default_value_valid ? binding->default_value : 0.0;
    set_position(start);
    // The negated start makes the next update post a nonzero default: 5 is compared with -5 and
    // sent. A start of 0 equals its negation, so nothing is sent until the position reaches
    // another whole number.
    m_last_sent = -start;
}

void VyrQwtPanelSendingItem::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->signal())
        return;
    // The whole position, as the scale shows it.
    const double value = std::trunc(position());
    // m_last_sent moves on only after a successful post, so a refused value is tried again at the
    // next update.
    if (value != m_last_sent && post_control_value(binding->signal(), value))
        m_last_sent = value;
}

VyrQwtPanelItemSlider::VyrQwtPanelItemSlider(QWidget *parent, uint32_t orientation)
    : m_horizontal(orientation == 0)
{
    auto *slider = new QwtSlider(m_horizontal ? Qt::Horizontal : Qt::Vertical, parent);
    // Below a horizontal slider, right of a vertical one.
    slider->setScalePosition(QwtSlider::LeadingScale);
    slider->resize(slider->sizeHint());
    set_widget(slider);
    add_property_value(PanelItemValue::Double, 1, "value", 128);
    connect(slider, &QwtSlider::valueChanged, this, &VyrQwtPanelItemSlider::value_changed);
    add_binding(std::make_unique<PanelSignalBinding>(this));
}

VyrPanelItem *VyrQwtPanelItemSlider::create(QWidget *parent, uint32_t variant)
{
    return new VyrQwtPanelItemSlider(parent, variant);
}

void VyrQwtPanelItemSlider::value_changed()
{
    load_property_values();
}

double VyrQwtPanelItemSlider::position() const
{
    return static_cast<QwtSlider *>(widget())->value();
}

void VyrQwtPanelItemSlider::set_position(double value)
{
    static_cast<QwtSlider *>(widget())->setValue(value);
}

void VyrQwtPanelItemSlider::refresh_display()
{
    double minimum, maximum;
    if (!scale_range(this, minimum, maximum))
        return;
    auto *slider = static_cast<QwtSlider *>(widget());
    slider->setScale(minimum, maximum);
    // For -10 to 10 a horizontal slider gets a step of 5, a vertical one a step of 2.
    slider->setScaleStepSize(panel_scale_step(minimum, maximum, m_horizontal ? 5.0 : 10.0));
    slider->setPageSteps(1);
}

VyrQwtPanelItemDial::VyrQwtPanelItemDial(QWidget *parent)
{
    auto *dial = new VyrQwtDial(parent);
    // The arc covers 270 degrees and leaves a gap of 90 between its ends.
    dial->setScaleArc(45, 315);
    dial->scaleDraw()->setTickLength(QwtScaleDiv::MinorTick, 0);
    dial->scaleDraw()->setTickLength(QwtScaleDiv::MediumTick, 4);
    dial->scaleDraw()->setTickLength(QwtScaleDiv::MajorTick, 8);
    dial->scaleDraw()->setPenWidth(1);
    dial->setNeedle(new QwtDialSimpleNeedle(QwtDialSimpleNeedle::Arrow, true, Qt::red, Qt::darkRed));
    dial->resize(dial->sizeHint());
    set_widget(dial);
    add_binding(std::make_unique<PanelSignalBinding>(this));
}

VyrPanelItem *VyrQwtPanelItemDial::create(QWidget *parent, uint32_t)
{
    return new VyrQwtPanelItemDial(parent);
}

double VyrQwtPanelItemDial::position() const
{
    return static_cast<QwtDial *>(widget())->value();
}

void VyrQwtPanelItemDial::set_position(double value)
{
    static_cast<QwtDial *>(widget())->setValue(value);
}

void VyrQwtPanelItemDial::refresh_display()
{
    double minimum, maximum;
    if (!scale_range(this, minimum, maximum))
        return;
    auto *dial = static_cast<QwtDial *>(widget());
    dial->setScale(minimum, maximum);
    dial->setScaleStepSize(panel_scale_step(minimum, maximum, 10.0));
}

VyrQwtPanelItemThermo::VyrQwtPanelItemThermo(QWidget *parent)
{
    auto *thermo = new QwtThermo(parent);
    thermo->resize(thermo->sizeHint());
    set_widget(thermo);
    add_binding(std::make_unique<PanelSignalBinding>(this));
}

VyrPanelItem *VyrQwtPanelItemThermo::create(QWidget *parent, uint32_t)
{
    return new VyrQwtPanelItemThermo(parent);
}

void VyrQwtPanelItemThermo::update_display(const TimeValue &)
{
    PanelSignalBinding *binding = first_binding();
    if (!binding || !binding->values().changed)
        return;
    // Taking clears the changed mark even when nothing is shown below. After a binding reset
    // has_value is false, and the thermometer keeps its last reading.
    const PanelSignalBinding::Values values = binding->take_values();
    if (values.has_value && binding->signal()) {
        static_cast<QwtThermo *>(widget())->setValue(values.current.type == SignalValue::Int
                                                         ? double(values.current.int_value)
                                                         : values.current.double_value);
    }
}

void VyrQwtPanelItemThermo::refresh_display()
{
    double minimum, maximum;
    if (!scale_range(this, minimum, maximum))
        return;
    auto *thermo = static_cast<QwtThermo *>(widget());
    thermo->setScale(minimum, maximum);
    thermo->setScaleStepSize(panel_scale_step(minimum, maximum, 10.0));
}
