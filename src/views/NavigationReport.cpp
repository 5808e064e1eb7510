/*
 * Builds the report's JSON object from a NavigationModel, key by key, doing nothing beyond copying
 * fields, formatting the time and scaling the odometer. Value labels go through the NavValue form
 * of Field, so every label reports both its text and either its number or null. The DGPS state,
 * the local time, both gauges and the speed chart each become a nested object.
 */
#include "views/NavigationReport.h"

#include <QJsonArray>

#include "views/NavigationModel.h"
#include "views/NavigationTexts.h"

namespace {
QJsonObject Field(const NavValue& v) {
    QJsonObject o;
    // A label without a number reports null rather than the 0 it stores, so a reader can tell an
    // empty label from a zero reading.
    o["value"] = v.hasValue ? QJsonValue(v.value) : QJsonValue();
    o["text"] = v.text;
    return o;
}

QJsonObject Field(const QJsonValue& value, const QString& text) {
    QJsonObject o;
    o["value"] = value;
    o["text"] = text;
    return o;
}
}  // namespace

QJsonObject NavigationJson(const NavigationModel& m) {
    QJsonObject o;
    // DisplayUnitAt falls back to "KM" for an index out of range, so this key is always one of the
    // three unit items.
    o["unit"] = QString::fromLatin1(DisplayUnitAt(m.unitIndex).item);
    o["dms"] = m.dms;
    o["active"] = m.labelsActive;
    o["fix"] = m.fix;
    QJsonObject dgps;
    dgps["visible"] = m.dgpsVisible;
    dgps["active"] = m.dgpsActive;
    dgps["text"] = m.dgps;
    o["dgps"] = dgps;
    o["latitude"] = Field(m.latitude);
    o["longitude"] = Field(m.longitude);
    o["altitude_ellipsoid"] = Field(m.altitudeEllipsoid);
    o["altitude_msl"] = Field(m.altitudeMsl);
    o["speed"] = Field(m.speed);
    o["course"] = Field(m.course);
    o["course_up"] = Field(m.courseUp);
    o["variation"] = m.variation;
    QJsonObject fixSpeed = Field(m.fixSpeed);
    fixSpeed["highlighted"] = m.fixSpeedHighlighted;
    o["fix_speed"] = fixSpeed;
    o["sats_used"] = Field(m.satsUsed);
    o["pdop"] = Field(m.pdop);
    o["hdop"] = Field(m.hdop);
    o["vdop"] = Field(m.vdop);
    // The value is the UTC instant in ISO form with milliseconds, null while gpsTime is still
    // invalid; the text is the label exactly as shown.
    o["gps_time"] =
        Field(m.gpsTime.isValid() ? QJsonValue(m.gpsTime.toUTC().toString(Qt::ISODateWithMs))
                                  : QJsonValue(),
              m.gpsTimeText);
    QJsonObject local;
    local["text"] = m.localTimeText;
    local["clock_updated"] = m.clockUpdated;
    o["local_time"] = local;
    QJsonObject speedNeedle;
    speedNeedle["visible"] = m.speedGauge.visible;
    speedNeedle["value"] = m.speedGauge.needle;
    speedNeedle["over_range"] = m.speedGauge.overRange;
    o["speed_needle"] = speedNeedle;
    QJsonObject courseNeedle;
    courseNeedle["visible"] = m.courseGauge.visible;
    courseNeedle["value"] = m.courseGauge.heading;
    o["course_needle"] = courseNeedle;
    // The model counts tenths, so 123 tenths give the value 12.3 and the text "12.3".
    o["odometer"] =
        Field(m.odometerTenths / 10.0, QString::asprintf("%.1f", m.odometerTenths / 10.0));
    o["max_speed"] = Field(m.maxSpeed, m.maxSpeedText);
    QJsonObject chart;
    chart["upper_bound"] = m.chart.upperBound;
    QJsonArray points;
    // All Points entries are written, oldest first, including the zeros of a freshly reset chart.
    for (double kmh : m.chart.kmh) points.append(kmh);
    chart["points"] = points;
    o["speed_chart"] = chart;
    return o;
}
