/*
 * Draws one vector symbol for a satellite. The constellation picks a path around the centre: a
 * square, a circle, or a regular polygon from Regular. The state picks the fill colour, the
 * outline colour and a dashed outline when there is no signal. The outline is scaled with the
 * symbol size.
 */
#include "gui/SatelliteSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <numbers>

#include "views/SatelliteRules.h"

namespace {
// A regular polygon of n corners on a circle of radius r, the first corner at `startDeg`
// (0 is straight up).
QPolygonF Regular(QPointF c, double r, int n, double startDeg) {
    QPolygonF p;
    for (int i = 0; i < n; ++i) {
        // Angles run clockwise from straight up because screen y grows downward (x uses sin, y
        // uses −cos). With n = 4 and start 0, the corners lie at 0, 90, 180 and 270 degrees: top,
        // right, bottom, left, which makes a diamond. A hexagon started at 30 degrees has flat top
        // and bottom edges.
        const double a = (startDeg + 360.0 * i / n) * std::numbers::pi / 180.0;
        p << QPointF(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
    }
    return p;
}
}  // namespace

void DrawSatelliteSymbol(QPainter& painter, Constellation constellation, SatState state,
                         QPointF centre, double size) {
    const double r = size / 2.0;
    QPainterPath path;
    switch (constellation) {
        case Constellation::Glonass:
            path.addRect(QRectF(centre.x() - r * 0.85, centre.y() - r * 0.85, r * 1.7, r * 1.7));
            break;
        case Constellation::Bds:
            // The upward triangle has radius 1.05 r and its circle centre 0.15 r below the given
            // centre. NavIC mirrors both, with its first corner at 180 degrees (pointing down) and
            // its centre 0.15 r above.
            path.addPolygon(Regular(centre + QPointF(0, r * 0.15), r * 1.05, 3, 0));
            break;
        case Constellation::Sbas:
            path.addPolygon(Regular(centre, r, 6, 30));
            break;
        case Constellation::Galileo:
            path.addPolygon(Regular(centre, r, 4, 0));
            break;
        case Constellation::Qzss:
            path.addPolygon(Regular(centre, r, 5, 0));
            break;
        case Constellation::NavIc:
            path.addPolygon(Regular(centre - QPointF(0, r * 0.15), r * 1.05, 3, 180));
            break;
        case Constellation::Gps:
        case Constellation::Unknown:
            path.addEllipse(centre, r * 0.9, r * 0.9);
            break;
    }
    path.closeSubpath();

    // save/restore hands the caller's pen, brush and render hints back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The outline width is size / 12, but never less than 1 pixel. For example, size 24 gives 2
    // and size 8 gives 1.
    QPen pen(ToQColor(OutlineColour(state)), std::max(1.0, size / 12.0));
    if (state == SatState::NoSignal) pen.setStyle(Qt::DashLine);
    painter.setBrush(ToQColor(StateColour(state)));
    painter.setPen(pen);
    painter.drawPath(path);
    painter.restore();
}
