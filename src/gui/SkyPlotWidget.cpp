/*
 * Paints the SatelliteViews sky model, which uses a fixed logical plot SkyModel::Width x Height.
 * The plot is centred and scaled uniformly to the widget. The order is: elevation rings, the
 * cross, an optional BDS tint, the compass letters, the antenna status, then each item's symbol
 * and label. The constructor schedules a repaint on SkyChanged, and Generation gives the sky
 * generation to the base class.
 */
#include "gui/SkyPlotWidget.h"

#include <QPainter>
#include <algorithm>

#include "gui/SatelliteSymbols.h"
#include "views/SatelliteViews.h"

SkyPlotWidget::SkyPlotWidget(const SatelliteViews& model, QWidget* parent)
    : CachedPlotWidget(parent), model_(model) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&model_, &SatelliteViews::SkyChanged, this, qOverload<>(&QWidget::update));
}

quint64 SkyPlotWidget::Generation() const {
    return model_.SkyGeneration();
}

void SkyPlotWidget::Draw(QPainter& p) {
    const SkyModel& sky = model_.Sky();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The model's plot, centred and scaled to the widget.
    const double scale = std::min(width(), height()) / double(SkyModel::Width);
    p.translate((width() - SkyModel::Width * scale) / 2.0,
                (height() - SkyModel::Height * scale) / 2.0);
    p.scale(scale, scale);

    // Background: horizon, 30 and 60 degree rings, the cross and the compass points.
    const SkyPoint c = SkyCentre(SkyModel::Width, SkyModel::Height);
    const QPointF centre(c.x, c.y);
    // The horizon ring's radius is half of sky.radius. The item positions come from the model and
    // are not derived here.
    const double horizon = sky.radius / 2.0;
    p.setBrush(Qt::NoBrush);
    // Pen widths are divided by the scale so the strokes stay about 1.2 and 1 device pixels wide
    // after p.scale.
    p.setPen(QPen(QColor(150, 150, 150), 1.0 / scale * 1.2));
    for (int el : {0, 30, 60}) {
        // Elevation maps linearly to radius: 0 degrees gives the horizon, 30 gives 2/3 of it and
        // 60 gives 1/3.
        const double r = (90 - el) / 90.0 * horizon;
        p.drawEllipse(centre, r, r);
    }
    p.setPen(QPen(QColor(200, 200, 200), 1.0 / scale));
    p.drawLine(centre - QPointF(horizon, 0), centre + QPointF(horizon, 0));
    p.drawLine(centre - QPointF(0, horizon), centre + QPointF(0, horizon));
    if (sky.bdsBackground) {
        p.setPen(Qt::NoPen);
        // The tint is almost transparent (alpha 18) and is drawn after the rings and the cross,
        // which still show through it.
        p.setBrush(QColor(198, 0, 0, 18));
        p.drawEllipse(centre, horizon, horizon);
    }
    QFont compass = font();
    compass.setBold(true);
    compass.setPointSizeF(7.5);
    p.setFont(compass);
    p.setPen(QColor(90, 90, 90));
    // Each letter is centred in a 14 x 10 box placed 5 logical units outside the horizon.
    const double o = horizon + 5;
    const QSizeF box(14, 10);
    auto letter = [&](QPointF at, const char* text) {
        p.drawText(QRectF(at - QPointF(box.width() / 2, box.height() / 2), box), Qt::AlignCenter,
                   QString::fromLatin1(text));
    };
    letter(centre + QPointF(0, -o), "N");
    letter(centre + QPointF(o, 0), "E");
    letter(centre + QPointF(0, o), "S");
    letter(centre + QPointF(-o, 0), "W");

    // Antenna status in the top-left corner.
    if (sky.antennaStatus != 0) {
        // Both tables are indexed by antennaStatus. Entry 0 is never read here because status 0
        // skips this block.
        static const QColor Colours[] = {QColor(), QColor(0, 160, 0), QColor(230, 140, 0),
                                         QColor(210, 0, 0)};
        static const char* const Texts[] = {"", "ANT", "OPEN", "SHORT"};
        p.setPen(QPen(Colours[sky.antennaStatus], 1.2));
        // Three strokes draw a small Y-shaped antenna: a vertical mast and two arms that meet at
        // (6, 8).
        p.drawLine(QPointF(6, 4), QPointF(6, 14));
        p.drawLine(QPointF(2, 4), QPointF(6, 8));
        p.drawLine(QPointF(10, 4), QPointF(6, 8));
        QFont small = font();
        small.setPointSizeF(5.5);
        p.setFont(small);
        p.drawText(QRectF(12, 3, 40, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(Texts[sky.antennaStatus]));
    }

    QFont label = font();
    label.setBold(true);
    for (const SkyItem& item : sky.items) {
        const QPointF at(item.at.x, item.at.y);
        // Dots style draws a square for BDS markers and a circle for everything else, using the
        // model's own colours. The other style uses the constellation shapes from
        // DrawSatelliteSymbol.
        if (sky.style == SkyStyle::Dots) {
            p.setBrush(ToQColor(item.fill));
            p.setPen(QPen(ToQColor(item.outline), 1.2));
            const double r = item.size / 2.0;
            if (item.bdsMarker) {
                p.drawRect(QRectF(at.x() - r, at.y() - r, item.size, item.size));
            } else {
                p.drawEllipse(at, r, r);
            }
        } else {
            DrawSatelliteSymbol(p, item.constellation, item.state, at, item.size);
        }
        QString text = item.label;
        // A nonzero letter is put in front of the label.
        if (item.letter) text.prepend(QChar::fromLatin1(item.letter));
        label.setPointSizeF(item.labelPointSize);
        p.setFont(label);
        p.setPen(ToQColor(item.labelColour));
        // Centred just above the symbol's centre (above the small BDS markers).
        const double h = std::max(item.size, 12) * 0.75;
        p.drawText(QRectF(at.x() - 20, at.y() - h + 1, 40, h), Qt::AlignHCenter | Qt::AlignBottom,
                   text);
    }
}
