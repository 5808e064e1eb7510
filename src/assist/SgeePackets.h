#pragma once
// The SGEE file cut into the sentences a SiRF receiver takes it in: a start sentence, the size
// sentence, then one "$PSRF114" data sentence per 100 bytes, each answered by "$PSRF156".
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Files smaller than this are not SGEE data (an error page, a cut download).
inline constexpr qint64 kSgeeMinSize = 6144;
inline constexpr int kSgeePackLen = 100;

// `TSGEE_Info`: the geometry of one file.
struct SgeeInfo {
    QString fn;          // the file loaded from disk; empty for a download
    QByteArray sizeCmd;  // `sfSize_CMD`: the size sentence with its checksum
    qint64 fnSize = 0;   // `FnSize`
    int packLen = kSgeePackLen;
    int cntPack = 0;   // full packets
    int lastPack = 0;  // bytes in the short last packet (0: none)
};

// One sentence of the transfer with the answers that acknowledge or reject it.
struct SgeePacket {
    QByteArray sentence;  // without CR LF
    QByteArray ack;
    QByteArray nack;
};

// The start sentence's rejection: the receiver has no SGEE support.
inline constexpr const char* kSgeeStartRejection = "$PSRF156,20,72,16,1";

SgeeInfo SgeeInfoOf(qint64 size, bool sirf5);
// The packet list in sending order (start, size, data 1..n). "SiRF5" receivers take the
// 0x49/0x4a/0x4b forms with lower-case hex bytes; the others 0x16/0x17/0x18 with upper case.
QList<SgeePacket> BuildSgeePackets(QByteArrayView data, bool sirf5);
