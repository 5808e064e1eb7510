#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <vector>

#include "model/BinaryFrames.h"

class Session;

// Where the dispatcher hands a line or a frame to the part that owns what happens next. An empty
// hook means nobody listens (that part is not built or its window is closed); the dispatcher's
// own work on the line does not depend on it.
struct DispatcherHooks {
    // Recording: append a line to the NMEA log (called only while logging is on).
    std::function<void(QByteArrayView)> logLine;
    // Quality-control page: re-run the firmware version check (it knows whether it is ticked).
    std::function<void()> qcVersionCheck;
    // The sky plot background follows primarySet or the engine of a dead-reckoning module.
    std::function<void()> skyBackgroundChanged;

    // Satellite views: a GSV group ended; the grid and bars (at most every 800 ms); a reset.
    std::function<void()> postProcessGsvGroup;
    std::function<void()> satelliteGridRefresh;
    std::function<void()> clearSatelliteViews;
    // Navigation display: the date/time display after RMC (type 2), the time of day after GGA (3).
    std::function<void(int type)> timeDisplay;

    // TTFF measurement: every typed sentence; the per-line re-arm of a dead-reckoning RTK
    // module without fix; the restart acknowledge (its tick counter and fix-lost flag clear).
    std::function<void(int type)> ttffSentence;
    std::function<void()> ttffRearm;
    std::function<void()> restartAcknowledged;

    // RTCM corrections: every GGA line (the upload decides which go out).
    std::function<void(QByteArrayView)> ggaUpload;

    // Dead reckoning: "$PINVM..." lines, the attitude window, the ST sensor lines.
    std::function<void(QByteArrayView)> drSentence;
    std::function<void()> openAttitudeWindow;
    std::function<void(QByteArrayView)> stDrSentence;

    // Assistance data. The MediaTek EPO handler answers whether it consumed the line and, if so,
    // what the special stage returns.
    std::function<std::optional<bool>(QByteArrayView)> mtkEpoReply;
    std::function<void(bool on)> easyStatus;
    std::function<void(QByteArrayView)> airohaEpoReply;
    std::function<void(QByteArrayView)> airohaEasyReply;
    std::function<void(QByteArrayView)> sgeeReply;
    std::function<void(const BinaryFrame&)> hdAgpsReply;  // F1 D9 class 05 frames
    std::function<void()> hdAgpsAfterRestart;             // a pending upload after the restart ack

    // Airoha binary pieces (04 24 .. AA 44) of an identified AG / RTK receiver.
    std::function<void(const QByteArray&)> airohaFrame;

    // The 3D globe view ("$PKVR,24x" lines) and the FM/TMC monitor.
    std::function<void(QByteArrayView)> globeSentence;
    std::function<void(QByteArrayView)> fmTmcLine;
};

// Routes every line the receive pipeline cuts: proprietary replies and the monitor echo first,
// then the standard parser, then the updates keyed by sentence type. Also scans the receive
// buffer for binary frames before and after the lines are cut.
class SentenceDispatcher {
public:
    static constexpr qint64 GridRefreshIntervalMs = 800;
    static constexpr uint32_t QuietWindowSeconds = 5;
    static constexpr uint32_t ReplyWindowSeconds = 3;

    explicit SentenceDispatcher(Session& session);

    // Steps A to F before lines are cut; returns whether identification matched in this batch.
    bool ScanBufferBeforeLines(QByteArray& buffer);
    void DispatchSentence(QByteArrayView line, bool identificationResult);
    // F1 D9 replies kept by the scan before lines.
    void ScanBufferAfterLines(QByteArray& buffer);

    // Back to the state of a fresh connection.
    void ResetReceiverModel();

    // Every UBX or F1 D9 command sent opens its reply window for 3 s.
    void OpenUbxReplyWindow();
    void OpenF1D9ReplyWindow();

    // The special stage: proprietary replies, the monitor echo, acknowledge capture.
    // True when the line passed the stage (and may go to the FM/TMC monitor).
    bool SpecialSentenceStage(QByteArrayView line, bool identificationResult);

    // The window caption after versionText changed.
    void UpdateVersionCaption();

    DispatcherHooks hooks;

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

    Session& s_;
    uint32_t quietUntil_ = QuietWindowSeconds;  // version-reply quiet window, in session seconds
    std::vector<BinaryFrame> keptF1D9_;         // cut before lines, decoded after them
};
