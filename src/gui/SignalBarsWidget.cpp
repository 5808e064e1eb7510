/*
 * Paints the signal bars from the BarsModel of SatelliteViews. The model gives its geometry in a
 * logical plot, LogicalWidth wide with a strip BarStripHeight high. Draw maps that plot through X,
 * which scales by sx, and Y, which adds TopMargin to a strip coordinate and then scales by sy. It
 * draws in this order: the dotted C/No scale, the strip baseline, the bars with their labels, the
 * second C/No values and the reference line. Ctrl-click and double-click are turned into signals
 * for the window.
 */
#include "gui/SignalBarsWidget.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "gui/SatelliteSymbols.h"
#include "views/SatelliteViews.h"

SignalBarsWidget::SignalBarsWidget(const SatelliteViews& model, QWidget* parent)
    : CachedPlotWidget(parent), model_(model) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&model_, &SatelliteViews::GridChanged, this, qOverload<>(&QWidget::update));
}

quint64 SignalBarsWidget::Generation() const {
    return model_.GridGeneration();
}

void SignalBarsWidget::Draw(QPainter& p) {
    const BarsModel& bars = model_.Bars();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double sx = width() / double(LogicalWidth);
    // Example: a 1550 x 171 widget gives sx = 2 and sy = 1 (LogicalHeight = 20 + 135 + 16 = 171),
    // so textScale = 1.
    const double sy = height() / double(LogicalHeight);
    // Texts are scaled with the smaller factor so they keep their shape.
    const double textScale = std::min(sx, sy);
    auto X = [&](double x) { return x * sx; };
    // Y(0) is the top of the strip and Y(BarStripHeight) is its bottom, TopMargin lower on the
    // widget.
    auto Y = [&](double stripY) { return (TopMargin + stripY) * sy; };

    // The strip the bars are cut from: red for weak signals, yellow about 33 dB-Hz, green from
    // about 43 dB-Hz up.
    QLinearGradient strip(0, Y(BarStripHeight), 0, Y(0));
    // The gradient spans the whole strip, from red at the bottom (0.0) to green at the top (1.0).
    // Every bar is filled with this same brush, so a colour marks an absolute C/No height rather
    // than being stretched over each bar.
    strip.setColorAt(0.0, QColor(200, 0, 0));
    strip.setColorAt(0.2, QColor(255, 120, 0));
    strip.setColorAt(0.45, QColor(240, 220, 0));
    strip.setColorAt(0.6, QColor(60, 210, 60));
    strip.setColorAt(1.0, QColor(0, 190, 90));

    // C/No scale on the left: 10 to 50 dB-Hz.
    QFont axis = font();
    axis.setPointSizeF(7 * textScale);
    p.setFont(axis);
    for (int cno = 10; cno <= 50; cno += 10) {
        const double y = Y(CnoToY(cno));
        p.setPen(QPen(QColor(60, 60, 75), 1, Qt::DotLine));
        p.drawLine(QPointF(X(BarPlotLeft), y), QPointF(X(BarPlotLeft + BarPlotWidth), y));
        p.setPen(QColor(160, 160, 170));
        // Each scale number sits in a box 16 logical pixels high, centred on its line and
        // right-aligned 4 logical pixels left of the plot.
        p.drawText(QRectF(0, y - 8 * sy, X(BarPlotLeft) - 4 * sx, 16 * sy),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(cno));
    }
    p.setPen(QColor(120, 120, 130));
    p.drawLine(QPointF(X(BarPlotLeft), Y(BarStripHeight)),
               QPointF(X(BarPlotLeft + BarPlotWidth), Y(BarStripHeight)));

    // max(1, slotCount) prevents a division by zero when there are no slots. For example, 15 slots
    // give 735 / 15 = 49 logical pixels each.
    const double slot = double(BarPlotWidth) / std::max(1, bars.slotCount);
    QFont numbers = font();
    // The label size is slot / 5, clamped to 5..8 points and then scaled. A 49-pixel slot gives
    // 9.8, which is clamped to 8. A 20-pixel slot gives 4, which is raised to 5.
    numbers.setPointSizeF(std::min(8.0, std::max(5.0, slot / 5.0)) * textScale);
    for (const SignalBar& b : bars.bars) {
        const BarGeometry& g = b.geometry;
        // A bar that is not drawn still gets its label below the strip.
        if (g.drawn) {
            // Each bar runs from its top down to the strip bottom, and the shared gradient brush
            // gives it the strip's colours at those heights.
            const QRectF r(X(g.left), Y(g.top), X(g.width), Y(BarStripHeight) - Y(g.top));
            p.fillRect(r, strip);
        }
        p.setFont(numbers);
        p.setPen(ToQColor(StateColour(b.state)));
        // The label box is one slot wide, centred on the bar's centre, and starts 1 pixel below
        // the strip.
        p.drawText(QRectF(X(g.left + g.width / 2.0 - slot / 2), Y(BarStripHeight) + 1, X(slot),
                          BottomMargin * sy),
                   Qt::AlignHCenter | Qt::AlignTop, b.label);
    }

    // Second C/No values over their bars.
    QFont second = font();
    second.setPointSizeF(bars.cno2PointSize * textScale);
    p.setFont(second);
    p.setPen(ToQColor(SatColours::Yellow));
    for (const SignalBar& b : bars.bars) {
        // A zero or negative second C/No is treated as absent and is not drawn.
        if (b.cno2 <= 0) continue;
        const BarGeometry& g = b.geometry;
        // The box starts at cno2Y and is 13 logical pixels high, with the text aligned to its
        // bottom edge.
        p.drawText(QRectF(X(g.left + g.width / 2.0 - slot / 2), Y(b.cno2Y), X(slot), 13 * sy),
                   Qt::AlignHCenter | Qt::AlignBottom, QString::number(b.cno2));
    }

    if (bars.referenceCno > 0) {
        // The pen width follows the vertical scale but stays at least 1 pixel.
        p.setPen(QPen(ToQColor(SatColours::ReferenceLine), std::max(1.0, sy)));
        p.drawLine(QPointF(X(BarPlotLeft), Y(bars.referenceY)),
                   QPointF(X(BarPlotLeft + BarPlotWidth), Y(bars.referenceY)));
    }
}

void SignalBarsWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))
        emit ReferenceLineRequested();
    // The event is passed on to QWidget after the signal in both handlers.
    QWidget::mousePressEvent(event);
}

void SignalBarsWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit TestCyclePanelToggled();
    QWidget::mouseDoubleClickEvent(event);
}
