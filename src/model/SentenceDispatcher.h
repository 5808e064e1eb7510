#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <vector>

#include "model/BinaryFrames.h"
#include "model/DispatcherHooks.h"
#include "pipeline/LineConsumer.h"

class CaptionModel;
class Identification;
class MonitorModel;
class ReceiverPort;
class StatusBarModel;
class TwsNMEA;
class UserPrompts;
struct ReceiverModel;

// What the dispatcher asks of the session that owns it.
struct DispatcherHost {
    // A restart acknowledged in NMEA: the stream is NMEA again and the baud scan disarmed.
    std::function<void()> restartAckedInNmea;
    // The receiver was switched to another rate: the baud list follows.
    std::function<void(int rate)> rateSelected;
    // When the line being dispatched arrived from the port (0 or empty: not known, now).
    std::function<qint64()> lineArrivalTick;
};

// Routes every line the receive pipeline cuts: proprietary replies and the monitor echo first,
// then the standard parser, then the updates keyed by sentence type. Also scans the receive
// buffer for binary frames before and after the lines are cut.
class SentenceDispatcher : public LineConsumer {
public:
    static constexpr qint64 GridRefreshIntervalMs = 800;
    static constexpr uint32_t QuietWindowSeconds = 5;

    SentenceDispatcher(ReceiverModel& model, TwsNMEA& nmea, MonitorModel& monitor,
                       StatusBarModel& status, ReceiverPort& port, UserPrompts& prompts,
                       CaptionModel& caption, Identification& identification,
                       DispatcherHooks& hooks, DispatcherHost host);

    // Steps A to F before lines are cut; returns whether identification matched in this batch.
    bool ScanBufferBeforeLines(QByteArray& buffer) override;
    void DispatchSentence(QByteArrayView line, bool identificationResult) override;
    // F1 D9 replies kept by the scan before lines.
    void ScanBufferAfterLines(QByteArray& buffer) override;

    // While paused, lines are parsed but neither shown nor handed on.
    void SetPaused(bool paused) { paused_ = paused; }
    // While logging, shown lines also go to the log (hooks.logLine).
    void SetLogging(bool logging) { logging_ = logging; }

    // Back to the state of a fresh connection.
    void ResetReceiverModel();

    // The special stage: proprietary replies, the monitor echo, acknowledge capture.
    // True when the line passed the stage (and may go to the FM/TMC monitor).
    bool SpecialSentenceStage(QByteArrayView line, bool identificationResult);

    DispatcherHooks& hooks;

private:
    struct LineShape;
    bool Stage(QByteArrayView line, const LineShape& shape);
    QByteArrayView PreScans(QByteArrayView line, QByteArray& unwrapped);
    bool PassesDropRules(QByteArrayView line, const LineShape& shape) const;
    void AfterTypedLine(QByteArrayView line, int type);
    void AntennaWords(QByteArrayView line);
    void SatelliteGroupEnded();

    bool AssistanceReplies(QByteArrayView line, bool& result);
    void CompassSentence(QByteArrayView line);
    bool MonitorEcho(QByteArrayView line, QByteArray& shownText);
    void GgaLine(QByteArrayView line);
    void CaptureRestartAck(QByteArrayView line);
    void SirfTagCompletion(QByteArrayView line);

    void TimePulseReport(QByteArrayView buffer);
    void RecordUbxRate(QByteArrayView payload);
    void DecodeUbxFrame(const BinaryFrame& frame);
    void DecodeF1D9Frame(const BinaryFrame& frame);
    void F1D9BaudChange(const BinaryFrame& frame);

    void ShowAndLog(QByteArrayView text);
    void ClearFixValid();

    ReceiverModel& model_;
    TwsNMEA& nmea_;
    MonitorModel& monitor_;
    StatusBarModel& status_;
    ReceiverPort& port_;
    UserPrompts& prompts_;
    CaptionModel& caption_;
    Identification& identification_;
    DispatcherHost host_;
    bool paused_ = false;
    bool logging_ = false;
    uint32_t quietUntil_ = QuietWindowSeconds;  // version-reply quiet window, in session seconds
    std::vector<BinaryFrame> keptF1D9_;         // cut before lines, decoded after them
};
