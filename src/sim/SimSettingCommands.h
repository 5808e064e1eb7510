#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>
#include <vector>

#include "sim/NmeaGenerator.h"

// Which standard sentences the receiver writes and how often: 0 off, N every N-th epoch.
struct SimOutputRates {
    std::array<int, 6> every{1, 1, 1, 1, 1, 1};  // indexed by SimSentence

    int& Of(SimSentence sentence) { return every[size_t(sentence)]; }
    // `order` without the sentences that are off or not due in epoch number `epoch`.
    std::vector<SimSentence> Filter(const std::vector<SimSentence>& order, qint64 epoch) const;
};

// What a setting command may look at.
struct SimPortSettings {
    int baud = 9600;
    double rateHz = 1.0;
    SimOutputRates rates;
};

// What a setting command does: the reply goes out first, at the rate in force; then the
// receiver takes the new rate and output.
struct SimCommandOutcome {
    QByteArray reply;
    std::optional<int> baud;
    std::optional<SimOutputRates> rates;
};

// The rates the receivers' own rate commands accept.
bool SimStandardBaud(int baud);

// "$PMTK251,<baud>": acknowledged with "$PMTK001,251,3", then the rate changes.
SimCommandOutcome SimMtkSetBaud(QByteArrayView line, const SimPortSettings& now);
// "$PMTK314,<GLL>,<RMC>,<VTG>,<GGA>,<GSA>,<GSV>,...": every N-th fix, 0 off; "-1": defaults.
SimCommandOutcome SimMtkSetOutput(QByteArrayView line, const SimPortSettings& now);
// "$PSRF103,<msg>,00,<rate s>,<ck>": one of GGA 00, GLL 01, GSA 02, GSV 03, RMC 04, VTG 05.
SimCommandOutcome SimSirfSetOutput(QByteArrayView line, const SimPortSettings& now);
// "$PAIR864,0,0,<baud>": acknowledged with "$PAIR001,864,0", then the rate changes.
SimCommandOutcome SimPairSetBaud(QByteArrayView line, const SimPortSettings& now);
// UBX CFG-PRT (06 00) for UART 1: a poll gets the port's 20-byte settings, a 20-byte setting
// gets ACK-ACK and the new rate (payload bytes 8 to 11).
SimCommandOutcome SimUbxPortConfig(QByteArrayView frame, const SimPortSettings& now);
// F1 D9 06 00: a poll gets the 8-byte port settings (rate in bytes 4 to 7), a setting gets the
// F1 D9 acknowledgement and the new rate.
SimCommandOutcome SimHedPortConfig(QByteArrayView frame, const SimPortSettings& now);
