#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

#include "sim/NmeaGenerator.h"

// The SiRF binary side of the simulated receiver: what it sends each second while in binary
// mode and the few input messages it acts on.

// One second of binary output: message 2 (measured navigation data), message 4 (measured
// tracker data) and message 9 (CPU throughput), each a complete frame.
QByteArray GenerateSirfEpoch(const SimEpochState& state);

// Message 129 (switch to NMEA): the baud rate it asks for, or nothing when the payload is not
// message 129. The rate is the 3-byte big-endian value at payload offsets 21..23, which also
// covers the older form that keeps a 2-byte rate at 22..23 behind a zero byte.
std::optional<int> SirfSwitchToNmeaBaud(QByteArrayView payload);

// Message 6 (software version), the answer to a message-132 poll: the id, the lengths of the
// version and customer strings (each with its NUL) and the two strings.
QByteArray SirfSoftwareVersionPayload(const QByteArray& version, const QByteArray& customer);

// GPS week and time of week (seconds) of a UTC time.
struct SimGpsTime {
    int week = 0;
    double towSeconds = 0;
};
SimGpsTime SimGpsTimeOf(const QDateTime& utc);
