/*
 * Decides whether a received line is a receiver family's acknowledgement of a restart command. A
 * constant table holds, for each family, its marker strings, whether a match also proves the
 * stream is NMEA, which moment the match stands for, and which rule applies. MatchRestartAck walks
 * the table in order, skips rows of other families and returns the first row whose rule accepts
 * the line. Most rows only look for markers. A few also consult the fix state, the RTK4671 variant
 * or the engine family passed in AckContext.
 */
#include "model/RestartAck.h"

#include "model/ReceiverFamily.h"

namespace {

constexpr const char* kSirf[] = {"$PSRF150,1*3E", "$PSRFTXT,Version", "$PKVR,OkToSend*10"};
constexpr const char* kSirfGga[] = {"$GPGGA,,,,,,0,00,,,M,0.0,M,,0000*48"};
constexpr const char* kUblox[] = {"TXT,01,01,02,Resetting"};
constexpr const char* kUnav[] = {"$PUNV,START"};
constexpr const char* kMtk[] = {"$PMTK010,001*2E", "$PMTK867"};
constexpr const char* kSt[] = {"$PSTMVER", "VER,GPSAPP", "TXT,ST-", "VER,GNSSLIB",
                               "TXT,DEFAULT CONF"};
constexpr const char* kUnicore[] = {"$OK*04", "UM220", "Unicore"};
constexpr const char* kFuruno[] = {"SSION,ON*52"};
constexpr const char* kHed[] = {"$GNTXT,02,", "$GPTXT,02,", "$GPTXT,01,"};
constexpr const char* kAtgm[] = {"$GPTXT,01,01,02,MA="};
constexpr const char* kRlt[] = {"$PRTK,64,0,00000000*03"};
constexpr const char* kRtkDf[] = {"$PKVR,RESTART,0"};
constexpr const char* kMxt[] = {"$ACKOK,*61"};

// Dead-reckoning modules: by firmware variant.
constexpr const char* kDrRtk4671[] = {"$PKVR,RTK4671,"};
// The MTK engine inside a dead-reckoning module acknowledges with the plain MTK markers or with
// "$PINVMINR,".
constexpr const char* kDrMtkEngine[] = {"$PMTK010,001*2E", "$PMTK867", "$PINVMINR,"};

// An empty marker list, for the DeadReckoning and PairAcknowledge rows, whose rules do not read
// the markers.
constexpr std::span<const char* const> None() {
    return {};
}

// Rows are tried in this order, and a family may own several. FamSiRF5 first tries the shared SiRF
// markers, then the no-fix GGA line. The SiRF marker list is shared by four families, and the MTK
// list by two.
constexpr RestartAckRow kTable[] = {
    {FamSiRF, kSirf, false, AckTime::Line, AckRule::Markers},
    {FamCMS, kSirf, false, AckTime::Line, AckRule::Markers},
    {FamSiRF4, kSirf, false, AckTime::Line, AckRule::Markers},
    {FamSiRF5, kSirf, false, AckTime::Line, AckRule::Markers},
    {FamSiRF5, kSirfGga, false, AckTime::Line, AckRule::Markers},
    {FamUblox, kUblox, false, AckTime::UbxFrame, AckRule::Markers},
    {FamUNav, kUnav, false, AckTime::Line, AckRule::Markers},
    {FamMTK, kMtk, true, AckTime::Line, AckRule::Markers},
    {FamCM2, kMtk, true, AckTime::Line, AckRule::Markers},
    {FamST, kSt, true, AckTime::Line, AckRule::Markers},
    {FamUni, kUnicore, true, AckTime::Line, AckRule::Markers},
    {FamFuruno, kFuruno, true, AckTime::Line, AckRule::Markers},
    {FamHED, kHed, true, AckTime::F1D9Frame, AckRule::NoFixAnyLine},
    {FamATGM, kAtgm, true, AckTime::Line, AckRule::Markers},
    {FamRLT, kRlt, false, AckTime::Line, AckRule::Markers},
    {FamRTK_DF, kRtkDf, false, AckTime::Line, AckRule::Markers},
    {FamTDK_DR, None(), false, AckTime::Line, AckRule::DeadReckoning},
    {FamMXT, kMxt, true, AckTime::Line, AckRule::Markers},
    {FamAG, None(), true, AckTime::Line, AckRule::PairAcknowledge},
    {FamRTK, None(), true, AckTime::Line, AckRule::PairAcknowledge},
};

bool ContainsAny(QByteArrayView line, std::span<const char* const> markers) {
    for (const char* marker : markers)
        if (line.contains(QByteArrayView(marker))) return true;
    return false;
}

// "$PAIR001,004,0*3F": the acknowledgement (result 0) of the restart commands 004 to 007.
bool IsPairRestartAck(QByteArrayView line) {
    // Positions assume the reply starts the line. In "$PAIR001,004,0*3F", index 11 is '4' (last
    // digit of the command number), index 13 is '0' (the result) and the size is 17, so it
    // matches. A result of '1' at index 13, or command 003, does not.
    return line.contains("$PAIR00") && line.size() > 14 && line[13] == '0' && line[11] >= '4' &&
           line[11] <= '7';
}

// clearsRearm is written only by the DeadReckoning rule on an RTK4671 module; every other path
// leaves the caller's false in place.
bool RowMatches(const RestartAckRow& row, QByteArrayView line, const AckContext& context,
                bool& clearsRearm) {
    switch (row.rule) {
        case AckRule::Markers:
            return ContainsAny(line, row.markers);
        case AckRule::NoFixAnyLine:
            // While there is no fix, any line at all counts, so a receiver that sends none of its
            // markers is still seen restarting.
            return ContainsAny(line, row.markers) || !context.fixValid;
        case AckRule::PairAcknowledge:
            return IsPairRestartAck(line);
        case AckRule::DeadReckoning:
            // The variant decides. RTK4671 needs its own reply, and a match also ends the per-line
            // re-arm. An MTK engine uses the MTK markers. Any other module counts the first line
            // seen without a fix.
            if (context.rtk4671) {
                clearsRearm = ContainsAny(line, kDrRtk4671);
                return clearsRearm;
            }
            if (context.engineFamily == FamMTK) return ContainsAny(line, kDrMtkEngine);
            return !context.fixValid;
    }
    return false;
}

}  // namespace

std::span<const RestartAckRow> RestartAckTable() {
    return kTable;
}

// Without a matching row of the family, the default AckMatch is returned: not matched, not NMEA,
// time Line. The int family is compared against each row's uint8_t family.
AckMatch MatchRestartAck(int family, QByteArrayView line, const AckContext& context) {
    AckMatch match;
    for (const RestartAckRow& row : kTable) {
        if (row.family != family) continue;
        bool clearsRearm = false;
        if (!RowMatches(row, line, context, clearsRearm)) continue;
        match.matched = true;
        match.nmea = row.nmea;
        match.time = row.time;
        match.clearsRtkRearm = clearsRearm;
        return match;
    }
    return match;
}
