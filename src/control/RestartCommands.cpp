/*
 * Turns a receiver's family and a few identity facts into the bytes of a restart, without sending
 * anything. RestartCommandFor looks the family up in kFamilies, whose entries point either at a
 * TextRow of four sentence bodies or at a builder function for binary frames and sub-variants.
 * Families missing from that table fall through to kNone. Further tables give what follows a
 * factory restart, the buttons a family shows and the SiRF output switch, and RestartFactsOf
 * gathers the facts the builders read.
 */
#include "control/RestartCommands.h"

#include <algorithm>
#include <array>

#include "control/CommandSender.h"
#include "model/ReceiverModel.h"
#include "nmea/NmeaChecksum.h"

namespace {

// RestartKind values are the bit flags 1, 2, 4 and 8, so every table indexed by kind goes through
// this mapping to 0..3; e.g. Cold (4) becomes index 2. A value outside the enum falls back to the
// hot entry.
int KindIndex(RestartKind kind) {
    switch (kind) {
        case RestartKind::Hot:
            return 0;
        case RestartKind::Warm:
            return 1;
        case RestartKind::Cold:
            return 2;
        case RestartKind::Factory:
            return 3;
    }
    return 0;
}

// A text dialect's commands for hot, warm, cold and factory.
struct TextRow {
    std::array<const char*, 4> body;  // nullptr: no command
    bool checksum = false;            // "*" and the checksum follow the body
    const char* lead = "";            // sent before the body, outside the checksum
    bool factoryRefused = false;      // factory: "Can not execute the function !"
};

constexpr TextRow kSirf = {{"$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12,1",
                            "$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12,2",
                            "$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12,4",
                            "$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12,8"},
                           true};
constexpr TextRow kSirf45 = {
    {kSirf.body[0], kSirf.body[1], kSirf.body[2], nullptr}, true, "\r\n", true};
constexpr TextRow kUnav = {
    {"$PUNV,START,HOT*0E", "$PUNV,START,WARM*54", "$PUNV,START,COLD*59", "$PUNV,START,FACTORY*09"}};
constexpr TextRow kMtk = {{"$PMTK101*32", "$PMTK102*31", "$PMTK103*30", "$PMTK104*37"}};
constexpr TextRow kSt = {{"$PSTMHOT", "$PSTMWARM", "\r\n$PSTMCOLD,15", "$PSTMRESTOREPAR\r\n"}};
constexpr TextRow kFuruno = {{"$PERDAPI,RESTART,HOT*5F", "$PERDAPI,RESTART,WARM*05",
                              "$PERDAPI,RESTART,COLD*08", "$PERDAPI,RESTART,SIMCOLD*5F"}};
constexpr TextRow kSimpleTec = {
    {"$CCSIR,3,3*48", "$CCSIR,3,2*49", "$CCSIR,3,1*4A", "$CCSIR,3,1*4A"}};
constexpr TextRow kRtkDf = {
    {"$ZUVE,RESTART,0,0", nullptr, "$ZUVE,RESTART,0,3", "$ZUVE,RESTART,0,2"}, true};
constexpr TextRow kMxt = {{"$RESET,1,0", "$RESET,1,1", "$RESET,1,2", "$RESET,1,2"}};
constexpr TextRow kAiroha = {{"$PAIR004*3E", "$PAIR005*3F", "$PAIR006*3C", "$PAIR007*3D"}};
constexpr TextRow kRtk4671 = {
    {"$ZUVE,RTK4671,HOT", "$ZUVE,RTK4671,WARM", "$ZUVE,RTK4671,COLD", "$ZUVE,RTK4671,COLD"}, true};
constexpr TextRow kDrGl = {{"$CCSIR,6,3", "$CCSIR,6,2", "$CCSIR,6,1", "$CCSIR,6,1"}, true};
constexpr TextRow kNone = {{nullptr, nullptr, nullptr, nullptr}};

// The refusal is checked first, so a refused factory restart is a Warn with no bytes and no CR LF.
// Otherwise CR LF is always set, so a row without a body for the kind still sends CR LF alone. The
// checksum covers only the body, never the lead: for kSirf45 hot the bytes are "\r\n", then the
// body, then the body's checksum text.
RestartCommand FromTextRow(const TextRow& row, RestartKind kind) {
    RestartCommand out;
    if (kind == RestartKind::Factory && row.factoryRefused) {
        out.action = RestartAction::Warn;
        out.warning = QStringLiteral("Can not execute the function !");
        return out;
    }
    out.appendCrLf = true;
    const char* body = row.body[size_t(KindIndex(kind))];
    if (!body) return out;
    out.bytes = QByteArray(row.lead) + body;
    if (row.checksum) out.bytes += NmeaChecksumText(QByteArrayView(body));
    return out;
}

// Dead-reckoning modules restart in the dialect of the engine inside, first match wins.
const TextRow& TdkDrRow(const RestartFacts& facts) {
    // The rtk35x test must stay ahead of rtk4671, because RestartFactsOf also sets rtk4671 for
    // RTK35X firmware; reversed, those modules would get the RTK4671 sentences instead of the
    // Airoha ones.
    if (facts.rtk35x) return kAiroha;
    if (facts.rtk4671) return kRtk4671;
    if (facts.engineChip == FamMTK) return kMtk;
    if (facts.versionText.contains("-GL")) return kDrGl;
    return kSimpleTec;
}

RestartCommand UbloxCommand(const RestartFacts&, RestartKind kind) {
    static const QByteArray kPayloads[3] = {
        QByteArray::fromHex("00000200"),  // hot: nothing cleared, controlled software reset
        QByteArray::fromHex("01060200"),  // warm: ephemeris, health and ionosphere cleared
        QByteArray::fromHex("ffff0200"),  // cold: everything cleared
    };
    RestartCommand out;
    const int index = KindIndex(kind);
    // std::min clamps the factory index 3 onto the cold payload, so factory sends the cold reset
    // frame followed by the CFG-CFG frame.
    out.bytes = BuildFrame(FrameSync::Ubx, 0x06, 0x04, kPayloads[std::min(index, 2)]);
    // Factory default: the cold start with CFG-CFG clearing and reloading every section.
    if (kind == RestartKind::Factory)
        out.bytes +=
            BuildFrame(FrameSync::Ubx, 0x06, 0x09, QByteArray::fromHex("ffffffff00000000ffffffff"));
    return out;
}

RestartCommand HedCommand(const RestartFacts& facts, RestartKind kind) {
    RestartCommand out;
    // Set before the switch, so every HED result carries the F1 D9 channel, the stopped factory
    // case included.
    out.channel = RestartChannel::F1D9;
    switch (kind) {
        case RestartKind::Hot:
            out.bytes = HedRestartFrame("\x03");
            break;
        case RestartKind::Warm:
            out.bytes = HedRestartFrame("\x02");
            break;
        case RestartKind::Cold:
            out.bytes = HedRestartFrame("\x01");
            break;
        case RestartKind::Factory:
            // On parts flagged noFactoryReset the factory restart stops with empty bytes and no
            // warning, unlike the refused SiRF 4/5 case.
            if (facts.noFactoryReset) {
                out.action = RestartAction::Stop;
                return out;
            }
            out.bytes =
                BuildFrame(FrameSync::F1D9, 0x06, 0x09, QByteArray::fromHex("02000000ffffffff"));
            break;
    }
    return out;
}

RestartCommand TdkDrCommand(const RestartFacts& facts, RestartKind kind) {
    return FromTextRow(TdkDrRow(facts), kind);
}

struct FamilyRestart {
    uint8_t family;
    const TextRow* row;                                         // a text dialect, or
    RestartCommand (*build)(const RestartFacts&, RestartKind);  // frames / sub-variants
};

// Each entry sets exactly one of row and build, and RestartCommandFor uses the row whenever it is
// set. Families share dialects here, e.g. FamCMS uses the SiRF row and FamRTK the Airoha one.
constexpr FamilyRestart kFamilies[] = {
    {FamSiRF, &kSirf, nullptr},
    {FamCMS, &kSirf, nullptr},
    {FamSiRF4, &kSirf45, nullptr},
    {FamSiRF5, &kSirf45, nullptr},
    {FamUblox, nullptr, UbloxCommand},
    {FamUNav, &kUnav, nullptr},
    {FamAH, &kUnav, nullptr},
    {FamMTK, &kMtk, nullptr},
    {FamCM2, &kMtk, nullptr},
    {FamST, &kSt, nullptr},
    {FamFuruno, &kFuruno, nullptr},
    {FamHED, nullptr, HedCommand},
    {FamSimpleTec, &kSimpleTec, nullptr},
    {FamTTT, &kSimpleTec, nullptr},
    {FamRTK_DF, &kRtkDf, nullptr},
    {FamTDK_DR, nullptr, TdkDrCommand},
    {FamMXT, &kMxt, nullptr},
    {FamAG, &kAiroha, nullptr},
    {FamRTK, &kAiroha, nullptr},
};

// ---- factory continuations ----
constexpr FollowUp kUbloxFactory[] = {{FollowUpStep::Wait, 200}};
constexpr FollowUp kUnicoreFactory[] = {{FollowUpStep::Wait, 50},
                                        {FollowUpStep::Send, 0, "$reset,0,h95\r\n"}};
// ST receivers restore their parameters, restart cold and reset the software; the live
// timers rest meanwhile so the restart's noise is not taken for data.
constexpr FollowUp kStFactory[] = {
    {FollowUpStep::PauseLiveTimers},
    {FollowUpStep::Wait, 20},
    {FollowUpStep::Send, 0, "\r\n$PSTMCOLD,15\r\n"},
    {FollowUpStep::Wait, 20},
    {FollowUpStep::Send, 0, "$PSTMSRR\r\n"},
    {FollowUpStep::Wait, 1000},
    {FollowUpStep::ClearRxText},
    {FollowUpStep::ResumeLiveTimers},
    {FollowUpStep::CloseDrWindowLater, 3},
};

struct ContinuationRow {
    uint8_t family;
    std::span<const FollowUp> steps;
};
// An entry without steps still counts: FactoryContinuationFor gives redetect true with nothing to
// run for SiRF, MTK, CMS and CM2, while a family absent here gets neither steps nor redetection.
const ContinuationRow kContinuations[] = {
    {FamSiRF, {}},       {FamUblox, kUbloxFactory}, {FamMTK, {}}, {FamCMS, {}}, {FamCM2, {}},
    {FamST, kStFactory}, {FamUni, kUnicoreFactory},
};

}  // namespace

const char* RestartTag(RestartKind kind) {
    static constexpr const char* kTags[] = {"(H)", "(W)", "(C)", "(F)"};
    return kTags[KindIndex(kind)];
}

int RestartSettleSeconds(RestartKind kind) {
    return kind == RestartKind::Hot ? 3 : 15;
}

RestartFacts RestartFactsOf(const ReceiverModel& model) {
    RestartFacts facts;
    facts.family = model.identity.family;
    facts.rtk35x = model.identity.rtk35x;
    facts.rtk4671 = model.identity.rtk4671 || model.identity.rtk35x;
    facts.engineChip = model.engineFamily;
    facts.versionText = model.identity.versionText;
    facts.noFactoryReset = model.idFlags.part8040D;
    facts.mtkMakerVariant = model.idFlags.mtkMakerVariant;
    return facts;
}

// The first entry with the family decides; an unlisted family gets a Send command whose wire bytes
// are CR LF alone.
RestartCommand RestartCommandFor(const RestartFacts& facts, RestartKind kind) {
    for (const FamilyRestart& row : kFamilies) {
        if (row.family != facts.family) continue;
        return row.row ? FromTextRow(*row.row, kind) : row.build(facts, kind);
    }
    return FromTextRow(kNone, kind);
}

// Accepts at most one byte: "\x02" builds the class 06 id 40 frame with payload 02, an empty view
// builds it with 00, and "\x05" or a two-byte view return an empty array.
QByteArray HedRestartFrame(QByteArrayView payload) {
    static constexpr uint8_t kCodes[] = {0x00, 0x01, 0x02, 0x03, 0x80};
    if (payload.size() > 1) return {};
    const uint8_t code = payload.isEmpty() ? 0 : uint8_t(payload.front());
    if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) return {};
    const char byte = char(code);
    return BuildFrame(FrameSync::F1D9, 0x06, 0x40, QByteArrayView(&byte, 1));
}

QByteArray AckFrameFor(FrameSync sync, uint8_t cls, uint8_t id) {
    const char payload[2] = {char(cls), char(id)};
    return BuildFrame(sync, 0x05, 0x01, QByteArrayView(payload, 2));
}

FactoryContinuation FactoryContinuationFor(ReceiverFamily family) {
    for (const ContinuationRow& row : kContinuations)
        if (row.family == family) return {true, row.steps};
    return {};
}

int FactoryEasyQueryDelay(const RestartFacts& facts) {
    // Only MTK or CM2 receivers with maker variant 14 get the query, 4 seconds after the restart;
    // every other case returns 0.
    const bool mediaTek = facts.family == FamMTK || facts.family == FamCM2;
    return mediaTek && facts.mtkMakerVariant == 14 ? 4 : 0;
}

RestartButtons RestartButtonsFor(ReceiverFamily family, bool factoryDisabled) {
    RestartButtons buttons;
    // TMC receivers offer no hot, warm or cold button and RTK_DF drops warm, matching its row that
    // has no warm body; the factory button depends only on factoryDisabled.
    buttons.hot = buttons.warm = buttons.cold = family != FamTMC;
    if (family == FamRTK_DF) buttons.warm = false;
    buttons.factory = !factoryDisabled;
    return buttons;
}

QList<QByteArray> SirfNmeaOutputCommands(bool on) {
    QList<QByteArray> commands;
    // Message numbers are padded to two digits: message 3 switched on gives "$PSRF103,03,00,01,01"
    // before ComposeCommand, and off makes the fourth field 00.
    for (int message = 0; message <= 5; ++message)
        commands << ComposeCommand("$PSRF103," +
                                   QByteArray::number(message).rightJustified(2, '0') + ",00," +
                                   (on ? "01" : "00") + ",01");
    return commands;
}
