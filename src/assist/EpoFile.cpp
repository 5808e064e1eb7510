/*
 * Recognises an EPO file's type from where its first record's GPS hour repeats and from its size,
 * then derives its geometry from a fixed per-type table. It also turns the file into the framed
 * packet stream sent to the receiver. DetectEpoType must run first: PrepareEpoPackets relies on
 * its geometry and returns an empty stream for an unknown type.
 */
#include "assist/EpoFile.h"

#include "assist/MtkBinaryPacket.h"

namespace {

struct EpoTypeRow {
    EpoType type;
    const char* name;
    int satSize;
    int satCntPerSet;
    uint16_t packageId;
};

constexpr EpoTypeRow kEpoTypes[] = {
    {EpoUnknown, "unKnow", 0, 0, 0},
    {Epo1, "EPO_1", 60, 32, kMtkCmdEpo1},
    {Epo2Gps, "EPO_II_GPS", 72, 32, kMtkCmdEpo2},
    {Epo2GpsGlonass, "EPO_II_GPS_GLONASS", 72, 56, kMtkCmdEpo2},
};

constexpr int kRecordsPerPacket = 3;
constexpr qsizetype kDetectBytes = 75;

// An unknown or unlisted type falls back to the first row, so EpoTypeName never returns null.
const EpoTypeRow& RowOf(EpoType type) {
    for (const EpoTypeRow& row : kEpoTypes)
        if (row.type == type) return row;
    return kEpoTypes[0];
}

bool SameHourAt(QByteArrayView data, qsizetype offset) {
    return data.sliced(0, 3) == data.sliced(offset, 3);
}

// Records of one set start with the same 3-byte hour, so the record size (60 or 72 bytes) shows
// where the first record's hour repeats; EPO_1 is tried first.
EpoType TypeOf(QByteArrayView data) {
    if (data.size() < kDetectBytes) return EpoUnknown;
    if (SameHourAt(data, 60)) return Epo1;
    if (!SameHourAt(data, 72)) return EpoUnknown;
    const qsizetype size = data.size();
    // A 64512-byte file is 7 GPS days of 9216 bytes and also 4 GPS+GLONASS days of 16128 bytes;
    // testing GPS first makes it EPO_II_GPS.
    if (size % (4 * 32 * 72) == 0) return Epo2Gps;
    if (size % (4 * 56 * 72) == 0) return Epo2GpsGlonass;
    return EpoUnknown;
}

}  // namespace

const char* EpoTypeName(EpoType type) {
    return RowOf(type).name;
}

EpoGeometry DetectEpoType(QByteArrayView data) {
    EpoGeometry g;
    g.size = uint32_t(data.size());
    g.type = TypeOf(data);
    if (g.type == EpoUnknown) return g;
    const EpoTypeRow& row = RowOf(g.type);
    g.satSize = row.satSize;
    g.satCntPerSet = row.satCntPerSet;
    g.setSize = g.satCntPerSet * g.satSize;
    g.daySize = 4 * g.setSize;
    g.dayCnt = double(g.size / uint32_t(g.daySize));
    // More records than the 16-bit counts of the packet sequence can number is no EPO file.
    const uint32_t records = g.size / uint32_t(g.satSize);
    // Rounds up to whole 3-record packets, then adds the closing one: 64512 bytes / 72 = 896
    // records, giving 299 data packets and 300 packets in all.
    const uint32_t packets = (records + kRecordsPerPacket - 1) / kRecordsPerPacket + 1;
    if (packets >= kMtkClosingSequence) {
        g.type = EpoUnknown;
        return g;
    }
    g.satCntAllEpo = uint16_t(records);
    g.packageCnt = uint16_t(packets);
    g.packageId = row.packageId;
    // The 2 is the little-endian sequence number that precedes the records in each payload.
    g.packetLength = 2 + kRecordsPerPacket * g.satSize + kMtkPacketOverhead;
    return g;
}

QByteArray PrepareEpoPackets(QByteArrayView data, const EpoGeometry& g) {
    QByteArray stream;
    if (!g.IsValid()) return stream;
    const qsizetype chunk = qsizetype(kRecordsPerPacket) * g.satSize;
    stream.reserve(qsizetype(g.packageCnt) * g.packetLength);
    auto packet = [&](uint16_t sequence, QByteArrayView records) {
        QByteArray payload;
        payload.reserve(2 + chunk);
        payload.append(char(sequence & 0xFF));
        payload.append(char(sequence >> 8));
        payload.append(records.data(), records.size());
        payload.append(QByteArray(chunk - records.size(), '\0'));
        stream += BuildMtkBinaryPacket(g.packageId, payload);
    };
    for (int seq = 0; seq + 1 < g.packageCnt; ++seq) {
        const qsizetype at = qsizetype(seq) * chunk;
        packet(uint16_t(seq), at < data.size() ? data.sliced(at, qMin(chunk, data.size() - at))
                                               : QByteArrayView());
    }
    packet(kMtkClosingSequence, QByteArrayView());
    return stream;
}

uint32_t ExpectedEpoDownloadSize(int epoDays, bool epo1Ticked) {
    if (epoDays == 7 && epo1Ticked) return 53760;
    if (epoDays == 14) return 129024;
    return 64512;
}
