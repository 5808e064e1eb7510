#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "sim/NmeaGenerator.h"
#include "sim/SimDeadReckoning.h"
#include "sim/SimAssist.h"
#include "sim/SimQueries.h"
#include "sim/SimRestarts.h"

// What the simulated receiver does with one kind of host command.
enum class SimCommandAction : uint8_t {
    Reply,              // send the reply sentences
    SirfSetSerialPort,  // $PSRF100,<0 binary|1 NMEA>,<baud>,8,1,0: change protocol and rate
    MtkSetBaud,         // $PMTK251 (SimSettingCommands.h)
    MtkSetOutput,       // $PMTK314
    SirfSetOutput,      // $PSRF103
    PairSetBaud,        // $PAIR864
    UbxPortConfig,      // UBX CFG-PRT
    HedPortConfig,      // F1 D9 06 00
};

struct SimCommandRule {
    // Start of the received line, e.g. "$PMTK605", or of a binary frame (sync, class, id).
    QByteArray prefix{};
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
    QList<SimQueryRule> queries{};     // version queries it answers (any bytes, binary polls too)
    QList<SimRestartRule> restarts{};  // restart commands it obeys (SimRestarts.h)
    // A dead-reckoning receiver rides in a simulated car (SimDeadReckoning.h). An ST one
    // answers its version query with the firmware naming its speed source.
    SimDrKind dr = SimDrKind::None;
    bool takesRtcm = false;            // an RTK receiver: RTCM 3 corrections lift its fix
    bool mtkEpo = false;               // takes MediaTek EPO data (SimMtkEpo.h)
    bool airohaEpo = false;            // takes Airoha EPO data (SimAirohaEpo.h)
    SimSgeeForm sgee = SimSgeeForm::None;  // the SGEE pieces it takes (SimAssist.h)
    bool hdb = false;                      // takes HDB frames (F1 D9 0B 32 / 33)
};

// The setting commands of each dialect, for the profile rows.
QList<SimCommandRule> SimMtkSettingCommands();   // rate and output
QList<SimCommandRule> SimSirfSettingCommands();  // protocol and rate, output
QList<SimCommandRule> SimPairSettingCommands();  // rate
QList<SimCommandRule> SimUbxSettingCommands();   // port settings
QList<SimCommandRule> SimHedSettingCommands();   // port settings

const QList<SimProfile>& SimProfiles();
const SimProfile* FindSimProfile(const QString& name);  // case-insensitive; nullptr if unknown
QStringList SimProfileNames();
// The first rule whose prefix starts `line`, or nullptr.
const SimCommandRule* FindSimCommand(const SimProfile& profile, QByteArrayView line);
