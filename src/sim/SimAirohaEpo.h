#pragma once
// The Airoha receiver's EPO side: "$PAIR470,<n>" answered from the data it holds for that
// constellation, "$PAIR472" erasing all of it, the EASY switch ("$PAIR490", "$PAIR491"), and
// the binary EPO upload: packets 04 24 .. AA 44 cut from the input and unescaped, each checked
// (checksum, command, length, the start/end letters, the order); the data of a constellation
// is taken over at its end packet only if every packet in between was sound.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <array>
#include <cstdint>

#include "sim/SimEpoFaults.h"
#include "sim/SimMtkEpo.h"

// An Airoha binary packet as the receiver frames it (not escaped).
QByteArray SimAirohaFrame(uint16_t command, QByteArrayView payload);

class SimAirohaEpo {
public:
    void SetFaults(const SimEpoFaults& faults) { faults_ = faults; }
    SimEpoHolding Holding(int constellation) const { return holding_[size_t(constellation)]; }
    int BadPackets() const { return badPackets_; }
    int DataPackets() const { return dataPackets_; }
    bool EasyOn() const { return easyOn_; }

    // Takes the heard bytes: binary packets are consumed here, everything else is handed back
    // for the NMEA input. Replies due go to `reply`.
    QByteArray Filter(QByteArrayView heard, QByteArray* reply);
    // An NMEA line (checksum already checked); nothing when it is not one of the EPO commands.
    std::optional<QByteArray> OnNmeaLine(QByteArrayView line);

private:
    void OnPacket(const QByteArray& unescaped, QByteArray* reply);

    SimEpoFaults faults_;
    std::array<SimEpoHolding, 4> holding_{};
    QByteArray frame_;  // unescaped bytes of the packet being received
    bool inFrame_ = false;
    bool escape_ = false;
    bool sawPreambleStart_ = false;
    int current_ = -1;  // constellation of the upload under way
    bool currentSound_ = false;
    QSet<uint32_t> hours_;
    int badPackets_ = 0;
    int dataPackets_ = 0;  // data packets since the start packet
    bool easyOn_ = true;
};
