#pragma once
#include <QByteArray>
#include <QByteArrayView>

// What the receive pipeline hands its text to, per extraction: one scan of the whole buffer
// before the lines are cut (binary frames, identification), each complete line in arrival
// order, and one scan after the last line.
class LineConsumer {
public:
    virtual ~LineConsumer() = default;
    // Returns the identification result passed on with every line of this batch.
    virtual bool ScanBufferBeforeLines(QByteArray& buffer) = 0;
    virtual void DispatchSentence(QByteArrayView line, bool identificationResult) = 0;
    virtual void ScanBufferAfterLines(QByteArray& buffer) = 0;
};
