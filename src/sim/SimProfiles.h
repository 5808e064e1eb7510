#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "sim/NmeaGenerator.h"
#include "sim/SimQueries.h"

// What the simulated receiver does with one kind of host command.
enum class SimCommandAction : uint8_t {
    Reply,              // send the reply sentences
    SirfSetSerialPort,  // $PSRF100,<0 binary|1 NMEA>,<baud>,8,1,0: change protocol and rate
};

struct SimCommandRule {
    QByteArray prefix{};  // start of the received line, e.g. "$PMTK605"
    SimCommandAction action = SimCommandAction::Reply;
    QList<QByteArray> replies{};  // sentence bodies without '$'; '$', checksum and CR LF are added
};

// One receiver family as the simulator plays it: its output and its answers. Adding a family
// is adding a row to the table in SimProfiles.cpp.
struct SimProfile {
    QString name{};
    QString description{};
    SimNmeaFormat format{};
    QList<SimSystem> systems{};
    QList<SimCommandRule> commands{};  // first matching prefix wins
    QByteArray sirfVersion{};          // answer to a SiRF binary version poll; empty: no answer
    QByteArray sirfCustomerVersion{};
    QList<SimQueryRule> queries{};  // version queries it answers (any bytes, binary polls too)
};

const QList<SimProfile>& SimProfiles();
const SimProfile* FindSimProfile(const QString& name);  // case-insensitive; nullptr if unknown
QStringList SimProfileNames();
// The first rule whose prefix starts `line`, or nullptr.
const SimCommandRule* FindSimCommand(const SimProfile& profile, QByteArrayView line);
