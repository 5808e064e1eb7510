#pragma once
#include <QList>
#include <QString>
#include <optional>

// The car a simulated dead-reckoning receiver rides in: a drive on a time line of phases.
struct SimDrivePhase {
    enum class Kind { Stand, Straight, Ccw, Cw } kind = Kind::Stand;
    double seconds = 0;
    double speedKmh = 0;
};

struct SimDrive {
    QList<SimDrivePhase> phases;  // after the last one the car stands
    double TotalSeconds() const;
};

// Where the car is in its drive at `seconds` from the start.
struct SimVehicleSample {
    double speedKmh = 0;
    double yawRateDegS = 0;  // positive counter-clockwise
    int phase = -1;          // index of the running phase; -1 after the end
};

// Circles are driven at this turn rate (one circle in 18 s).
inline constexpr double kSimCircleYawDegS = 20.0;

SimVehicleSample SimVehicleAt(const SimDrive& drive, double seconds);

// "stand" (the car stands), "calibrate" (a correct calibration drive: 150 s standing, 330 s
// straight at 50 km/h, three circles each way at 35 km/h, then it stops) or a script of
// comma-separated phases KIND:SECONDS[@KMH], KIND one of stand, straight, ccw, cw
// ("stand:130,straight:320@45,ccw:60@35,cw:60@35"). Empty when the text is not a drive; the
// reason goes to `error`.
std::optional<SimDrive> ParseSimDrive(const QString& text, QString* error = nullptr);
