#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

#include "sim/ReplaySchedule.h"
#include "sim/SimTty.h"

// A recorded receiver output played back on a pseudo-terminal: the program opens SlavePath()
// like any serial port and sees the recording at its recorded pace (each epoch when its UTC
// time comes round), `speed` times faster. What the program sends is read and dropped.
class ReplayReceiver : public QObject {
    Q_OBJECT
public:
    ReplayReceiver(QByteArray recording, double speed, QObject* parent = nullptr);
    ~ReplayReceiver() override;

    bool Start(QString* error = nullptr);
    QString SlavePath() const { return pty_.slavePath; }

    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }
    bool IsFinished() const { return next_ >= epochs_.size() && pending_.isEmpty(); }
    qint64 BytesSent() const { return sent_; }
    qint64 Size() const { return recording_.size(); }
    // Recorded time played so far and in all, in ms.
    qint64 PlayedMs() const;
    qint64 DurationMs() const { return epochs_.empty() ? 0 : epochs_.back().atMs; }
    const std::vector<ReplayEpoch>& Epochs() const { return epochs_; }

    // Delivers what is due; runs every few milliseconds while playing.
    void Step();

signals:
    void Finished();

private:
    void Flush();

    QByteArray recording_;
    double speed_;
    std::vector<ReplayEpoch> epochs_;
    size_t next_ = 0;          // the next epoch to deliver
    QByteArray pending_;       // delivered but not yet taken by the terminal
    qint64 sent_ = 0;
    SimPty pty_;
    QTimer timer_;
    QElapsedTimer sincePlay_;  // wall time since the last resume
    qint64 playedBeforeMs_ = 0;
    bool paused_ = false;
    bool finishedSignalled_ = false;
};
