#pragma once
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// What one finished TTFF measurement found.
struct TtffResult {
    int kind = 0;  // 1 hot, 2 warm, 4 cold, 8 factory
    QString tag;   // "(H)", "(W)", "(C)", "(F)"
    qint64 sentTick = 0;
    QDateTime sentTime;
    QDateTime fixTime;
    qint64 fixTick = 0;  // the fix sentence's arrival
    // When the receiver acknowledged the restart, in ms after the command; none when it did
    // not (or when the start was taken from the first second tick, for receivers without one).
    std::optional<qint64> ackAfterMs;
    // Time to first fix in ms. From the acknowledgement (or the first tick) to the fix with ms
    // precision; without one, the whole seconds the tick counted since the restart.
    qint64 ttffMs = 0;
    bool msPrecision = false;
    // From the first GGA at or after the fix; none when not reported.
    std::optional<int> satellitesUsed;
    std::optional<double> hdop;

    double TtffSeconds() const { return double(ttffMs) / 1000.0; }
};
