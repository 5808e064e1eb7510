#include "sim/SimTransmitQueue.h"

#include <algorithm>

#include "sim/UartModel.h"

namespace {

constexpr qint64 kMicrosecondBits = 10'000'000;  // 10 bits a byte, in microseconds

}  // namespace

std::chrono::microseconds SimTransmitQueue::LineTime(qint64 bytes, int baud) {
    if (baud <= 0 || bytes <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds((bytes * kMicrosecondBits + baud - 1) / baud);
}

void SimTransmitQueue::Enqueue(const QByteArray& bytes, Clock::time_point now) {
    if (bytes.isEmpty()) return;
    if (bursts_.empty()) {
        // The line was idle: a new transmission starts now, at whatever rate the UART has
        // when the first chunk is due.
        origin_ = now;
        lineBaud_ = 0;
        lineBytes_ = 0;
    }
    Burst burst;
    burst.bytes = bytes;
    bursts_.push_back(std::move(burst));
    queued_ += bytes.size();
}

void SimTransmitQueue::Clear() {
    bursts_.clear();
    queued_ = 0;
    lineBytes_ = 0;
}

void SimTransmitQueue::DropWaiting() {
    const bool started = !bursts_.empty() && bursts_.front().sent > 0;
    while (bursts_.size() > (started ? 1u : 0u)) {
        queued_ -= bursts_.back().bytes.size();
        bursts_.pop_back();
    }
}

SimTransmitQueue::Clock::time_point SimTransmitQueue::NextHandOver(int deviceBaud) const {
    if (bursts_.empty() || deviceBaud <= 0) return Clock::time_point::max();
    // A rate change restarts the line timing; TakeDue does that at once.
    if (lineBaud_ != 0 && lineBaud_ != deviceBaud) return origin_;
    const qint64 packet = std::min<qint64>(kPacketBytes, queued_);
    return std::min(origin_ + LineTime(lineBytes_ + packet, deviceBaud),
                    origin_ + LineTime(lineBytes_ + 1, deviceBaud) + kLatency);
}

std::optional<QByteArray> SimTransmitQueue::TakeDue(Clock::time_point now, int deviceBaud,
                                                    int hostBaud) {
    if (bursts_.empty() || deviceBaud <= 0) return std::nullopt;
    if (lineBaud_ != deviceBaud) {
        if (lineBaud_ != 0) {
            // The receiver changed its rate mid-transmission: the rest goes at the new rate.
            origin_ = now;
            lineBytes_ = 0;
        }
        lineBaud_ = deviceBaud;
    }
    const qint64 elapsedUs = std::max<qint64>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(now - origin_).count());
    const qint64 finished = elapsedUs * deviceBaud / kMicrosecondBits;
    const qint64 waiting = std::min<qint64>(finished - lineBytes_, queued_);
    if (waiting <= 0) return std::nullopt;
    const qint64 packet = std::min<qint64>(kPacketBytes, queued_);
    const bool due =
        waiting >= packet || now >= origin_ + LineTime(lineBytes_ + 1, deviceBaud) + kLatency;
    if (!due) return std::nullopt;

    qint64 n = std::min(waiting, packet);
    QByteArray out;
    while (n > 0) {
        Burst& burst = bursts_.front();
        const qsizetype k = qsizetype(std::min<qint64>(n, burst.bytes.size() - burst.sent));
        out += burst.Take(k, deviceBaud, hostBaud);
        n -= k;
        queued_ -= k;
        lineBytes_ += k;
        if (burst.sent == burst.bytes.size()) bursts_.pop_front();
    }
    return out;
}

QByteArray SimTransmitQueue::Burst::Take(qsizetype n, int deviceBaud, int hostBaud) {
    const qsizetype from = sent;
    sent += n;
    if (hostBaud == deviceBaud) return bytes.mid(from, n);
    if (hostBaud <= 0) return {};
    if (resampledDevice != deviceBaud || resampledHost != hostBaud) {
        // The host's UART hears the rest of the burst from here on at the rates now in force.
        resampled = ResampleUart(QByteArrayView(bytes).sliced(from), deviceBaud, hostBaud);
        resampledDevice = deviceBaud;
        resampledHost = hostBaud;
        resampledFrom = from;
        resampledSent = 0;
    }
    // The host's bytes go out in proportion to the line time of the receiver's bytes.
    const qsizetype end = qsizetype(qint64(resampled.size()) * (sent - resampledFrom) /
                                    (bytes.size() - resampledFrom));
    const QByteArray out = resampled.mid(resampledSent, end - resampledSent);
    resampledSent = end;
    return out;
}
