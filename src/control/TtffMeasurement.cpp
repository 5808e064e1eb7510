#include "control/TtffMeasurement.h"

#include <algorithm>

#include "app/Clock.h"
#include "model/ReceiverFamily.h"
#include "model/ReceiverModel.h"
#include "nmea/SentenceType.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/ArrivalTimes.h"
#include "views/StatusBarModel.h"

namespace {

// RMC, GGA, GLL and the GSA sentences except the second BDS one (code 9) may end a measurement.
bool EndsMeasurement(int type) {
    return (type >= StRMC && type <= StBDGSA) || type == StGAGSA;
}

// These families print the fix moment in the trace.
bool TracesFix(int family) {
    return family == FamST || family == FamTDK_DR || family == FamAG || family == FamRTK;
}

}  // namespace

TtffMeasurement::TtffMeasurement(ReceiverModel& model, const TwsNMEA& nmea, StatusBarModel& status,
                                 TtffHost host)
    : model_(model), nmea_(nmea), status_(status), host_(std::move(host)) {}

void TtffMeasurement::SetArmed(bool armed) {
    s_.armed = armed;
    // The dispatcher looks for the restart acknowledge only while a fix is awaited.
    model_.requests.ttffArmed = armed;
}

bool TtffMeasurement::CriterionHolds() const {
    const TGsaRecord& gsa = nmea_.gsa;
    return FixCriterionHolds(options, gsa.hdop, gsa.pdop, gsa.vdop);
}

int TtffMeasurement::FactorySeconds() const {
    return host_.factoryBaudSearchSeconds ? host_.factoryBaudSearchSeconds() : 0;
}

void TtffMeasurement::ShowPanel(const QString& text) {
    status_.SetPanel(StatusPanel, text);
}

void TtffMeasurement::ArmTtff(int kind, const QString& tag) {
    if (host_.connectionOpen && !host_.connectionOpen()) return;
    PublishPending(false);  // the previous measurement's fix stands
    const Clock& clock = Clock::Instance();
    s_.t0 = 0;
    s_.t0FromTick = false;
    model_.restartAckTime = TickTime{};
    model_.requests.ubxAckTick = 0;
    model_.requests.f1d9AckTick = 0;
    SetArmed(true);
    s_.sentTick = clock.TickMs();
    s_.sentTime = clock.LocalNow();
    s_.minWait = kind == TtffHot ? HotMinWaitSeconds : OtherMinWaitSeconds;
    s_.holdOffUntil = model_.sessionSecond + 1;
    s_.restartType = uint8_t(kind);
    s_.restartTag = tag.isEmpty() ? TtffTagOf(kind) : tag;
    s_.t1Time = QDateTime();
    ShowPanel(QString());
    s_.waitingForFixLoss = true;
    s_.timerRunning = true;
    s_.elapsed = 0;
}

void TtffMeasurement::Disarm() {
    PublishPending(false);
    SetArmed(false);
    s_.timerRunning = false;
    s_.waitingForFixLoss = false;
}

void TtffMeasurement::OnRestartAcknowledged() {
    if (!s_.timerRunning && !s_.armed) return;
    if (!model_.restartAckTime.IsHeld()) return;
    s_.t0 = model_.restartAckTime.tick;
    s_.t0FromTick = false;
    s_.waitingForFixLoss = false;
    s_.elapsed = 0;
}

void TtffMeasurement::AddBaudSearchSeconds(int seconds) {
    if (seconds > 0) s_.baudSearchSeconds += seconds;
}

void TtffMeasurement::CycleTraceMode() {
    s_.traceMode = NextTtffTraceMode(s_.traceMode);
    model_.dispatchOptions.ttffTrace = s_.traceMode != 0;
    status_.SetPanel(TracePanel, TtffTraceModeText(s_.traceMode));
}

void TtffMeasurement::OnTtffSentence(int type) {
    // The GGA after a fix tells the satellites and the HDOP of that fix.
    if (pending_ && type == StGGA) PublishPending(true);
    if (!EndsMeasurement(type)) return;
    // After a warm, cold or factory restart, what arrives in the second of the command is old.
    if (s_.restartType >= TtffWarm && model_.sessionSecond < s_.holdOffUntil) return;

    if (!s_.waitingForFixLoss && s_.armed) {
        // A dead-reckoning RTK module keeps its fix through the acknowledge: it counts only
        // once it has reported none.
        if (model_.identity.rtk4671 && !model_.requests.rtkTtffRearmed) return;
        if (model_.fixValid && CriterionHolds()) AcceptFix(type);
    } else if (s_.waitingForFixLoss && !model_.fixValid) {
        s_.waitingForFixLoss = false;
        SetArmed(true);
        s_.elapsed = s_.baudSearchSeconds;
        s_.baudSearchSeconds = 0;
    }
}

void TtffMeasurement::AcceptFix(int type) {
    // The fix is stamped with its sentence's arrival from the port, so the drain step's
    // interval does not add to the figure; one clock reading for everything below.
    const Clock& clock = Clock::Instance();
    const qint64 clockNow = clock.TickMs();
    const qint64 now =
        ArrivalOrNow(host_.lineArrivalTick ? host_.lineArrivalTick() : 0, clockNow);
    const QDateTime nowTime = clock.LocalNow().addMSecs(now - clockNow);
    const int family = model_.identity.family;
    SetArmed(false);

    TtffResult result;
    result.kind = s_.restartType;
    result.tag = s_.restartTag;
    result.sentTick = s_.sentTick;
    result.sentTime = s_.sentTime;
    result.fixTime = nowTime;
    result.fixTick = now;
    s_.t1Time = nowTime;

    if (s_.t0 != 0) {
        const TickDifference d = TickDifference32(s_.t0, now);
        if (d.wrapped) report_ << QString::asprintf(" *-*(%u,%u,%u)", d.from, d.to, d.ms);
        const double seconds = double(d.ms) / 1000.0;
        if (s_.traceMode != 0 && TracesFix(family) && host_.showAndLog)
            host_.showAndLog(
                QString::asprintf("        TTFF_T1:%lld :%4.3f", (long long)now, seconds)
                    .toLatin1());
        // An HED receiver still reports its old fix for a moment after the acknowledge.
        if (family == FamHED && d.ms < HedShortestTtffMs) {
            SetArmed(true);
            return;
        }
        ShowPanel(QStringLiteral("Fix ") + s_.restartTag + QStringLiteral(":+") +
                  TtffClockTextTenths(d.ms));
        result.ttffMs = d.ms;
        result.msPrecision = true;
        if (!s_.t0FromTick) result.ackAfterMs = s_.t0 - s_.sentTick;
    } else {
        s_.elapsed = std::max(s_.elapsed, 1);
        const int seconds = s_.elapsed + FactorySeconds();
        ShowPanel(QStringLiteral("Fix ") + s_.restartTag + QLatin1Char(':') +
                  TtffClockText(seconds));
        result.ttffMs = qint64(seconds) * 1000;
    }
    pending_ = result;
    pendingTicks_ = 0;
    if (type == StGGA) PublishPending(true);
}

void TtffMeasurement::PublishPending(bool fromGga) {
    if (!pending_) return;
    TtffResult result = *pending_;
    pending_.reset();
    if (fromGga) {
        result.satellitesUsed = nmea_.gga.satellitesUsed;
        if (nmea_.gga.hdop > 0) result.hdop = nmea_.gga.hdop;
    } else {
        // No GGA came: what the GSA reported last.
        if (model_.usedCount > 0) result.satellitesUsed = model_.usedCount;
        if (nmea_.gsa.hdop > 0) result.hdop = nmea_.gsa.hdop;
    }
    last_ = result;
    if (host_.finished) host_.finished(result);
}

void TtffMeasurement::OnTtffTick() {
    // The tick may fall between the fix's RMC and the GGA of the same epoch: the GGA gets until
    // the next tick before the result goes out with what the GSA said.
    if (pending_ && pendingTicks_++ > 0) PublishPending(false);
    if (!s_.timerRunning) return;
    const int before = s_.elapsed;
    s_.elapsed += 1;
    const int family = model_.identity.family;
    if (s_.waitingForFixLoss) {
        // The receiver kept its fix through the restart: the fix it reports now ends it.
        if (s_.elapsed > s_.minWait && model_.fixValid) {
            s_.waitingForFixLoss = false;
            s_.elapsed = 1;
        }
        // SiRF IV receivers send no acknowledge: the first tick stands for it.
        if (before == 0 && family == FamSiRF4 && s_.t0 == 0) {
            const Clock& clock = Clock::Instance();
            model_.restartAckTime.tick = clock.TickMs();
            model_.restartAckTime.when = clock.LocalNow();
            s_.t0 = model_.restartAckTime.tick;
            s_.t0FromTick = true;
        }
    }
    const bool baudCheck = host_.factoryBaudCheckPending && host_.factoryBaudCheckPending();
    if (s_.waitingForFixLoss || baudCheck) return;
    if (model_.fixValid && CriterionHolds() && family != FamUnknown) {
        s_.timerRunning = false;
        s_.elapsed = 0;
    } else if (s_.armed) {
        ShowPanel(QStringLiteral("Timer") + s_.restartTag + QLatin1Char(':') +
                  TtffClockText(s_.elapsed + FactorySeconds()));
    }
}
