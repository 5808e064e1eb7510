#pragma once
// The MediaTek EPO file: a flat run of per-satellite records, no header. Bytes 0..2 of a record
// are the GPS hour of its 6-hour set (24-bit little-endian), byte 3 the satellite. A set holds
// one record per satellite, a day four sets.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

enum EpoType : uint8_t { EpoUnknown = 0, Epo1 = 1, Epo2Gps = 2, Epo2GpsGlonass = 3 };

// "unKnow", "EPO_1", "EPO_II_GPS", "EPO_II_GPS_GLONASS".
const char* EpoTypeName(EpoType type);

struct EpoGeometry {
    EpoType type = EpoUnknown;
    uint32_t size = 0;          // bytes of the file
    int satSize = 0;            // bytes per record
    int satCntPerSet = 0;       // records per 6-hour set
    int setSize = 0;            // satCntPerSet * satSize
    int daySize = 0;            // 4 sets
    double dayCnt = 0;          // whole days held
    uint16_t satCntAllEpo = 0;  // whole records held
    uint16_t packageCnt = 0;    // data packets (3 records each) plus the closing packet
    uint16_t packageId = 0;     // command of the data packets
    int packetLength = 0;       // bytes of each packet

    bool IsValid() const { return type != EpoUnknown; }
};

// Type detection and geometry. A file of 74 bytes or fewer, or whose records do not repeat
// the first GPS hour where a second record would start, is of type 0. EPO II sizes must be
// whole days; a size that is a multiple of both day sizes counts as GPS only.
EpoGeometry DetectEpoType(QByteArrayView data);

// All packets of one transfer, each exactly `packetLength` bytes: the numbered data packets
// (the last padded with zero records), then the closing packet (sequence 0xFFFF, zeros).
QByteArray PrepareEpoPackets(QByteArrayView data, const EpoGeometry& geometry);

// The expected download size for the receiver's EPO span: 53760 (7-day EPO_1, asked for with
// the "EPO" tick), 129024 (14 days), 64512 otherwise.
uint32_t ExpectedEpoDownloadSize(int epoDays, bool epo1Ticked);
