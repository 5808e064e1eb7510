/*
 * Lists the profile rows for the receivers that the program's identification step must tell apart.
 * Each row gives the query it answers and the reply it sends, plus its output format, systems,
 * setting commands and restart rules. SimIdentificationProfiles returns them as a list, and
 * SimProfiles() appends that list after its own base rows. Each query pairs a trigger, either an
 * NMEA command text or a binary poll, with reply bytes built up front by helpers such as
 * SimNmeaReplies or SimUbxVersionReply. Rows use designated initializers, so any field left out
 * keeps the default declared in SimProfile.
 */
#include "sim/SimIdentificationProfiles.h"

#include "sim/SimQueries.h"

namespace {

using S = SimSentence;
using Sys = SimSystem;

// Polls the program sends in its version query burst.
const QByteArray kUbxVersionPoll = QByteArray::fromHex("b5620a0400000e34");
// Used as is as the trigger of the hed row's model reply.
const QByteArray kF1D9ModelPoll = QByteArray::fromHex("f1d90a0500000f37");
// Used as is as the trigger of the hed row's version reply.
const QByteArray kF1D9VersionPoll = QByteArray::fromHex("f1d90a0400000e34");

// Older single-chip output: GGA first, three decimals in the time, no NMEA 4.10 fields.
SimNmeaFormat Classic(const QByteArray& talker) {
    // Same settings as ClassicFormat in SimProfiles.cpp, but with the five-sentence order fixed,
    // so rows here only pick the talker.
    SimNmeaFormat f;
    f.talker = talker;
    // Five sentences with GGA first and VTG last; the base "sirf" row in SimProfiles.cpp leaves
    // VTG out.
    f.order = {S::Gga, S::Gsa, S::Gsv, S::Rmc, S::Vtg};
    // Sentences are written without the NMEA 4.10 fields.
    f.nmea410 = false;
    // The time carries three decimals.
    f.timeDecimals = 3;
    // The coordinates carry four decimals.
    f.coordDecimals = 4;
    return f;
}

// Wraps each body through SimNmeaReplies, which adds '$', the checksum and CR LF, so rows list
// bare bodies only.
SimQueryRule Answer(const char* trigger, std::initializer_list<const char*> bodies,
                    int ignoreFirst = 0) {
    // ignoreFirst is passed through unchanged; mtk_late passes 2, and its description says it
    // answers only from the third query on.
    return {trigger, SimNmeaReplies(bodies), ignoreFirst};
}

// Shared by the mtk_late and mtk_sirf rows; it is the same text as the version reply in MtkAnswers
// in SimProfiles.cpp.
const char* const kMcGbVersion = "PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0";

}  // namespace

// FindSimProfile searches these rows after the base rows of BuildProfiles, by case-insensitive
// name, and the first match wins. A name here that repeats one there is therefore never found.
// Several rows share a trigger and differ only in their reply: $ZUVE,VER for hed_text, rtk and
// rtk_df; $PUNV,GETCONFIG,09 for unav and ah; $pdtinfo for mxt and bcm. sirf4_binary answers
// $PSRF125 with only a PSRF150 line, and its version text sits in sirfVersion, which the
// SimProfile field comment ties to a binary version poll.
QList<SimProfile> SimIdentificationProfiles() {
    // Designated initializers must follow SimProfile's member order: name, description, format,
    // systems, commands, sirfVersion, sirfCustomerVersion, queries, restarts, dr, takesRtcm,
    // mtkEpo, airohaEpo, sgee, hdb. A row that breaks this order does not compile. Rows without
    // .format get a default SimNmeaFormat. Rows without .restarts (bcm, tmc, silent) obey no
    // restart command, and rows without .queries (st_dr, silent, uni) answer no version query from
    // this table.
    return {
        {
            .name = "ublox",
            .description = "u-blox GPS+GLONASS receiver; answers the UBX version poll",
            .systems = {Sys::Gps, Sys::Glonass},
            .commands = SimUbxSettingCommands(),
            .queries = {{kUbxVersionPoll,
                         SimUbxVersionReply("ROM CORE 3.01 (107888)", "00080000",
                                            {"FWVER=SPG 3.01", "PROTVER=18.00", "GPS;GLO;GAL;BDS",
                                             "SBAS;IMES;QZSS"})}},
            .restarts = SimUbloxRestarts(),
        },
        {
            .name = "ttt",
            .description = "TechToTop GPS+BDS receiver answering the UBX version poll its own way",
            .systems = {Sys::Gps, Sys::Beidou},
            .queries = {{kUbxVersionPoll,
                         SimUbxVersionReply("TD1030 V2.3.0", "TD1030", {"GPS;BDS"})}},
            .restarts = SimCcsirRestarts(false),
        },
        {
            .name = "sirf5",
            .description = "SiRF V GPS+GLONASS receiver; answers $PSRF125",
            .format = Classic("GN"),
            .systems = {Sys::Gps, Sys::Glonass},
            .commands = SimSirfSettingCommands(),
            .queries = {Answer("$PSRF125", {"PSRF195,5xp__5.5.2-R32+5xpt_5.5.2-R32"})},
            // Its first output after a restart is an empty GGA.
            .restarts = SimSirfRestarts(SimNmeaReplies({"GPGGA,,,,,,0,00,,,M,0.0,M,,0000"}), false),
            .sgee = SimSgeeForm::Sirf5,
        },
        {
            .name = "sirf4",
            .description = "SiRF IV GPS receiver; answers $PSRF125",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
            .commands = SimSirfSettingCommands(),
            .queries = {Answer("$PSRF125", {"PSRF195,GSD4e_4.1.2-P1 R+ 11/15/2011"})},
            .restarts = SimSirfRestarts({}, false),
            .sgee = SimSgeeForm::Sirf4,
        },
        {
            .name = "sirf4_binary",
            .description = "SiRF IV GPS receiver that tells its version only in SiRF binary",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
            .commands = SimSirfSettingCommands(),
            .sirfVersion = "GSD4e_4.1.2-P1_SDK_RPATCH.01",
            .sirfCustomerVersion = "KV_SIM",
            .queries = {Answer("$PSRF125", {"PSRF150,1"})},
            .restarts = SimSirfRestarts({}, false),
            .sgee = SimSgeeForm::Sirf4,
        },
        {
            .name = "st",
            .description = "ST GPS+GLONASS receiver; answers the parameter query $PSTMGETPAR,1500",
            .systems = {Sys::Gps, Sys::Glonass},
            .queries = {Answer("$PSTMGETPAR,1500", {"PSTMSETPAR,1500,STGG.B_T3_4.6.14"})},
            .restarts = SimStRestarts(),
        },
        {
            .name = "hed",
            .description = "HED GPS+BDS receiver; answers the F1 D9 model and version queries",
            .systems = {Sys::Gps, Sys::Beidou},
            .commands = SimHedSettingCommands(),
            .queries = {{kF1D9ModelPoll, SimF1D9ModelReply("HD8120_N1GB")},
                        {kF1D9VersionPoll, SimF1D9VersionReply("FW3.0.2", "HW8120.A")}},
            .restarts = SimHedRestarts(),
            .hdb = true,
        },
        {
            .name = "hed_text",
            .description = "HED receiver with the module maker's firmware; answers $ZUVE,VER",
            .systems = {Sys::Gps},
            .commands = SimHedSettingCommands(),
            .queries = {Answer("$ZUVE,VER", {"PKVR,VER,HD8040,1.2,FW_3.4.5"})},
            .restarts = SimHedRestarts(),
        },
        {
            .name = "ag",
            .description = "Airoha multi-GNSS receiver; answers $PAIR10605",
            .systems = {Sys::Gps, Sys::Glonass, Sys::Galileo, Sys::Beidou, Sys::Qzss},
            .commands = SimPairSettingCommands(),
            .queries = {Answer("$PAIR10605",
                               {"PAIR10605,AG3335MN,V3.5.0,AG3335_20230601,SDK,GNSS"})},
            .restarts = SimPairRestarts(),
            .airohaEpo = true,
        },
        {
            .name = "rtk",
            .description = "the module maker's RTK receiver; answers $ZUVE,VER",
            .systems = {Sys::Gps, Sys::Glonass, Sys::Galileo, Sys::Beidou},
            .commands = SimPairSettingCommands(),
            .queries = {Answer("$ZUVE,VER", {"PKVR,VER,KVR100,RTK_2.1.0"})},
            .restarts = SimPairRestarts(),
            .takesRtcm = true,
            .airohaEpo = true,
        },
        {
            .name = "rtk_df",
            .description = "the module maker's dual-antenna RTK receiver; answers $ZUVE,VER",
            .systems = {Sys::Gps, Sys::Beidou},
            .queries = {Answer("$ZUVE,VER", {"PKVR,RTK_DF,V2.0.1"}),
                        Answer("$ZUVE,GETDIST", {"PKVR,DIST,1,1205"})},
            .restarts = SimRtkDfRestarts(),
            .takesRtcm = true,
        },
        {
            .name = "furuno",
            .description = "Furuno GPS+GLONASS receiver; answers $PERDSYS,VERSION",
            .systems = {Sys::Gps, Sys::Glonass},
            .queries = {Answer("$PERDSYS,VERSION",
                               {"PERDSYS,VERSION,ENP627,4.01.001,0001,GN-87,01"})},
            .restarts = SimFurunoRestarts(),
        },
        {
            .name = "mxt",
            .description = "MXT GPS+BDS receiver; answers $pdtinfo",
            .systems = {Sys::Gps, Sys::Beidou},
            .queries = {Answer("$pdtinfo", {"PDTINFO,MXT906B,V1.2.0"})},
            .restarts = SimMxtRestarts(),
        },
        {
            .name = "unav",
            .description = "uNav receiver; answers $PUNV,GETCONFIG,09",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
            .queries = {Answer("$PUNV,GETCONFIG,09", {"PUNV,CFG_R,09,UC-6226-AB-V1.2,1"})},
            .restarts = SimUnavRestarts(true),
        },
        {
            .name = "ah",
            .description = "AH receiver on the uNav command set; answers $PUNV,GETCONFIG,09",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
            .queries = {Answer("$PUNV,GETCONFIG,09", {"PUNV,CFG_R,09,0,1,AH1,2.0,UBP3"})},
            .restarts = SimUnavRestarts(false),
        },
        {
            .name = "bcm",
            .description = "Broadcom receiver; reports a $PGLOR status line when a command comes",
            .systems = {Sys::Gps, Sys::Glonass},
            .queries = {Answer("$pdtinfo", {"PGLOR,0,SAT,008,00,000"})},
        },
        {
            .name = "tdk_dr",
            .description = "dead-reckoning module with a GPS+BDS engine; answers $ZUVE,GET,VER",
            .systems = {Sys::Gps, Sys::Beidou},
            .queries = {Answer("$ZUVE,GET,VER", {"PINVMVER,R20200315,GL-2.1,V3"})},
            .restarts = SimCcsirRestarts(true),
            .dr = SimDrKind::Tdk,
        },
        {
            .name = "st_dr",
            .description = "ST dead-reckoning receiver in a simulated car; answers "
                           "$PSTMGETPAR,1500 with the firmware naming its speed source",
            .systems = {Sys::Gps, Sys::Glonass},
            .restarts = SimStRestarts(),
            .dr = SimDrKind::St,
        },
        {
            .name = "cm2",
            .description = "the module maker's compass module on MediaTek; answers $ZUVE,201",
            .format = Classic("GN"),
            .systems = {Sys::Gps, Sys::Glonass},
            .commands = SimMtkSettingCommands(),
            .queries = {Answer("$ZUVE,201", {"PKVR,201,1,CM2.CMS_V1.0.5"})},
            .restarts = SimMtkRestarts(),
        },
        {
            .name = "tmc",
            .description = "GPS receiver with an FM/TMC tuner; answers $PKVTGETSWVER",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
            .queries = {Answer("$PKVTGETSWVER", {"PKVTVER,\"KVTMC_R1.2\",0"})},
        },
        {
            .name = "silent",
            .description = "GPS receiver that answers no query",
            .format = Classic("GP"),
            .systems = {Sys::Gps},
        },
        {
            .name = "mtk_late",
            .description = "MediaTek module that answers $PMTK605 only from the third time on",
            .format = Classic("GN"),
            .systems = {Sys::Gps, Sys::Beidou},
            .commands = SimMtkSettingCommands(),
            .queries = {Answer("$PMTK605", {kMcGbVersion}, 2)},
            .restarts = SimMtkRestarts(),
        },
        {
            .name = "mtk_sirf",
            .description = "MediaTek module that also answers the SiRF version query",
            .format = Classic("GN"),
            .systems = {Sys::Gps, Sys::Beidou},
            .commands = SimMtkSettingCommands(),
            .queries = {Answer("$PMTK605", {kMcGbVersion}),
                        Answer("$PSRF125", {"PSRF195,GSD4e_4.1.2-P1 R+ 11/15/2011"})},
            .restarts = SimMtkRestarts(),
        },
        {
            .name = "tdk_dr_rtk",
            .description = "dead-reckoning RTK module (RTK4671); answers $ZUVE,GET,VER",
            .systems = {Sys::Gps, Sys::Glonass, Sys::Galileo, Sys::Beidou},
            .queries = {Answer("$ZUVE,GET,VER", {"PINVMVER,R20220510-RTK4671,V1.0"})},
            .restarts = SimRtk4671Restarts(),
            .takesRtcm = true,
        },
        {
            .name = "uni",
            .description = "Unicore GPS+BDS receiver; answers no version query, obeys $reset",
            .systems = {Sys::Gps, Sys::Beidou},
            .restarts = SimUnicoreRestarts(),
        },
    };
}
