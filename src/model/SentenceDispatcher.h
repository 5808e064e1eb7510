#pragma once
#include <QByteArray>
#include <QByteArrayView>

class Session;

// Routes every line the receive pipeline cuts: proprietary replies and the monitor echo first,
// then the standard parser, then the updates keyed by sentence type. Also scans the receive
// buffer for binary frames before and after the lines are cut.
class SentenceDispatcher {
public:
    explicit SentenceDispatcher(Session& session);

    // Steps before lines are cut; returns whether identification matched in this batch.
    bool ScanBufferBeforeLines(QByteArray& buffer);
    void DispatchSentence(QByteArrayView line, bool identificationResult);
    void ScanBufferAfterLines(QByteArray& buffer);

    // Back to the state of a fresh connection.
    void ResetReceiverModel();

    // The special stage: proprietary replies, the monitor echo, acknowledge capture.
    // Returns whether the line was handed on (shown) by the stage.
    bool SpecialSentenceStage(QByteArrayView line, bool identificationResult);

private:
    bool MonitorEcho(QByteArrayView line);
    void AfterTypedLine(QByteArrayView line, int type);

    Session& s_;
    uint32_t quietUntil_ = 5;  // version-reply quiet window, in session seconds
};
