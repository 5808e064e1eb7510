/*
 * Maps a dead-reckoning receiver's firmware version to its speed source, by the single letter
 * right after the version's first '_', and names each source for the source button and for the
 * report.
 */
#include "dr/DrSpeedSource.h"

#include <utility>

DrSensorType DrSensorTypeFromVersion(QByteArrayView version) {
    // With the prefix dropped, "1500,STDB_O_1.0" reads as "STDB_O_1.0": the letter after the first
    // '_' is 'O', giving the odometer.
    if (version.startsWith("1500,")) version = version.sliced(5);
    const qsizetype first = version.indexOf('_');
    // No '_', or a '_' as the last character, leaves no letter to read.
    if (first < 0 || first + 1 >= version.size()) return DrSensorUnknown;
    static constexpr std::pair<char, DrSensorType> kLetters[] = {
        {'O', DrSensorOdometer}, {'G', DrSensorUart}, {'U', DrSensorUart}, {'C', DrSensorCan}};
    const char letter = version[first + 1];
    for (const auto& [l, type] : kLetters)
        if (l == letter) return type;
    return DrSensorUnknown;
}

// The odometer source gets "-" on the button, the same as an unknown one.
QString DrSourceButtonText(int type) {
    switch (type) {
        case DrSensorUart:
            return QStringLiteral("UART");
        case DrSensorCan:
            return QStringLiteral("CAN");
        default:
            return QStringLiteral("-");
    }
}

QString DrSourceText(int type) {
    switch (type) {
        case DrSensorOdometer:
            return QStringLiteral("odometer");
        case DrSensorUart:
            return QStringLiteral("UART");
        case DrSensorCan:
            return QStringLiteral("CAN");
        default:
            return QString();
    }
}
