/*
 * Simulates a dead-reckoning receiver's calibration while a simulated car drives. Advance turns
 * wall time into scaled driving time and, using the car's state from the previous step, builds up
 * standing, straight and turning time. These latch gyro offset, odometer scale and gyro gain, and
 * each stage needs the one before it. OnCommand recognises the calibration-clearing commands, and
 * Sentences reports the latest state as ST sentences. PowerOn or a clear sets the drive start that
 * Advance measures from.
 */
#include "sim/SimDeadReckoning.h"

#include <algorithm>
#include <cmath>

#include "sim/SimFraming.h"

namespace {
// A step longer than this (a stalled worker) is not driven through in one go.
constexpr double kMaxStepSeconds = 10;
}  // namespace

// The letter after "STDG_" names the speed source: U for UART, C for CAN, O for odometer pulses.
QByteArray SimStDrVersion(SimSpeedSource source) {
    switch (source) {
        case SimSpeedSource::Uart:
            return "STDG_U_5.8.1";
        case SimSpeedSource::Can:
            return "STDG_C_5.8.1";
        default:
            return "STDG_O_5.8.1";
    }
}

// Names must match exactly, case included; on failure *source is left untouched.
bool ParseSimSpeedSource(const QString& text, SimSpeedSource* source) {
    static const std::pair<const char*, SimSpeedSource> kNames[] = {
        {"odo", SimSpeedSource::Odometer},
        {"uart", SimSpeedSource::Uart},
        {"can", SimSpeedSource::Can}};
    for (const auto& [name, value] : kNames)
        if (text == QLatin1String(name)) {
            *source = value;
            return true;
        }
    return false;
}

SimDeadReckoning::SimDeadReckoning(SimDrKind kind, SimDrSettings settings)
    : kind_(kind), settings_(std::move(settings)) {
    // A stored calibration switches all three items on at once.
    offset_ = odometer_ = gain_ = settings_.calibrated;
}

void SimDeadReckoning::PowerOn(qint64 nowMs) {
    driveStartMs_ = nowMs;
    // Resetting lastSeconds_ makes the next Advance measure from the new drive start.
    lastSeconds_ = 0;
}

void SimDeadReckoning::ClearCalibration(qint64 nowMs) {
    offset_ = odometer_ = gain_ = false;
    standSeconds_ = straightSeconds_ = ccwDegrees_ = cwDegrees_ = 0;
    ++clears_;
    // The user starts the drive the calibration asks for now.
    PowerOn(nowMs);
}

bool SimDeadReckoning::OnCommand(QByteArrayView line, qint64 nowMs) {
    if (kind_ == SimDrKind::St) {
        // Invalidating NVM item 8 clears the calibration; parameter 1600 writes are counted; the
        // other listed ST commands are accepted without any effect.
        if (line.startsWith("$PSTMNVMITEMINV,8")) {
            ClearCalibration(nowMs);
            return true;
        }
        if (line.startsWith("$PSTMSETPAR,1600,")) {
            ++parameterWrites_;
            return true;
        }
        return line.startsWith("$PSTMSETPAR,1228,") || line.startsWith("$PSTMGPSSUSPEND") ||
               line.startsWith("$PSTMSAVEPAR");
    }
    if (kind_ == SimDrKind::Tdk && line.startsWith("$PINVCRES,0")) {
        ClearCalibration(nowMs);
        return true;
    }
    return false;
}

SimVehicleSample SimDeadReckoning::Advance(qint64 nowMs, bool fix) {
    // Scaled driving time: 2000 ms at timeScale 5 is 10 s.
    const double seconds = double(nowMs - driveStartMs_) / 1000.0 * settings_.timeScale;
    // A negative step counts as 0 and a stalled one as at most 10 s.
    const double dt = std::clamp(seconds - lastSeconds_, 0.0, kMaxStepSeconds);
    lastSeconds_ = seconds;
    // What the car did since the last step, at the speed it had then.
    const double speed = now_.speedKmh;
    const double yaw = now_.yawRateDegS;
    // At 36 km/h for 1 s the car covers 10 m, which adds 40 pulses.
    if (!settings_.odometerStuck) odometer_count_ += speed / 3.6 * dt * kSimOdometerPulsesPerMetre;
    const bool sensorOk = !settings_.sensorSilent && !settings_.odometerStuck;
    // Any step that is moving or without a fix resets the standing time, so the offset needs 100
    // continuous seconds.
    if (fix && speed < 0.5)
        standSeconds_ += dt;
    else
        standSeconds_ = 0;
    // The flags latch; only ClearCalibration switches them off.
    if (standSeconds_ >= kSimDrStandSeconds) offset_ = true;
    // Straight time is not reset by curves, so it accumulates across the whole drive.
    if (offset_ && fix && sensorOk && speed >= kSimDrStraightKmh && yaw == 0)
        straightSeconds_ += dt;
    if (straightSeconds_ >= kSimDrStraightSeconds) odometer_ = true;
    if (odometer_ && fix && sensorOk && speed >= kSimDrTurnKmh) {
        // Positive yaw counts as counter-clockwise; 30 deg/s held for 36 s reaches the 1080
        // degrees needed in each direction.
        if (yaw > 0) ccwDegrees_ += yaw * dt;
        if (yaw < 0) cwDegrees_ -= yaw * dt;
    }
    if (ccwDegrees_ >= kSimDrTurnDegrees && cwDegrees_ >= kSimDrTurnDegrees) gain_ = true;
    now_ = SimVehicleAt(settings_.drive, seconds);
    return now_;
}

QByteArray SimDeadReckoning::Sentences() const {
    if (kind_ != SimDrKind::St) return {};
    QByteArray out;
    // The time stamp is the driving time in milliseconds, truncated.
    const QByteArray stamp = QByteArray::number(qint64(lastSeconds_ * 1000));
    const QByteArray speed = QByteArray::number(now_.speedKmh, 'f', 1);
    if (!settings_.sensorSilent) {
        switch (settings_.source) {
            case SimSpeedSource::Odometer:
                out += SimNmeaSentence("PSTMSENMSG,3," + stamp + "," +
                                       QByteArray::number(qint64(odometer_count_)) + ",0");
                break;
            case SimSpeedSource::Uart:
                out += SimNmeaSentence("PSTMSENMSG,1," + stamp + "," + speed);
                break;
            case SimSpeedSource::Can:
                out += SimNmeaSentence("PSTMSENMSG,14," + stamp + "," + speed + ",0");
                break;
        }
    }
    auto flag = [](bool on) { return on ? QByteArray("1") : QByteArray("0"); };
    // Fields: fully calibrated, odometer scale, gyro gain, gyro offset, a constant 0, whether the
    // sensor is sending, and a constant 1.
    out += SimNmeaSentence("PSTMDRCAL," + flag(DrCalibrated()) + "," + flag(odometer_) + "," +
                           flag(gain_) + "," + flag(offset_) + ",0," +
                           flag(!settings_.sensorSilent) + ",1");
    return out;
}
