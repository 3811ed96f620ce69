#include "widgets/graph/qgraphtext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

namespace {

// A running time axis labels new times without end: past this many texts the
// cache starts afresh.
const int most_texts = 256;

// QStaticText lays its text out at the screen's resolution: on a device of
// another one (an image for a screenshot, a printer) it would not put the
// glyphs where drawText does.
bool laid_out_as_on_screen(const QPainter &painter)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && painter.device() &&
           painter.device()->logicalDpiX() == int(std::lround(screen->logicalDotsPerInchX())) &&
           painter.device()->logicalDpiY() == int(std::lround(screen->logicalDotsPerInchY()));
}

} // namespace

const GraphTextCache::Shaped *GraphTextCache::shaped(QPainter &painter, const QString &text)
{
    if (!laid_out_as_on_screen(painter))
        return nullptr;
    if (painter.font() != m_font || m_texts.size() >= most_texts) {
        m_texts.clear();
        m_font = painter.font();
        m_ascent = QFontMetricsF(m_font).ascent();
    }
    auto found = m_texts.find(text);
    if (found == m_texts.end()) {
        QStaticText shaped_text(text);
        shaped_text.setTextFormat(Qt::PlainText);
        shaped_text.prepare(QTransform(), m_font);
        found = m_texts.insert(text, {shaped_text, painter.fontMetrics().horizontalAdvance(text),
                                      QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text)});
    }
    return &*found;
}

void GraphTextCache::draw(QPainter &painter, qreal x, qreal y, const QString &text)
{
    if (const Shaped *entry = shaped(painter, text))
        painter.drawStaticText(QPointF(x, y - m_ascent), entry->text);
    else
        painter.drawText(QPointF(x, y), text);
}

int GraphTextCache::width(QPainter &painter, const QString &text)
{
    const Shaped *entry = shaped(painter, text);
    return entry ? entry->width : painter.fontMetrics().horizontalAdvance(text);
}

qreal GraphTextCache::exact_width(QPainter &painter, const QString &text)
{
    const Shaped *entry = shaped(painter, text);
    return entry ? entry->exact_width : QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text);
}
