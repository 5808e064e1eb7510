#pragma once
// The MediaTek receiver's EPO side: "$PMTK607" answered with "$PMTK707" from the EPO data it
// holds, "$PMTK253,1,<baud>" into binary mode, each binary EPO packet checked (framing, length,
// checksum, command, sequence) and acknowledged or rejected, the data taken over when the
// closing packet arrives, and the back-to-NMEA packet. Frames are built and read here with the
// receiver's own helpers.
#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <cstdint>
#include <optional>

#include "sim/SimEpoFaults.h"

struct SimEpoHolding {
    int sets = 0;            // 6-hour sets held
    uint32_t firstHour = 0;  // GPS hour of the first set
    uint32_t lastHour = 0;   // GPS hour of the last set
};

// "$PMTK707,<sets>,<week>,<tow>,<week>,<tow>*hh\r\n" for what is held.
QByteArray SimPmtk707(const SimEpoHolding& holding);
// A MediaTek binary frame: 04 24, length, command, payload, XOR, 0D 0A.
QByteArray SimMtkFrame(uint16_t command, QByteArrayView payload);

class SimMtkEpo {
public:
    struct Step {
        QByteArray reply;
        std::optional<int> baud;  // the receiver changes its rate now
    };

    void SetFaults(const SimEpoFaults& faults) { faults_ = faults; }
    void SetHolding(const SimEpoHolding& holding) { holding_ = holding; }
    SimEpoHolding Holding() const { return holding_; }
    bool InBinary() const { return binary_; }
    int AcceptedPackets() const { return accepted_; }
    int BadFrames() const { return badFrames_; }

    // An NMEA line (without CR LF) the receiver took; nothing when it is not an EPO command.
    std::optional<Step> OnNmeaLine(QByteArrayView line);
    // Bytes heard while in binary mode.
    Step OnBinaryBytes(QByteArrayView bytes);

private:
    Step OnFrame(uint16_t command, QByteArrayView payload);
    QByteArray Ack(uint16_t sequence, bool accepted) const;

    SimEpoFaults faults_;
    SimEpoHolding holding_;
    bool binary_ = false;
    QByteArray pending_;
    int nextSequence_ = 0;
    int recordSize_ = 0;
    QSet<uint32_t> hours_;  // sets of the transfer under way
    int accepted_ = 0;
    int badFrames_ = 0;
};
