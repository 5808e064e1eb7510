#include "pipeline/ArrivalTimes.h"

void ArrivalTimes::Mark(qint64 bytes, qint64 tick) {
    if (bytes <= 0) return;
    marks_.push_back({received_, received_ + quint64(bytes), tick});
    received_ += quint64(bytes);
    if (marks_.size() > MaxMarks) marks_.pop_front();
}

qint64 ArrivalTimes::TickOf(quint64 position) const {
    // Lines are looked up while they are fresh: the search runs from the newest chunk.
    for (auto it = marks_.rbegin(); it != marks_.rend(); ++it)
        if (position >= it->start) return position < it->end ? it->tick : 0;
    return 0;
}
