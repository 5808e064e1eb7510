#pragma once
#include <QByteArray>
#include <chrono>
#include <deque>
#include <optional>

// The receiver's UART transmitter and the USB serial adapter behind it. Bursts (epochs and
// replies alike) queue up in the order they were handed over and leave the UART one after the
// other at the receiver's rate, 10 bits a byte (8N1), with no gap while something is queued.
// The adapter hands the host what has come off the line in chunks: a full USB packet of
// kPacketBytes, whatever arrived in the kLatency since the first waiting byte finished, or the
// rest once the line goes idle. So at 9600 baud the host reads two or three bytes every 2 ms,
// and at 921600 a 64-byte packet about every 0.7 ms.
//
// When the host's rate differs from the receiver's, each burst is re-sampled as a mismatched
// UART hears it (ResampleUart) and handed over in step with the line time of the receiver's
// bytes it stands for.
class SimTransmitQueue {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qsizetype kPacketBytes = 64;  // one full-speed USB bulk packet
    static constexpr std::chrono::microseconds kLatency{2000};

    void Enqueue(const QByteArray& bytes, Clock::time_point now);
    void Clear();
    // Drops every burst that has not started to go out; the one on the line is finished.
    void DropWaiting();
    bool IsEmpty() const { return bursts_.empty(); }
    qsizetype QueuedBytes() const { return queued_; }  // the receiver's bytes not handed over

    // When the next chunk is due at this UART rate (only meaningful while not empty).
    Clock::time_point NextHandOver(int deviceBaud) const;
    // The chunk due at `now`, as a host UART at `hostBaud` receives it (possibly no bytes at
    // all); nullopt when none is due. Call again while it gives chunks: a late caller gets
    // every packet it missed.
    std::optional<QByteArray> TakeDue(Clock::time_point now, int deviceBaud, int hostBaud);

    // Line time of `bytes` at `baud`, rounded up to whole microseconds.
    static std::chrono::microseconds LineTime(qint64 bytes, int baud);

private:
    struct Burst {
        QByteArray bytes;
        qsizetype sent = 0;  // bytes handed over
        // What the host hears of bytes[resampledFrom..], at the rates it was worked out for.
        int resampledDevice = 0;
        int resampledHost = 0;
        qsizetype resampledFrom = 0;
        QByteArray resampled;
        qsizetype resampledSent = 0;

        QByteArray Take(qsizetype n, int deviceBaud, int hostBaud);
    };

    std::deque<Burst> bursts_;
    qsizetype queued_ = 0;
    // The current transmission: when its first byte started, the rate it runs at, and how
    // many of its bytes have been handed over.
    Clock::time_point origin_{};
    int lineBaud_ = 0;
    qint64 lineBytes_ = 0;
};
