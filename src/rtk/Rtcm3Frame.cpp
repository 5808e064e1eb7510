#include "rtk/Rtcm3Frame.h"

#include <array>

namespace Rtcm3 {
namespace {
constexpr std::array<uint32_t, 256> BuildCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = BuildCrcTable();
}  // namespace

uint32_t Crc24q(QByteArrayView bytes) {
    uint32_t crc = 0;
    for (const char c : bytes)
        crc = ((crc << 8) & 0xFFFFFF) ^ kCrcTable[((crc >> 16) ^ uint8_t(c)) & 0xFF];
    return crc;
}

QByteArray BuildFrame(QByteArrayView message) {
    const qsizetype length = qMin<qsizetype>(message.size(), MaxMessageBytes);
    QByteArray frame;
    frame.reserve(length + HeaderBytes + CrcBytes);
    frame.append(char(Preamble));
    frame.append(char((length >> 8) & 0x03));
    frame.append(char(length & 0xFF));
    frame.append(message.first(length));
    const uint32_t crc = Crc24q(frame);
    frame.append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return frame;
}
}  // namespace Rtcm3

namespace {
// Bytes kept while a frame is incomplete: one whole frame at most.
constexpr qsizetype kMaxPending = Rtcm3::HeaderBytes + Rtcm3::MaxMessageBytes + Rtcm3::CrcBytes;
}  // namespace

void RtcmMonitor::Reset() {
    *this = RtcmMonitor();
}

void RtcmMonitor::Feed(QByteArrayView chunk, qint64 nowMs) {
    bytes_ += quint64(chunk.size());
    pending_.append(chunk);
    qsizetype at = 0;
    const qsizetype size = pending_.size();
    const auto byte = [this](qsizetype i) { return uint8_t(pending_[i]); };
    while (at < size) {
        if (byte(at) != Rtcm3::Preamble) {
            ++at;
            continue;
        }
        if (size - at < Rtcm3::HeaderBytes) break;
        // The six bits after the preamble are reserved (zero): anything else is not a frame.
        if ((byte(at + 1) & 0xFC) != 0) {
            ++at;
            continue;
        }
        const int length = ((byte(at + 1) & 0x03) << 8) | byte(at + 2);
        const qsizetype total = Rtcm3::HeaderBytes + length + Rtcm3::CrcBytes;
        if (size - at < total) break;  // the rest comes with the next chunk
        const QByteArrayView body(pending_.constData() + at, Rtcm3::HeaderBytes + length);
        const uint32_t stored = (uint32_t(byte(at + total - 3)) << 16) |
                                (uint32_t(byte(at + total - 2)) << 8) | byte(at + total - 1);
        if (Rtcm3::Crc24q(body) != stored) {
            // A damaged frame, or not a frame at all: look for the next start inside it. Until a
            // good frame turns up again, the false starts found on the way count with it.
            if (!resyncing_) ++crcErrors_;
            resyncing_ = true;
            ++at;
            continue;
        }
        ++frames_;
        resyncing_ = false;
        if (length >= 2) {
            const int type = (byte(at + 3) << 4) | (byte(at + 4) >> 4);
            TypeStats& stats = types_[type];
            if (stats.count++ == 0) stats.firstMs = nowMs;
            stats.lastMs = nowMs;
        }
        at += total;
    }
    pending_.remove(0, at);
    if (pending_.size() > kMaxPending) pending_.remove(0, pending_.size() - kMaxPending);
}

double RtcmMonitor::Rate(int type) const {
    const auto it = types_.find(type);
    if (it == types_.end() || it->second.count < 2 || it->second.lastMs <= it->second.firstMs)
        return 0;
    return double(it->second.count - 1) * 1000.0 / double(it->second.lastMs - it->second.firstMs);
}

double RtcmMonitor::AgeSeconds(int type, qint64 nowMs) const {
    const auto it = types_.find(type);
    if (it == types_.end()) return -1;
    return double(qMax<qint64>(0, nowMs - it->second.lastMs)) / 1000.0;
}

QList<QByteArray> RtcmMonitor::SummaryLines(qint64 nowMs) const {
    QList<QByteArray> lines;
    for (const auto& [type, stats] : types_)
        lines << QByteArray::number(type) + ": " + QByteArray::number(stats.count) + " frames, " +
                     QByteArray::number(Rate(type), 'f', 1) + "/s, age " +
                     QByteArray::number(AgeSeconds(type, nowMs), 'f', 1) + " s";
    return lines;
}
