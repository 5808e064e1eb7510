#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

// A recorded receiver output cut into epochs by the UTC times its sentences carry, so a
// playback can deliver each epoch at its recorded pace.
struct ReplayEpoch {
    qsizetype offset = 0;  // where the epoch's bytes start in the recording
    qint64 atMs = 0;       // when it is due, counted from the first epoch (at speed 1)
};

// The time of day, in ms, of a sentence that carries one (RMC, GGA, GLL, GNS, ZDA of any
// talker); nothing for other lines or an unreadable time.
std::optional<qint64> SentenceTimeOfDayMs(QByteArrayView line);

// Epochs of the recording: a new epoch starts at the line whose time differs from the
// previous time seen. Times that pass midnight keep counting up; a time that goes back by more
// than a few seconds (a receiver restarted, or files joined) is taken as one second later.
// A recording without any time gives one epoch per `fallbackBytesPerSecond` bytes.
std::vector<ReplayEpoch> CutIntoEpochs(QByteArrayView recording, qsizetype fallbackBytesPerSecond);
