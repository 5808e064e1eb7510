/*
 * Runs a dead-reckoning calibration in three timed steps and mirrors its progress in a panel,
 * announcing each change with Changed. OnSentence takes the receiver's sentences and updates the
 * sensor readings and the calibration bits the receiver reports. OnSecondTick runs the deadlines
 * and countdowns and moves the steps on in a fixed order. Commands go out only through the host's
 * send and delay callbacks. For an ST receiver, StartCalibration does nothing until
 * OnReceiverIdentified has marked it. While a modal window is open, inPrompt_ is set, so ticks
 * then only count seconds.
 */
#include "dr/DrCalibration.h"

#include <cmath>

#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "dr/DrSentences.h"
#include "dr/DrSpeedSource.h"
#include "dr/DrTexts.h"

namespace {

// The ST calibration sequence: GNSS suspended, the stored calibration invalidated, the DR
// parameter set, saved, and the receiver reset.
const char* const kStStartSequence[] = {
    "$PSTMGPSSUSPEND",           "$PSTMNVMITEMINV,80,1", "$PSTMNVMITEMINV,81,1",
    "$PSTMSETPAR,1228,10800000", "$PSTMSAVEPAR",         "$PSTMSRR",
};
// WriteParameters sends this sequence with the same gap between commands as the start sequence.
const char* const kWriteParameterSequence[] = {"$PSTMSETPAR,1600,0x0A01050E", "$PSTMSAVEPAR",
                                               "$PSTMSRR"};
// The pause goes through the host's delay between consecutive commands, never before the first
// one.
constexpr int kCommandGapMs = 50;
constexpr char kTdkResetCommand[] = "$PINVCRES,0*1A";

// Gives "start/current (difference)": a start of 1200 and a current count of 1250 give "1200/1250
// (50)".
QString OdometerText(int start, int current) {
    return QStringLiteral("%1/%2 (%3)").arg(start).arg(current).arg(current - start);
}

// Guards a modal window: the tick that fires while it is open waits for it.
struct PromptGuard {
    // The constructor raises the flag and the destructor lowers it, so the flag drops on any exit
    // from the prompt's scope.
    explicit PromptGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~PromptGuard() { flag_ = false; }
    bool& flag_;
};

}  // namespace

DrCalibration::DrCalibration(UserPrompts& prompts, DrCalibrationHost host, QObject* parent)
    : QObject(parent), prompts_(prompts), host_(std::move(host)) {}

// Reset, and any marker other than Running and Done, shows as "waiting".
const char* DrCalibration::StepStateName(DrMarker marker) {
    switch (marker) {
        case DrMarker::Running:
            return "running";
        case DrMarker::Done:
            return "done";
        default:
            return "waiting";
    }
}

// Every command gets CR LF appended here. Without a send callback, nothing goes out.
void DrCalibration::Send(const QByteArray& command) {
    if (host_.send) host_.send(command + "\r\n");
}

void DrCalibration::Delay(int ms) {
    if (host_.delay) host_.delay(ms);
}

// Without a callback there is never a fix, so steps 1 and 2 cannot count down.
bool DrCalibration::HasFix() const {
    return host_.hasFix && host_.hasFix();
}

double DrCalibration::GnssSpeed() const {
    return host_.gnssSpeedKmh ? host_.gnssSpeedKmh() : 0;
}

// For a sensor other than CAN, this is the GNSS speed, so the two-speed checks of steps 1 and 2
// then test the GNSS speed twice.
double DrCalibration::SensorSpeed() const {
    return sensorType_ == DrSensorCan ? canSpeed_ : GnssSpeed();
}

// tick_ and lastTickMs_ are left as they are, so the tick count runs on and later deadlines still
// compare against it.
void DrCalibration::Reset() {
    const bool gb5 = panel_.languageGb5;  // a user's choice outlives the connection
    panel_ = DrPanel();
    panel_.languageGb5 = gb5;
    flags_ = DrFlags();
    sensorType_ = 0;
    stReceiver_ = false;
    receiverIdentified_ = false;
    running_ = false;
    sensorReady_ = false;
    sensorDeadline_.reset();
    odoStart_ = odoCurrent_ = odoPrevious_ = 0;
    odoSeen_ = odoMoving_ = odoStuck_ = false;
    canSpeed_ = 0;
    step1Scheduled_ = step1Armed_ = step1Done_ = false;
    step2Running_ = step2Done_ = step3Running_ = step3Done_ = false;
    countdown_ = kStandSeconds;
    identificationWaitUntil_.reset();
    readyAnnounced_ = false;
    hotStartAt_.reset();
    abortMessage_.clear();
    sentences_ = 0;
    statusSentences_ = 0;
    emit Changed();
}

void DrCalibration::OnReceiverIdentified(int sensorType, bool languageGb5, bool stReceiver) {
    // A receiver that is not ST gets sensor type 0 whatever was passed. Only a TDK module can then
    // start a calibration.
    sensorType_ = stReceiver ? sensorType : 0;
    stReceiver_ = stReceiver;
    receiverIdentified_ = true;
    panel_.visible = true;
    panel_.languageGb5 = languageGb5;
    panel_.sourceButton = DrSourceButtonText(sensorType_);
    // The identification sent "$PSTMHOT": a calibrated receiver says so within 5 s.
    if (stReceiver) identificationWaitUntil_ = tick_ + kIdentificationWaitTicks;
    emit Changed();
}

void DrCalibration::SetLanguageGb5(bool gb5) {
    panel_.languageGb5 = gb5;
    emit Changed();
}

void DrCalibration::ShowCount(const QString& text, bool highlighted) {
    panel_.countText = text;
    panel_.countHighlighted = highlighted;
}

void DrCalibration::ShowInstructions(const char* text) {
    prompts_.ShowTimedInformation(QString::fromLatin1(text), kDrInstructionSeconds);
}

// ---------------------------------------------------------------- sentences

void DrCalibration::OnSentence(QByteArrayView line) {
    const DrSentenceKind kind = DrSentenceKindOf(line);
    // A line of no known kind is not counted and emits no Changed.
    if (kind == DrSentenceKind::None) return;
    ++sentences_;
    // Taken once, before the switch. The first odometer, UART or CAN sentence after a start ends
    // the wait through SensorArrived, which clears sensorReady_'s condition, so later sentences no
    // longer match.
    const bool deadlinePending = running_ && !sensorReady_ && sensorDeadline_.has_value();
    switch (kind) {
        case DrSentenceKind::Status: {
            ++statusSentences_;
            const DrStatusFields f = ParseDrStatus(line);
            panel_.visible = true;
            panel_.statusTexts = f.texts;
            for (size_t i = 0; i < f.on.size(); ++i) panel_.indicators[i] = f.on[i];
            // The bits are OR'ed in, so once reported a bit stays set until ResetSteps or Reset,
            // even if a later sentence clears it. Ready, step 2, step 3 and step 1 wait on these
            // four bits, in that order.
            flags_.drCalibrated |= f.on[0];
            flags_.odometerScale |= f.on[1];
            flags_.gyroGain |= f.on[2];
            flags_.gyroOffset |= f.on[3];
            if (f.on[0] && identificationWaitUntil_) {
                // The receiver was calibrated already: no need to hot start it again.
                identificationWaitUntil_.reset();
                panel_.countVisible = true;
                panel_.countFontSize = 16;
                ShowCount(QString::fromLatin1(kDrReady));
            }
            break;
        }
        case DrSentenceKind::Odometer: {
            // Counts from any other sensor type are ignored, and so is the panel text for them.
            if (sensorType_ != DrSensorOdometer) break;
            const std::optional<int> count = DrOdometerCount(line);
            if (!count) break;  // a damaged count says nothing about the wheel
            odoCurrent_ = *count;
            // Until a calibration takes its start count, the first count seen stands for it.
            if (!odoSeen_ && !running_) odoStart_ = odoCurrent_;
            // The first count also becomes the previous count, so the stuck check in step 2 starts
            // from a real value.
            if (!odoSeen_) odoPrevious_ = odoCurrent_;
            odoSeen_ = true;
            // The start count is re-taken at the first count after a calibration starts, so the
            // panel shows a difference of 0 when step 1 begins.
            if (deadlinePending) {
                odoStart_ = odoCurrent_;
                odoPrevious_ = odoCurrent_;
                SensorArrived(QString());
            }
            panel_.sensorText = OdometerText(odoStart_, odoCurrent_);
            break;
        }
        case DrSentenceKind::UartSpeed:
            // Only a correct checksum makes the UART sensor ready. The speed value itself is not
            // read.
            if (sensorType_ == DrSensorUart && deadlinePending && DrSentenceChecksumOk(line))
                SensorArrived(QString::fromLatin1(kDrUartReady));
            break;
        case DrSentenceKind::CanSpeed: {
            const std::optional<double> speed = DrCanSpeedKmh(line);
            if (!speed) break;
            canSpeed_ = *speed;
            panel_.canSpeedText = QStringLiteral("%1 KmH").arg(*speed, 0, 'f', 1);
            // Highlighted above the standing limit, which is the speed that keeps step 1 from
            // counting down.
            panel_.canSpeedHighlighted = *speed > kStandMaxKmh;
            if (sensorType_ == DrSensorCan && deadlinePending)
                SensorArrived(QString::fromLatin1(kDrCanReady));
            break;
        }
        case DrSentenceKind::None:
            break;
    }
    emit Changed();
}

// Begins step 1: it resets the countdown, marks step 1 running and schedules it. Clearing the
// instructions flag makes the next tick show step 1's instructions.
void DrCalibration::SensorArrived(const QString& sensorText) {
    sensorReady_ = true;
    sensorDeadline_.reset();
    if (!sensorText.isEmpty()) panel_.sensorText = sensorText;
    countdown_ = kStandSeconds;
    ShowCount(QString::number(kStandSeconds));
    panel_.markers[0] = DrMarker::Running;
    step1Scheduled_ = true;
    step1InstructionsShown_ = false;
}

// ---------------------------------------------------------------- start, abort, parameters

bool DrCalibration::StartCalibration() {
    // The button is disabled while the confirmation is open, so a second call made during it
    // returns false.
    if (inPrompt_ || !panel_.startEnabled) return false;
    const bool tdk = host_.isTdkDrModule && host_.isTdkDrModule();
    if (!tdk && (!stReceiver_ || sensorType_ == DrSensorUnknown)) return false;
    if (host_.setStatusText) host_.setStatusText(QString());
    panel_.startEnabled = false;
    emit Changed();
    bool confirmed;
    {
        // While the confirmation is open, ticks still count seconds but run no step.
        PromptGuard guard(inPrompt_);
        confirmed = prompts_.AskOkCancel(QString::fromLatin1(kDrConfirmText));
    }
    if (!confirmed) {
        panel_.startEnabled = true;
        emit Changed();
        return false;
    }
    if (tdk) {
        // The module calibrates itself while driving once its calibration is cleared.
        Send(kTdkResetCommand);
        panel_.startEnabled = true;
        emit Changed();
        return true;
    }
    // The calibration takes over from the wait after identification: its clean-up must not
    // undo the parameter set just below.
    identificationWaitUntil_.reset();
    // Called before the sequence, so the replies to the commands below are quieted first.
    if (host_.quietCalibrationReplies) host_.quietCalibrationReplies();
    bool first = true;
    // Six commands with five pauses of kCommandGapMs between them.
    for (const char* command : kStStartSequence) {
        if (!first) Delay(kCommandGapMs);
        first = false;
        Send(command);
    }
    // Also clears the calibration bits, so bits reported before this start do not count for the
    // new run.
    ResetSteps();
    running_ = true;
    // The sensor has kSensorDeadlineTicks ticks to send its first sentence. After that,
    // TickSensorDeadline aborts.
    sensorDeadline_ = tick_ + kSensorDeadlineTicks;
    odoStuck_ = false;
    odoSeen_ = false;
    panel_.sensorHighlighted = sensorType_ == DrSensorUart || sensorType_ == DrSensorCan;
    // UART and CAN sensors count as moving from the start, so only an odometer goes through the
    // stuck check in step 2.
    odoMoving_ = sensorType_ == DrSensorUart || sensorType_ == DrSensorCan;
    sensorReady_ = false;
    abortMessage_.clear();
    panel_.startEnabled = true;
    emit Changed();
    return true;
}

void DrCalibration::ResetSteps() {
    // Puts every step's marker and countdown back to the state before a start, and leaves running_
    // and the sensor state unchanged.
    panel_.markers = {DrMarker::Reset, DrMarker::Reset, DrMarker::Reset};
    countdown_ = kStandSeconds;
    step1Scheduled_ = step1Armed_ = step1Done_ = step1InstructionsShown_ = false;
    step2Running_ = step2Done_ = step3Running_ = step3Done_ = false;
    flags_ = DrFlags();
    readyAnnounced_ = false;
    hotStartAt_.reset();
    panel_.statusTexts = {};
    panel_.indicators = {};
    panel_.countText.clear();
    panel_.countVisible = true;
    panel_.countHighlighted = false;
    panel_.countFontSize = 28;
}

void DrCalibration::Abort(const QString& message) {
    // Settled before the window opens, so a tick while it is open cannot abort again.
    abortMessage_ = message;
    sensorDeadline_.reset();
    odoStuck_ = false;
    running_ = false;
    step1Scheduled_ = step1Armed_ = false;
    step2Running_ = step3Running_ = false;
    // Only an odometer calibration clears its step markers. Other sensors keep theirs on screen.
    if (sensorType_ == DrSensorOdometer) ResetSteps();
    emit Changed();
    {
        PromptGuard guard(inPrompt_);
        prompts_.ShowError(message);
    }
    // Sent only after the error window closes. It is the same pair of commands the identification
    // wait sends.
    Send("$PSTMSETPAR,1228,0x00000000");
    Delay(100);
    Send("$PSTMHOT");
    emit Changed();
}

void DrCalibration::WriteParameters() {
    bool first = true;
    for (const char* command : kWriteParameterSequence) {
        if (!first) Delay(kCommandGapMs);
        first = false;
        Send(command);
    }
}

// ---------------------------------------------------------------- the one-second tick

void DrCalibration::OnSecondTick() {
    // Counted in seconds of the clock: a tick that comes again within the same second (a
    // timer catching up after a modal window) does not count a second twice.
    const qint64 now = Clock::Instance().TickMs();
    // A call sooner than kMinTickGapMs after the last counted one is dropped entirely. The first
    // call always counts.
    if (lastTickMs_ && now - *lastTickMs_ < kMinTickGapMs) return;
    lastTickMs_ = now;
    ++tick_;
    // tick_ still advances while a window is open, so deadlines and the waits of steps 2 and 3
    // keep running.
    if (inPrompt_) return;
    // The order matters. TickOdometer runs first, so a stuck odometer found by TickStep2 aborts on
    // the next tick. TickHotStart runs before TickReady, so its command comes 2 ticks after ready.
    // Each step's completion check runs before the check that starts the next step, and a start
    // needs tick_ to be at least 2 past the previous step's done tick.
    TickOdometer();
    TickScheduledStep1();
    TickIdentificationWait();
    TickSensorDeadline();
    TickHotStart();
    TickReady();
    TickStep3();
    TickStartStep3();
    TickStep2();
    TickStartStep2();
    TickStep1();
    emit Changed();
}

void DrCalibration::TickOdometer() {
    if (sensorType_ != DrSensorOdometer || !running_) return;
    // Once the count has moved more than kOdometerMovedCounts from the start, step 2 skips its
    // stuck check.
    if (!odoMoving_ && std::abs(odoCurrent_ - odoStart_) > kOdometerMovedCounts) {
        odoMoving_ = true;
        panel_.sensorHighlighted = true;
    }
    if (odoStuck_) Abort(QString::fromLatin1(kDrOdometerAbort));
}

void DrCalibration::TickScheduledStep1() {
    if (!step1Scheduled_) return;
    // The instructions once; the step arms with the first tick that has a fix.
    if (!step1InstructionsShown_) {
        step1InstructionsShown_ = true;
        ShowInstructions(kDrStep1Text);
    }
    // A tick without a fix keeps step 1 scheduled but not armed, so its countdown has not begun.
    if (HasFix()) {
        step1Scheduled_ = false;
        step1Armed_ = true;
    }
}

void DrCalibration::TickIdentificationWait() {
    if (!identificationWaitUntil_ || tick_ < *identificationWaitUntil_) return;
    identificationWaitUntil_.reset();
    // A receiver that reported itself calibrated before the wait ended is left alone.
    if (flags_.drCalibrated) return;
    Send("$PSTMSETPAR,1228,0x00000000");
    Delay(100);
    Send("$PSTMHOT");
}

void DrCalibration::TickSensorDeadline() {
    if (!running_ || sensorReady_ || !sensorDeadline_ || tick_ < *sensorDeadline_) return;
    // The table is indexed directly by sensor type, with an empty entry at index 0. A type outside
    // the odometer-to-CAN range gets no abort.
    static constexpr const char* kMessages[] = {nullptr, kDrOdometerAbort, kDrUartAbort,
                                                kDrCanAbort};
    // A silent odometer fails the same way: without it no step can ever start.
    if (sensorType_ >= DrSensorOdometer && sensorType_ <= DrSensorCan)
        Abort(QString::fromLatin1(kMessages[sensorType_]));
}

void DrCalibration::TickHotStart() {
    if (!hotStartAt_ || tick_ < *hotStartAt_) return;
    hotStartAt_.reset();
    Send("$PSTMHOT");
}

void DrCalibration::TickReady() {
    // Needs all three steps done and the calibrated bit. The count stays visible on every tick
    // after that, but the announcement is made only once.
    if (!(flags_.drCalibrated && step1Done_ && step2Done_ && step3Done_)) return;
    panel_.countVisible = true;
    if (readyAnnounced_) return;
    readyAnnounced_ = true;
    panel_.countFontSize = 16;
    ShowCount(QString::fromLatin1(kDrReady));
    // Two ticks later, TickHotStart sends the hot start. Clearing running_ stops the odometer
    // check and the sensor deadline.
    hotStartAt_ = tick_ + 2;
    emit ReadySound();
    running_ = false;
}

void DrCalibration::TickStep3() {
    // Step 3 has no countdown. It ends on the first tick that finds the gyro gain bit set.
    if (!step3Running_ || !flags_.gyroGain) return;
    step3Running_ = false;
    step3Done_ = true;
    panel_.markers[2] = DrMarker::Done;
    emit Beep(3);
}

void DrCalibration::TickStartStep3() {
    // Waits until 2 ticks after step 2's done tick: done at tick 40 means a start at tick 42 at
    // the earliest.
    if (!step2Done_ || step3Running_ || step3Done_ || tick_ < step2DoneAt_ + 2) return;
    panel_.markers[2] = DrMarker::Running;
    step3Running_ = true;
}

void DrCalibration::TickStep2() {
    if (!step2Running_) return;
    // Both speeds must be at least kDriveMinKmh. A slow tick neither counts down nor resets the
    // countdown.
    const bool fast = GnssSpeed() >= kDriveMinKmh && SensorSpeed() >= kDriveMinKmh;
    if (HasFix() && fast) {
        if (countdown_ > 0) {
            --countdown_;
            ShowCount(QString::number(countdown_));
        }
        if (sensorType_ == DrSensorOdometer && !odoMoving_) {
            // If an odometer has not moved past the threshold yet and its count is unchanged over
            // one driving tick, step 2 stops and is marked stuck, and the next TickOdometer
            // aborts.
            if (odoCurrent_ == odoPrevious_) {
                step2Running_ = false;
                odoStuck_ = true;
                if (host_.setStatusText)
                    host_.setStatusText(QStringLiteral("%1/%2 (%3)")
                                            .arg(odoPrevious_)
                                            .arg(odoCurrent_)
                                            .arg(odoCurrent_ - odoPrevious_));
                return;
            }
            odoPrevious_ = odoCurrent_;
        }
    }
    // Runs even on ticks without a fix. When the countdown reaches 0, the step still waits for the
    // odometer scale bit.
    if (countdown_ == 0 && flags_.odometerScale) {
        step2Running_ = false;
        step2Done_ = true;
        step2DoneAt_ = tick_;
        emit Beep(2);
        panel_.markers[1] = DrMarker::Done;
        ShowCount(QString::fromLatin1(kDrStepOk));
        ShowInstructions(kDrStep3Text);
    }
}

void DrCalibration::TickStartStep2() {
    if (!step1Done_ || step2Running_ || step2Done_ || odoStuck_ || tick_ < step1DoneAt_ + 2) return;
    panel_.markers[1] = DrMarker::Running;
    countdown_ = kStraightSeconds;
    ShowCount(QString::number(countdown_));
    // The stuck comparison starts from the count at this moment, not from the start count.
    odoPrevious_ = odoCurrent_;
    step2Running_ = true;
}

void DrCalibration::TickStep1() {
    if (!step1Armed_ || !sensorReady_ || step1Done_) return;
    const bool still = GnssSpeed() <= kStandMaxKmh && SensorSpeed() <= kStandMaxKmh;
    // Any tick without a fix or above the standing limit restarts the full countdown and shows it
    // highlighted.
    if (!HasFix() || !still) {
        countdown_ = kStandSeconds;
        ShowCount(QString::number(countdown_), true);
        return;
    }
    if (countdown_ > 0) {
        --countdown_;
        ShowCount(QString::number(countdown_));
    }
    // When the countdown reaches 0, the step still waits for the gyro offset bit. The 2-tick gap
    // before step 2 counts from the tick that finds both.
    if (countdown_ == 0 && flags_.gyroOffset) {
        step1Done_ = true;
        step1DoneAt_ = tick_;
        emit Beep(1);
        panel_.markers[0] = DrMarker::Done;
        ShowCount(QString::fromLatin1(kDrStepOk));
        ShowInstructions(kDrStep2Text);
    }
}
