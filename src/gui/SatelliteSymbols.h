#pragma once
#include <QColor>
#include <QPointF>

#include "views/SatelliteTypes.h"

class QPainter;

inline QColor ToQColor(Rgb rgb) {
    return QColor::fromRgba(rgb);
}

// The sky plot's symbols, drawn as vectors so they stay sharp at any size: one shape per
// constellation (GPS circle, GLONASS square, BDS triangle, SBAS hexagon, Galileo diamond,
// QZSS pentagon, NavIC inverted triangle), filled with the state colour and outlined with the
// darker state colour; a satellite without signal has a dashed outline.
void DrawSatelliteSymbol(QPainter& painter, Constellation constellation, SatState state,
                         QPointF centre, double size);
