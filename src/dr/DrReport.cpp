/*
 * Builds the JSON object the headless report gives for the dead-reckoning calibration, read
 * straight from the calibration's panel state and its four receiver flags, so the report shows
 * what the panel shows.
 */
#include "dr/DrReport.h"

#include <QJsonArray>

#include "dr/DrCalibration.h"
#include "dr/DrSpeedSource.h"

QJsonObject DrCalibrationJson(const DrCalibration& dr) {
    const DrPanel& panel = dr.Panel();
    QJsonObject o;
    o["source"] = DrSourceText(dr.SensorType());
    o["sensor"] = panel.sensorText;
    // A hidden countdown is reported as an empty string, not as its last text.
    o["countdown"] = panel.countVisible ? panel.countText : QString();
    QJsonArray steps;
    for (DrMarker marker : panel.markers)
        steps.append(QString::fromLatin1(DrCalibration::StepStateName(marker)));
    o["steps"] = steps;
    const DrFlags& f = dr.Flags();
    QJsonObject flags;
    flags["dr"] = f.drCalibrated;
    flags["odometer_scale"] = f.odometerScale;
    flags["gyro_gain"] = f.gyroGain;
    flags["gyro_offset"] = f.gyroOffset;
    o["flags"] = flags;
    // No abort message gives JSON null rather than an empty string.
    o["abort"] =
        dr.AbortMessage().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(dr.AbortMessage());
    o["running"] = dr.Running();
    return o;
}
