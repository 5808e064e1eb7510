#pragma once
// The restart commands of every receiver family (hot, warm, cold, factory default), what
// follows a factory restart, and the output switch of SiRF receivers: pure tables, no sending.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <span>

#include "model/BinaryFrames.h"
#include "model/ReceiverFamily.h"

struct ReceiverModel;

enum class RestartKind : uint8_t { Hot = 1, Warm = 2, Cold = 4, Factory = 8 };
inline constexpr RestartKind kRestartKinds[] = {RestartKind::Hot, RestartKind::Warm,
                                                RestartKind::Cold, RestartKind::Factory};
// "(H)", "(W)", "(C)", "(F)": the tag the TTFF texts carry.
const char* RestartTag(RestartKind kind);
// How long the previous fix may still be reported: 3 s after a hot start, 15 s otherwise.
int RestartSettleSeconds(RestartKind kind);

// What the table needs to know about the receiver beside its family.
struct RestartFacts {
    ReceiverFamily family = FamUnknown;
    // TDK_DR: the RTK35X and RTK4671 firmware, the embedded GNSS chip (FamMTK: MediaTek) and the
    // firmware version text.
    bool rtk35x = false;
    bool rtk4671 = false;
    uint8_t engineChip = 0;
    QByteArray versionText;
    bool noFactoryReset = false;  // HED 8040D / 8041D parts
    int mtkMakerVariant = 0;      // MTK and CM2: the maker's firmware variant
};
RestartFacts RestartFactsOf(const ReceiverModel& model);

enum class RestartAction : uint8_t {
    Send,  // the command goes out
    Warn,  // the receiver cannot do it: a warning, nothing sent
    Stop,  // nothing sent, nothing said
};
enum class RestartChannel : uint8_t {
    Plain,  // as it stands
    F1D9,   // the F1 D9 reply window opens first
};
struct RestartCommand {
    RestartAction action = RestartAction::Send;
    RestartChannel channel = RestartChannel::Plain;
    QByteArray bytes;         // empty: the family has no such command (only CR LF goes out)
    bool appendCrLf = false;  // the text dialects end every command with CR LF
    QString warning;

    QByteArray Wire() const { return appendCrLf ? bytes + "\r\n" : bytes; }
};
RestartCommand RestartCommandFor(const RestartFacts& facts, RestartKind kind);

// The HED restart frame (class 06 id 40) with a one-byte reset code of 00, 01, 02, 03 or 80
// (an empty payload is code 00); empty for any other payload.
QByteArray HedRestartFrame(QByteArrayView payload);
// The acknowledgement (class 05 id 01) a UBX or F1 D9 command of the class and id is answered
// with.
QByteArray AckFrameFor(FrameSync sync, uint8_t cls, uint8_t id);

// What follows a factory restart, step by step.
enum class FollowUpStep : uint8_t {
    Wait,  // value: milliseconds, window events keep running
    Send,  // bytes, as they stand
    PauseLiveTimers,
    ResumeLiveTimers,
    ClearRxText,         // the receive text buffer
    CloseDrWindowLater,  // value: seconds until the dead-reckoning 3D window closes
};
struct FollowUp {
    FollowUpStep step;
    int value = 0;
    const char* bytes = nullptr;
};
struct FactoryContinuation {
    // The receiver comes back at its default rate and protocol: the stream is detected anew
    // after the steps.
    bool redetect = false;
    std::span<const FollowUp> steps;
};
FactoryContinuation FactoryContinuationFor(ReceiverFamily family);
// Seconds after a factory restart at which the EASY status query goes out (0: none).
int FactoryEasyQueryDelay(const RestartFacts& facts);

// The restart buttons a family offers once identified.
struct RestartButtons {
    bool hot = false;
    bool warm = false;
    bool cold = false;
    bool factory = false;
    bool operator==(const RestartButtons&) const = default;
};
RestartButtons RestartButtonsFor(ReceiverFamily family, bool factoryDisabled);

// SiRF: the six standard sentences on (once a second) or off, one command each.
QList<QByteArray> SirfNmeaOutputCommands(bool on);
