/*
 * Holds the simulator's profile table. BuildProfiles gives the base rows, and SimProfiles appends
 * the identification rows once into a function-local static and returns a reference to it.
 * FindSimProfile and SimProfileNames walk that list in order. The Sim*SettingCommands helpers
 * supply command-prefix rules shared by rows of one dialect, and FindSimCommand returns the first
 * rule whose prefix starts a received line.
 */
#include "sim/SimProfiles.h"

#include "sim/SimIdentificationProfiles.h"

namespace {

using S = SimSentence;

// All six systems, used by the generic row.
const QList<SimSystem> kAllSystems = {SimSystem::Gps,    SimSystem::Glonass, SimSystem::Galileo,
                                      SimSystem::Beidou, SimSystem::Qzss,    SimSystem::Navic};

// Output of the older single-chip receivers: GGA first, 3 decimals in the time, no 4.10 fields.
SimNmeaFormat ClassicFormat(const QByteArray& talker, std::vector<S> order) {
    SimNmeaFormat f;
    f.talker = talker;
    f.order = std::move(order);
    f.nmea410 = false;
    f.timeDecimals = 3;
    f.coordDecimals = 4;
    return f;
}

// The MediaTek module's answers: its version, and the EASY status (on, with three days of
// extended ephemeris).
QList<SimCommandRule> MtkAnswers() {
    // The mtk row places these before its setting commands; none of the four prefixes starts
    // another, so their order does not change which rule matches.
    return {
        {"$PMTK605", SimCommandAction::Reply, {"PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0"}},
        {"$PMTK869,0", SimCommandAction::Reply, {"PMTK869,2,1,3"}}};
}

QList<SimProfile> BuildProfiles() {
    return {
        {
            .name = "generic",
            .description = "multi-GNSS receiver with NMEA 4.10 output; answers no query",
            .format = SimNmeaFormat{},
            .systems = kAllSystems,
        },
        {
            .name = "gps",
            .description = "GPS-only receiver of the older kind ($GPGGA first); answers no query",
            .format = ClassicFormat("GP", {S::Gga, S::Gsa, S::Gsv, S::Rmc, S::Vtg}),
            .systems = {SimSystem::Gps},
        },
        {
            .name = "mtk",
            .description = "MediaTek GPS+BDS module",
            .format = ClassicFormat("GN", {S::Gga, S::Gsa, S::Gsv, S::Rmc, S::Vtg}),
            .systems = {SimSystem::Gps, SimSystem::Beidou},
            .commands = MtkAnswers() + SimMtkSettingCommands(),
            .restarts = SimMtkRestarts(),
            .mtkEpo = true,
        },
        {
            .name = "sirf",
            .description = "SiRF GPS receiver with NMEA and SiRF binary modes",
            .format = ClassicFormat("GP", {S::Gga, S::Gsa, S::Gsv, S::Rmc}),
            .systems = {SimSystem::Gps},
            .commands = SimSirfSettingCommands(),
            .sirfVersion = "GSD4e_4.1.2-P1_RPATCH.04",
            .sirfCustomerVersion = "KV_SIM",
            .queries = {{"$PSRF125", SimNmeaReplies({"PSRF195,GSW3.5.0_3.5.00.00-SDK003P1.00a"})}},
            // "OkToSend" once the restarted engine takes commands again.
            .restarts = SimSirfRestarts(SimNmeaReplies({"PSRF150,1"}), true),
        },
    };
}

}  // namespace

const QList<SimProfile>& SimProfiles() {
    // Built once on first use; references and pointers into it stay valid for the rest of the run.
    static const QList<SimProfile> profiles = BuildProfiles() + SimIdentificationProfiles();
    return profiles;
}

const SimProfile* FindSimProfile(const QString& name) {
    for (const SimProfile& p : SimProfiles())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

QStringList SimProfileNames() {
    QStringList names;
    for (const SimProfile& p : SimProfiles()) names << p.name;
    return names;
}

QList<SimCommandRule> SimMtkSettingCommands() {
    // The prefixes end in a comma, so only commands that carry an argument match.
    return {{"$PMTK251,", SimCommandAction::MtkSetBaud},
            {"$PMTK314,", SimCommandAction::MtkSetOutput}};
}

QList<SimCommandRule> SimSirfSettingCommands() {
    return {{"$PSRF100", SimCommandAction::SirfSetSerialPort},
            {"$PSRF103,", SimCommandAction::SirfSetOutput}};
}

QList<SimCommandRule> SimPairSettingCommands() {
    return {{"$PAIR864,", SimCommandAction::PairSetBaud}};
}

QList<SimCommandRule> SimUbxSettingCommands() {
    return {{QByteArray::fromHex("b5620600"), SimCommandAction::UbxPortConfig}};
}

QList<SimCommandRule> SimHedSettingCommands() {
    return {{QByteArray::fromHex("f1d90600"), SimCommandAction::HedPortConfig}};
}

const SimCommandRule* FindSimCommand(const SimProfile& profile, QByteArrayView line) {
    // Rules are tried in list order, and the first prefix that starts the line wins.
    for (const SimCommandRule& rule : profile.commands)
        if (line.startsWith(rule.prefix)) return &rule;
    return nullptr;
}
