#include "control/ReceiverRestart.h"

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "control/CommandSender.h"
#include "model/ReceiverModel.h"
#include "views/StatusBarModel.h"

namespace {
const QByteArray kPmtk120 = "$PMTK120*31\r\n";

// Window layouts 5 to 7 are those of the maker's FM/TMC firmware.
bool FmTmcLayout(const ReceiverModel& model) {
    const int layout = model.dispatchOptions.layoutMode;
    return layout >= 5 && layout <= 7;
}
}  // namespace

ReceiverRestart::ReceiverRestart(ReceiverModel& model, StatusBarModel& status,
                                 CommandSender& sender, ReceiverRestartHost host)
    : model_(model), status_(status), sender_(sender), host_(std::move(host)) {}

bool ReceiverRestart::PortOpen() const {
    return host_.portOpen ? host_.portOpen() : sender_.PortOpen();
}

void ReceiverRestart::Warn(const QString& text) {
    if (host_.warning) host_.warning(text);
}

void ReceiverRestart::Delay(int ms) {
    if (host_.delay)
        host_.delay(ms);
    else
        DelayWithEvents(ms);
}

bool ReceiverRestart::RestartReceiver(RestartKind kind, RestartModifiers modifiers) {
    if (!PortOpen()) {
        Warn(QStringLiteral("Please Open GPS First !!"));
        return false;
    }
    const RestartFacts facts = RestartFactsOf(model_);
    const RestartCommand command = RestartCommandFor(facts, kind);
    // A restart the receiver cannot do leaves the running measurement and displays alone.
    if (command.action == RestartAction::Warn) {
        Warn(command.warning);
        return false;
    }
    if (command.action == RestartAction::Stop) return false;

    if (facts.family == FamST && host_.armStRestartCleanup) host_.armStRestartCleanup();
    ApplyModifiers(kind, modifiers);
    Record(kind);
    ExpectAcknowledgement();

    // The fix panel is cleared; the fix flags stay until the receiver itself reports the loss,
    // so "first line while no fix" acknowledgements and the TTFF end are not taken from the
    // old fix.
    status_.SetPanel(5, QString());
    if (host_.armTtff) host_.armTtff(kind, record_.tag);
    const bool sent = SendCommand(command);

    if (kind == RestartKind::Factory && RunFactoryContinuation()) {
        // The MediaTek EASY query of the one-second tick goes out only if the receiver is then
        // still a MediaTek one.
        if (const int delay = FactoryEasyQueryDelay(facts); delay > 0)
            model_.windows.easyQuery = model_.Deadline(uint32_t(delay));
    }
    return sent;
}

void ReceiverRestart::ApplyModifiers(RestartKind kind, RestartModifiers modifiers) {
    const ReceiverFamily family = model_.identity.family;
    if (kind == RestartKind::Factory && modifiers.ctrl && family == FamMTK && FmTmcLayout(model_))
        sender_.Send(kPmtk120);
    if (family == FamHED && (kind == RestartKind::Cold || kind == RestartKind::Warm))
        model_.requests.hdAgpsUploadMode = modifiers.ctrl ? 1 : modifiers.alt ? 2 : 0;
}

void ReceiverRestart::Record(RestartKind kind) {
    const Clock& clock = Clock::Instance();
    record_.pending = true;
    record_.kind = kind;
    record_.tag = QString::fromLatin1(RestartTag(kind));
    record_.tick = clock.TickMs();
    record_.when = clock.LocalNow();
    record_.settleSeconds = RestartSettleSeconds(kind);
    record_.second = model_.sessionSecond + 1;
    status_.SetPanel21(QString());
}

void ReceiverRestart::ExpectAcknowledgement() {
    DispatchRequests& requests = model_.requests;
    // The acknowledgement capture starts over: the receiver's answer to this restart is T0.
    requests.ttffArmed = true;
    model_.restartAckTime = TickTime();
    requests.ubxAckTick = 0;
    requests.f1d9AckTick = 0;
    requests.ubxAckFrame.clear();
    requests.f1d9AckFrame.clear();
    switch (model_.identity.family) {
        case FamUblox:
            requests.ubxAckFrame = AckFrameFor(FrameSync::Ubx, 0x06, 0x04);
            model_.OpenUbxReplyWindow();
            break;
        case FamHED:
            requests.f1d9AckFrame = AckFrameFor(FrameSync::F1D9, 0x06, 0x40);
            break;
        default:
            break;
    }
}

bool ReceiverRestart::SendCommand(const RestartCommand& command) {
    const QByteArray wire = command.Wire();
    return command.channel == RestartChannel::F1D9 ? sender_.SendF1D9(wire) : sender_.Send(wire);
}

bool ReceiverRestart::RunFactoryContinuation() {
    const FactoryContinuation continuation = FactoryContinuationFor(model_.identity.family);
    if (!continuation.redetect) return true;
    for (const FollowUp& step : continuation.steps) {
        switch (step.step) {
            case FollowUpStep::Wait:
                Delay(step.value);
                // The user may disconnect while window events run: the rest of the sequence
                // (the live timers included) belongs to a connection that is gone.
                if (!PortOpen()) return false;
                break;
            case FollowUpStep::Send:
                sender_.Send(QByteArray(step.bytes));
                break;
            case FollowUpStep::PauseLiveTimers:
                if (host_.pauseLiveTimers) host_.pauseLiveTimers();
                break;
            case FollowUpStep::ResumeLiveTimers:
                if (host_.resumeLiveTimers) host_.resumeLiveTimers();
                break;
            case FollowUpStep::ClearRxText:
                if (host_.clearRxText) host_.clearRxText();
                break;
            case FollowUpStep::CloseDrWindowLater:
                if (host_.setDrWindowCloseAt)
                    host_.setDrWindowCloseAt(model_.sessionSecond + uint32_t(step.value));
                break;
        }
    }
    if (host_.restartProtocolDetection) host_.restartProtocolDetection();
    return true;
}

void ReceiverRestart::SetSirfNmeaOutput(bool on) {
    for (const QByteArray& command : SirfNmeaOutputCommands(on)) sender_.Send(command);
}
