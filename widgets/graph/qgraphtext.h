#pragma once
// Texts the graph paints again and again (tick labels, legend lines) keep
// their shaping: shaping a string costs far more than drawing its glyphs, and
// most labels stay the same from one repaint to the next.
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;

class GraphTextCache
{
public:
    // Draws text in the painter's font and pen with its baseline starting at
    // (x, y): the pixels QPainter::drawText(x, y, text) sets. Only painters
    // at the screen's resolution use the cache; others draw the text.
    void draw(QPainter &painter, qreal x, qreal y, const QString &text);
    // The text's advance in the painter's font, in whole pixels as
    // QFontMetrics gives it and exact as QFontMetricsF does.
    int width(QPainter &painter, const QString &text);
    qreal exact_width(QPainter &painter, const QString &text);

private:
    struct Shaped {
        QStaticText text;
        int width;
        qreal exact_width;
    };
    // The text shaped for the painter's font; null when the painter's device
    // is not at the screen's resolution.
    const Shaped *shaped(QPainter &painter, const QString &text);

    QHash<QString, Shaped> m_texts;
    QFont m_font;
    qreal m_ascent = 0.0;
};
