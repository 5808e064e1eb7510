#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "sim/SimVehicle.h"

// Dead-reckoning receivers: ST ones report their sensors and their calibration state in
// sentences of their own; "TDK_DR" modules calibrate silently once their calibration is cleared.
enum class SimDrKind { None, St, Tdk };
enum class SimSpeedSource { Odometer, Uart, Can };

struct SimDrSettings {
    SimSpeedSource source = SimSpeedSource::Odometer;
    SimDrive drive;              // no phases: the car stands
    bool sensorSilent = false;   // the speed source sends nothing
    bool odometerStuck = false;  // odometer counts are sent but never move
    double timeScale = 1.0;      // seconds of driving per second
    bool calibrated = false;     // the receiver starts with a stored calibration
};

// What the receiver needs before it calls an item calibrated (seconds of driving time).
inline constexpr double kSimDrStandSeconds = 100;     // gyro offset: standing with a fix
inline constexpr double kSimDrStraightSeconds = 240;  // odometer scale: straight at >= 30 km/h
inline constexpr double kSimDrStraightKmh = 30;
inline constexpr double kSimDrTurnDegrees = 1080;  // gyro gain: three circles each way
inline constexpr double kSimDrTurnKmh = 20;
inline constexpr double kSimOdometerPulsesPerMetre = 4;

// The ST firmware version naming the speed source ("STDG_O_5.8.1": odometer pulses).
QByteArray SimStDrVersion(SimSpeedSource source);
bool ParseSimSpeedSource(const QString& text, SimSpeedSource* source);  // odo, uart or can

class SimDeadReckoning {
public:
    SimDeadReckoning() = default;
    SimDeadReckoning(SimDrKind kind, SimDrSettings settings);

    SimDrKind Kind() const { return kind_; }
    // Power on: the car starts its drive now.
    void PowerOn(qint64 nowMs);
    // A command from the host; true when it was one of the receiver's DR commands.
    bool OnCommand(QByteArrayView line, qint64 nowMs);
    // The car and the receiver's calibration up to now; the car's speed and turn rate now.
    SimVehicleSample Advance(qint64 nowMs, bool fix);
    // The DR sentences of this epoch (ST receivers).
    QByteArray Sentences() const;

    bool DrCalibrated() const { return offset_ && odometer_ && gain_; }
    bool GyroOffset() const { return offset_; }
    bool OdometerScale() const { return odometer_; }
    bool GyroGain() const { return gain_; }
    qint64 OdometerCount() const { return qint64(odometer_count_); }
    int ParameterWrites() const { return parameterWrites_; }
    int CalibrationClears() const { return clears_; }

private:
    void ClearCalibration(qint64 nowMs);

    SimDrKind kind_ = SimDrKind::None;
    SimDrSettings settings_;
    qint64 driveStartMs_ = 0;
    double lastSeconds_ = 0;
    SimVehicleSample now_;
    double odometer_count_ = 1000;
    double standSeconds_ = 0;
    double straightSeconds_ = 0;
    double ccwDegrees_ = 0;
    double cwDegrees_ = 0;
    bool offset_ = false;
    bool odometer_ = false;
    bool gain_ = false;
    int parameterWrites_ = 0;
    int clears_ = 0;
};
