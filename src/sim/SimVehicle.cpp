/*
 * Turns a drive description into a list of timed phases and reports the car's speed and turn rate
 * at a given time. The phases run end to end from time 0. SimVehicleAt walks their running start
 * times, and any time outside them yields the default sample: phase -1, standing still.
 */
#include "sim/SimVehicle.h"

#include <QStringList>
#include <cmath>
#include <utility>

double SimDrive::TotalSeconds() const {
    double total = 0;
    for (const SimDrivePhase& p : phases) total += p.seconds;
    return total;
}

SimVehicleSample SimVehicleAt(const SimDrive& drive, double seconds) {
    SimVehicleSample s;
    double start = 0;
    for (int i = 0; i < drive.phases.size(); ++i) {
        const SimDrivePhase& p = drive.phases[i];
        // Each phase covers the half-open interval [start, start + seconds). With phases of 150 s
        // and 330 s, t = 150 falls in phase 1, and negative times match nothing.
        if (seconds >= start && seconds < start + p.seconds) {
            using K = SimDrivePhase::Kind;
            s.phase = i;
            // A stand phase reports 0 even when the script gave it a speed.
            s.speedKmh = p.kind == K::Stand ? 0 : p.speedKmh;
            s.yawRateDegS = p.kind == K::Ccw  ? kSimCircleYawDegS
                            : p.kind == K::Cw ? -kSimCircleYawDegS
                                              : 0;
            return s;
        }
        start += p.seconds;
    }
    return s;
}

std::optional<SimDrive> ParseSimDrive(const QString& text, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<SimDrive> {
        if (error) *error = why;
        return std::nullopt;
    };
    using K = SimDrivePhase::Kind;
    // An empty phase list, so every time gives the default standing sample.
    if (text == QLatin1String("stand")) return SimDrive{};
    if (text == QLatin1String("calibrate"))
        return SimDrive{
            {{K::Stand, 150, 0}, {K::Straight, 330, 50}, {K::Ccw, 60, 35}, {K::Cw, 60, 35}}};
    static const std::pair<const char*, K> kKinds[] = {
        {"stand", K::Stand}, {"straight", K::Straight}, {"ccw", K::Ccw}, {"cw", K::Cw}};
    SimDrive drive;
    // Empty parts from ",," or a trailing comma are skipped. A part of only spaces is not skipped
    // and fails the check below.
    const QStringList parts = text.split(',', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return fail(QStringLiteral("empty drive"));
    for (const QString& part : parts) {
        // Only the whole part is trimmed, so "stand :10" yields the unknown kind "stand ".
        // "stand:10:5" has three pieces and is rejected.
        const QStringList kindRest = part.trimmed().split(':');
        if (kindRest.size() != 2)
            return fail(QStringLiteral("\"%1\" is not KIND:SECONDS").arg(part));
        SimDrivePhase phase;
        bool known = false;
        for (const auto& [name, kind] : kKinds)
            if (kindRest[0] == QLatin1String(name)) {
                phase.kind = kind;
                known = true;
            }
        if (!known) return fail(QStringLiteral("unknown phase \"%1\"").arg(kindRest[0]));
        const QStringList secondsSpeed = kindRest[1].split('@');
        bool ok = false;
        phase.seconds = secondsSpeed[0].toDouble(&ok);
        // The negated test also rejects NaN; seconds must lie in (0, 1e6].
        if (!ok || !(phase.seconds > 0) || phase.seconds > 1e6)
            return fail(QStringLiteral("\"%1\" needs a number of seconds").arg(part));
        if (secondsSpeed.size() > 2) return fail(QStringLiteral("\"%1\": one speed").arg(part));
        if (secondsSpeed.size() == 2) {
            phase.speedKmh = secondsSpeed[1].toDouble(&ok);
            if (!ok || phase.speedKmh < 0 || phase.speedKmh > 400)
                return fail(QStringLiteral("\"%1\" needs a speed from 0 to 400 km/h").arg(part));
        } else if (phase.kind != K::Stand) {
            // The defaults are 50 km/h straight and 35 km/h for circles; stand keeps 0.
            phase.speedKmh = phase.kind == K::Straight ? 50 : 35;
        }
        drive.phases.append(phase);
    }
    return drive;
}
