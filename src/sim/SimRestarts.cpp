/*
 * Lists, for each receiver family, the exact restart commands it understands. Each rule gives the
 * kind of restart, whether the command restarts at all, the bytes sent once it has happened and
 * the delay before it happens. NMEA triggers carry their checksum where the family expects one and
 * are compared without CR LF; binary triggers are whole Fletcher frames. FindSimRestart picks the
 * rule for a received message, which the restart state then takes in.
 */
#include "sim/SimRestarts.h"

#include "sim/SimFraming.h"
#include "sim/SimQueries.h"

namespace {

using K = SimRestartKind;

// "$" body "*hh" as the command arrives, without its CR LF.
QByteArray Checked(const QByteArray& body) {
    return SimNmeaSentence(body).chopped(2);
}

QByteArray Bytes(std::initializer_list<uint8_t> bytes) {
    QByteArray out;
    for (uint8_t b : bytes) out.append(char(b));
    return out;
}

QByteArray UbxAck(uint8_t cls, uint8_t id) {
    // A UBX ACK-ACK (class 05 id 01) whose two payload bytes name the class and id being
    // acknowledged.
    return SimFletcherFrame(0xB5, 0x62, 0x05, 0x01, Bytes({cls, id}));
}

QByteArray HedAck(uint8_t cls, uint8_t id) {
    // The same acknowledgement layout in F1 D9 framing.
    return SimFletcherFrame(0xF1, 0xD9, 0x05, 0x01, Bytes({cls, id}));
}

// The line an ST receiver prints when its engine starts.
const QByteArray kStBanner = SimNmeaReplies({"PSTMVER,GNSSLIB_8.4.18.25_CP_ARM"});

}  // namespace

const char* SimRestartKindName(SimRestartKind kind) {
    switch (kind) {
        case K::Hot:
            return "hot";
        case K::Warm:
            return "warm";
        case K::Cold:
            return "cold";
        case K::Factory:
            return "factory";
    }
    // Reached only for a value outside the four named kinds.
    return "?";
}

const SimRestartRule* FindSimRestart(const QList<SimRestartRule>& rules, QByteArrayView message) {
    // The comparison is exact and the first match in list order wins; the returned pointer points
    // into rules, so it is good only while that list lives unchanged.
    for (const SimRestartRule& rule : rules)
        if (message == QByteArrayView(rule.trigger)) return &rule;
    return nullptr;
}

QList<SimRestartRule> SimMtkRestarts() {
    // After any restart the engine reports its start-up: "$PMTK010,001" is "started".
    const QByteArray startup = SimNmeaReplies({"PMTK011,MTKGPS", "PMTK010,001"});
    // Every kind answers with the same start-up lines; only the factory reset takes longer.
    return {
        {Checked("PMTK101"), K::Hot, true, startup, 120},
        {Checked("PMTK102"), K::Warm, true, startup, 120},
        {Checked("PMTK103"), K::Cold, true, startup, 120},
        {Checked("PMTK104"), K::Factory, true, startup, 150},
    };
}

QList<SimRestartRule> SimSirfRestarts(const QByteArray& ack, bool factory) {
    // Message 101 with the module maker's stored position; the last field is the reset
    // configuration.
    auto command = [](int resetCfg) {
        // The position fields are the same for every kind, so command(4), for example, differs
        // from command(1) only in its final field and checksum.
        return Checked("PSRF101,-2686700,-4304200,3851624,96000,497260,921,12," +
                       QByteArray::number(resetCfg));
    };
    QList<SimRestartRule> rules = {
        {command(1), K::Hot, true, ack, 200},
        {command(2), K::Warm, true, ack, 200},
        {command(4), K::Cold, true, ack, 200},
    };
    // Without factory, reset configuration 8 matches no rule at all.
    if (factory) rules.append({command(8), K::Factory, true, ack, 200});
    return rules;
}

QList<SimRestartRule> SimUbloxRestarts() {
    // CFG-RST: BBR sections to clear (hot none, warm the ephemeris, cold all), then reset
    // mode 2 (GNSS only, controlled). The factory reset is a cold start followed at once by
    // CFG-CFG clearing, saving and loading every section.
    auto reset = [](uint8_t maskLow, uint8_t maskHigh) {
        // The payload is the two mask bytes low byte first, the reset mode and a zero byte.
        return SimFletcherFrame(0xB5, 0x62, 0x06, 0x04, Bytes({maskLow, maskHigh, 0x02, 0x00}));
    };
    const QByteArray ack = UbxAck(0x06, 0x04) + SimNmeaReplies({"GPTXT,01,01,02,Resetting"});
    const QByteArray clearAll = SimFletcherFrame(
        0xB5, 0x62, 0x06, 0x09,
        Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The CFG-CFG rule does not restart. Sent alone, it only gets its ACK. Sent within 30 ms of a
    // cold reset, it joins that pending restart and raises it to Factory. The due time stays at
    // the reset's 50 ms, and its ACK follows the reset's ACK and text.
    return {
        {reset(0x00, 0x00), K::Hot, true, ack, 50},
        {reset(0x01, 0x06), K::Warm, true, ack, 50},
        {reset(0xFF, 0xFF), K::Cold, true, ack, 50},
        {clearAll, K::Factory, false, UbxAck(0x06, 0x09), 20},
    };
}

QList<SimRestartRule> SimHedRestarts() {
    auto restart = [](uint8_t code) {
        return SimFletcherFrame(0xF1, 0xD9, 0x06, 0x40, Bytes({code}));
    };
    const QByteArray factory = SimFletcherFrame(
        0xF1, 0xD9, 0x06, 0x09, Bytes({0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Unlike UBX, the F1 D9 factory frame restarts on its own, with its own ACK and a longer delay
    // than the restart codes.
    return {
        {restart(0x03), K::Hot, true, HedAck(0x06, 0x40), 60},
        {restart(0x02), K::Warm, true, HedAck(0x06, 0x40), 60},
        {restart(0x01), K::Cold, true, HedAck(0x06, 0x40), 60},
        {factory, K::Factory, true, HedAck(0x06, 0x09), 80},
    };
}

// These triggers carry no checksum. RESTOREPAR, COLD,15 and SRR sent in quick succession become
// one Factory restart, due 150 ms after the last of them. It sends the RESTOREPAROK line and then
// the banner only once, since the banner is already in the joined acknowledgement; SRR alone is a
// hot restart.
QList<SimRestartRule> SimStRestarts() {
    // The factory reset is a sequence: parameters restored, a cold start, a system reset.
    return {
        {"$PSTMHOT", K::Hot, true, kStBanner, 150},
        {"$PSTMWARM", K::Warm, true, kStBanner, 150},
        {"$PSTMCOLD,15", K::Cold, true, kStBanner, 150},
        {"$PSTMRESTOREPAR", K::Factory, false, SimNmeaReplies({"PSTMRESTOREPAROK"}), 150},
        {"$PSTMSRR", K::Hot, true, kStBanner, 150},
    };
}

QList<SimRestartRule> SimUnavRestarts(bool echo) {
    // Only trigger and kind are given, so every rule starts with restarts true and an empty ack;
    // the loop below sets the delay and, with echo, the ack.
    QList<SimRestartRule> rules = {
        {Checked("PUNV,START,HOT"), K::Hot},
        {Checked("PUNV,START,WARM"), K::Warm},
        {Checked("PUNV,START,COLD"), K::Cold},
        {Checked("PUNV,START,FACTORY"), K::Factory},
    };
    for (SimRestartRule& rule : rules) {
        rule.delayMs = 80;
        // The echo is the command itself, checksum included, with its CR LF put back.
        if (echo) rule.ack = rule.trigger + "\r\n";
    }
    return rules;
}

QList<SimRestartRule> SimFurunoRestarts() {
    // A new positioning session is announced whatever the restart was.
    const QByteArray session = SimNmeaReplies({"PERDEVT,GNSS,START,SESSION,ON"});
    return {
        {Checked("PERDAPI,RESTART,HOT"), K::Hot, true, session, 100},
        {Checked("PERDAPI,RESTART,WARM"), K::Warm, true, session, 100},
        {Checked("PERDAPI,RESTART,COLD"), K::Cold, true, session, 100},
        {Checked("PERDAPI,RESTART,SIMCOLD"), K::Factory, true, session, 100},
    };
}

QList<SimRestartRule> SimCcsirRestarts(bool dr) {
    QList<SimRestartRule> rules;
    // The group 6 rules follow group 3's in the list, and without dr the loop stops before adding
    // them.
    for (const char* group : {"3", "6"}) {
        if (!dr && group[0] == '6') break;
        const QByteArray prefix = QByteArray("CCSIR,") + group + ",";
        // An empty ack makes these restarts silent.
        rules.append({Checked(prefix + "3"), K::Hot, true, {}, 100});
        rules.append({Checked(prefix + "2"), K::Warm, true, {}, 100});
        rules.append({Checked(prefix + "1"), K::Cold, true, {}, 100});
    }
    return rules;
}

QList<SimRestartRule> SimRtkDfRestarts() {
    // Every mode gets the same PKVR reply, and there is no warm rule.
    auto rule = [](const char* mode, SimRestartKind kind) {
        return SimRestartRule{Checked(QByteArray("ZUVE,RESTART,0,") + mode), kind, true,
                              SimNmeaReplies({"PKVR,RESTART,0"}), 80};
    };
    return {rule("0", K::Hot), rule("3", K::Cold), rule("2", K::Factory)};
}

QList<SimRestartRule> SimRtk4671Restarts() {
    auto rule = [](const char* mode, SimRestartKind kind) {
        const QByteArray body = QByteArray("RTK4671,") + mode;
        // The reply repeats the command body after PKVR, so the HOT command is answered by a
        // "PKVR,RTK4671,HOT" sentence.
        return SimRestartRule{Checked("ZUVE," + body), kind, true,
                              SimNmeaReplies({("PKVR," + body).constData()}), 80};
    };
    return {rule("HOT", K::Hot), rule("WARM", K::Warm), rule("COLD", K::Cold)};
}

QList<SimRestartRule> SimMxtRestarts() {
    // The triggers below have no checksum, and all three kinds share this reply.
    const QByteArray ok = SimNmeaReplies({"ACKOK,"});
    return {
        {"$RESET,1,0", K::Hot, true, ok, 60},
        {"$RESET,1,1", K::Warm, true, ok, 60},
        {"$RESET,1,2", K::Cold, true, ok, 60},
    };
}

QList<SimRestartRule> SimPairRestarts() {
    // "$PAIR001,<command>,0": command accepted.
    auto rule = [](const char* number, SimRestartKind kind) {
        // For example, "PAIR006" with its checksum is a cold start answered by "PAIR001,006,0".
        return SimRestartRule{
            Checked(QByteArray("PAIR") + number), kind, true,
            SimNmeaReplies({(QByteArray("PAIR001,") + number + ",0").constData()}), 40};
    };
    return {rule("004", K::Hot), rule("005", K::Warm), rule("006", K::Cold),
            rule("007", K::Factory)};
}

QList<SimRestartRule> SimUnicoreRestarts() {
    // The single rule is a factory restart whose trigger has no checksum, answered by an OK
    // sentence.
    return {{"$reset,0,h95", K::Factory, true, SimNmeaReplies({"OK"}), 100}};
}
