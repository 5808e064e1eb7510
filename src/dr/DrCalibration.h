#pragma once
// The guided calibration of a dead-reckoning receiver: stand still, drive straight, drive
// circles, while the receiver reports its calibration flags. This is the core model of the DR
// calibration panel: everything the panel shows is held here as plain data, the one-second
// tick steps it, and the receiver's DR sentences feed it.
#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class UserPrompts;

// What the calibration needs from the session.
struct DrCalibrationHost {
    std::function<void(const QByteArray& bytes)> send;  // written as given (CR LF included)
    std::function<void(int ms)> delay;                  // a wait with the events running
    std::function<bool()> hasFix;
    std::function<double()> gnssSpeedKmh;
    std::function<bool()> isTdkDrModule;  // the connected receiver is a "TDK_DR" module
    // The main window's status label.
    std::function<void(const QString& text)> setStatusText;
    // The receiver's replies to the calibration sequence stay out of the monitor for 5 s.
    std::function<void()> quietCalibrationReplies;
};

// How a step marker ("120", "30", "L3R3") looks.
enum class DrMarker { Reset, Running, Done };

// Everything the panel shows.
struct DrPanel {
    bool visible = false;      // the DR area of the main window
    bool startEnabled = true;  // "Start calibration"
    bool languageGb5 = false;  // rgEng_GB5: "Eng" (false) or "GB5"
    QString sourceButton = QStringLiteral("-");
    std::array<DrMarker, 3> markers{DrMarker::Reset, DrMarker::Reset, DrMarker::Reset};
    // lblDR_CAL_COUNT: the countdown, "OK" or "DR Ready !".
    QString countText = QStringLiteral("300");
    bool countVisible = true;
    bool countHighlighted = false;  // the step-1 countdown started over
    int countFontSize = 28;
    QString sensorText;  // lbl_ODO_Counter
    bool sensorHighlighted = false;
    QString canSpeedText;  // lbl_Speed_ODO
    bool canSpeedHighlighted = false;
    // lbl_CAL_DR, lbl_CAL_ODO, lbl_CAL_GR_Gain, lbl_CAL_GR_Offset.
    std::array<QString, 4> statusTexts;
    // The indicators of status fields 2, 3, 4, 5, 7 and 8: blue (true), dark red (false),
    // nothing reported yet (empty).
    std::array<std::optional<bool>, 6> indicators;
};

// The receiver's own calibration flags; a "1" sets a flag, nothing but a new start clears it.
struct DrFlags {
    bool drCalibrated = false;
    bool odometerScale = false;
    bool gyroGain = false;
    bool gyroOffset = false;
};

class DrCalibration : public QObject {
    Q_OBJECT
public:
    static constexpr int kSensorDeadlineTicks = 8;
    static constexpr int kStandSeconds = 120;
    static constexpr int kStraightSeconds = 300;
    static constexpr int kOdometerMovedCounts = 100;
    static constexpr int kIdentificationWaitTicks = 5;
    static constexpr double kStandMaxKmh = 1.5;
    static constexpr double kDriveMinKmh = 30;
    static constexpr qint64 kMinTickGapMs = 500;

    DrCalibration(UserPrompts& prompts, DrCalibrationHost host, QObject* parent = nullptr);

    // A new connection: the source, the sensor state, the counters and the panel go.
    void Reset();
    // Identification found a dead-reckoning receiver: an ST one with its speed source (and a
    // wait of 5 ticks for its own "DR calibrated" status starts), or a "TDK_DR" module.
    void OnReceiverIdentified(int sensorType, bool languageGb5, bool stReceiver);
    // A DR sentence handed over by the dispatcher.
    void OnSentence(QByteArrayView line);
    // "Start calibration"; true when the calibration was started (confirmed, commands sent).
    bool StartCalibration();
    // The one-second tick's calibration duty.
    void OnSecondTick();
    // A double-click on the countdown: the calibration parameters are written and saved.
    void WriteParameters();
    void SetLanguageGb5(bool gb5);

    const DrPanel& Panel() const { return panel_; }
    const DrFlags& Flags() const { return flags_; }
    int SensorType() const { return sensorType_; }
    bool Running() const { return running_; }
    // The wait for the receiver's own calibrated status after identification is still on.
    bool IdentificationWaitPending() const { return identificationWaitUntil_.has_value(); }
    // Identification found a dead-reckoning receiver on this connection.
    bool ReceiverIdentified() const { return receiverIdentified_; }
    bool SensorReady() const { return sensorReady_; }
    int Countdown() const { return countdown_; }
    // The last abort message of this connection (empty: none).
    QString AbortMessage() const { return abortMessage_; }
    // DR sentences seen on this connection (tests pace the tick by them).
    quint64 SentenceCount() const { return sentences_; }
    quint64 StatusSentenceCount() const { return statusSentences_; }
    // "waiting", "running" or "done" for each step.
    static const char* StepStateName(DrMarker marker);

signals:
    void Changed();
    void Beep(int count);  // short information beeps, 300 ms apart
    void ReadySound();

private:
    void Send(const QByteArray& command);  // CR LF is added
    void Delay(int ms);
    bool HasFix() const;
    double GnssSpeed() const;
    double SensorSpeed() const;
    void ResetSteps();
    void SensorArrived(const QString& sensorText);
    void Abort(const QString& message);
    void ShowCount(const QString& text, bool highlighted = false);
    void ShowInstructions(const char* text);
    void TickOdometer();
    void TickScheduledStep1();
    void TickIdentificationWait();
    void TickSensorDeadline();
    void TickHotStart();
    void TickReady();
    void TickStep3();
    void TickStartStep3();
    void TickStep2();
    void TickStartStep2();
    void TickStep1();

    UserPrompts& prompts_;
    DrCalibrationHost host_;
    DrPanel panel_;
    DrFlags flags_;
    int sensorType_ = 0;
    bool stReceiver_ = false;
    bool receiverIdentified_ = false;
    qint64 tick_ = 0;        // one-second ticks since construction
    bool inPrompt_ = false;  // a modal window of ours is open: ticks wait

    bool running_ = false;
    bool sensorReady_ = false;
    std::optional<qint64> sensorDeadline_;
    int odoStart_ = 0;
    int odoCurrent_ = 0;
    int odoPrevious_ = 0;
    bool odoSeen_ = false;
    bool odoMoving_ = false;
    bool odoStuck_ = false;
    double canSpeed_ = 0;
    bool step1Scheduled_ = false, step1Armed_ = false, step1Done_ = false;
    bool step1InstructionsShown_ = false;
    bool step2Running_ = false, step2Done_ = false;
    bool step3Running_ = false, step3Done_ = false;
    qint64 step1DoneAt_ = 0, step2DoneAt_ = 0;
    int countdown_ = kStandSeconds;
    std::optional<qint64> identificationWaitUntil_;
    bool readyAnnounced_ = false;
    std::optional<qint64> hotStartAt_;
    QString abortMessage_;
    quint64 sentences_ = 0;
    quint64 statusSentences_ = 0;
    std::optional<qint64> lastTickMs_;
};
