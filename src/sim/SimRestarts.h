#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <cstdint>

// How far a restart throws the receiver back; the values order them (a factory reset also
// does what a cold start does).
enum class SimRestartKind : uint8_t { Hot = 1, Warm = 2, Cold = 4, Factory = 8 };
inline constexpr std::array<SimRestartKind, 4> kSimRestartKinds = {
    SimRestartKind::Hot, SimRestartKind::Warm, SimRestartKind::Cold, SimRestartKind::Factory};
const char* SimRestartKindName(SimRestartKind kind);  // "hot", "warm", "cold", "factory"

// One restart command a family understands.
struct SimRestartRule {
    QByteArray trigger{};  // the whole command line without its CR LF, or a whole binary frame
    SimRestartKind kind = SimRestartKind::Cold;
    // False for a command that only prepares a restart (settings back to the defaults): alone it
    // is acknowledged and nothing restarts; with a restart command it makes that restart its kind.
    bool restarts = true;
    QByteArray ack{};   // complete bytes sent once the restart has happened; empty: none
    int delayMs = 100;  // from the command to the restart
};

// The rule whose trigger is exactly `message` (a line without CR LF, or a frame), or nullptr.
const SimRestartRule* FindSimRestart(const QList<SimRestartRule>& rules, QByteArrayView message);

// The restart commands of each dialect, with the acknowledgements those receivers send.
QList<SimRestartRule> SimMtkRestarts();  // $PMTK101..104
// $PSRF101 with reset configuration 1, 2, 4 (and 8 with `factory`); `ack` may be empty.
QList<SimRestartRule> SimSirfRestarts(const QByteArray& ack, bool factory);
QList<SimRestartRule> SimUbloxRestarts();  // UBX CFG-RST; CFG-CFG clear for the factory reset
QList<SimRestartRule> SimHedRestarts();    // F1 D9 06 40 and the 06 09 factory frame
QList<SimRestartRule> SimStRestarts();     // $PSTMHOT/WARM/COLD, $PSTMRESTOREPAR, $PSTMSRR
QList<SimRestartRule> SimUnavRestarts(bool echo);  // $PUNV,START,..; `echo`: echoed back
QList<SimRestartRule> SimFurunoRestarts();         // $PERDAPI,RESTART,..
// $CCSIR,3,n, and with `dr` the dead-reckoning firmware's $CCSIR,6,n too; no answer.
QList<SimRestartRule> SimCcsirRestarts(bool dr);
QList<SimRestartRule> SimRtkDfRestarts();    // $ZUVE,RESTART,0,n
QList<SimRestartRule> SimRtk4671Restarts();  // $ZUVE,RTK4671,..
QList<SimRestartRule> SimMxtRestarts();      // $RESET,1,n
QList<SimRestartRule> SimPairRestarts();     // $PAIR004..007
QList<SimRestartRule> SimUnicoreRestarts();  // $reset,0,h95
