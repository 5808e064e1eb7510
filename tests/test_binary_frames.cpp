// Binary frames inside the receive buffer: finding and cutting UBX, F1 D9 and Airoha frames, and
// the texts of the few frames the monitor shows.
#include <gtest/gtest.h>

#include "model/BinaryFrames.h"

namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Little-endian fields for hand-made payloads.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out += char(v);
    return out;
}
// Low byte first: Le16(2024) is E8 07.
QByteArray Le16(int v) {
    return Bytes({v & 0xFF, (v >> 8) & 0xFF});
}
// Works on the unsigned value, so Le32(-5) gives FB FF FF FF.
QByteArray Le32(int v) {
    const auto u = uint32_t(v);
    return Bytes({int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

// Builds the frame as CutFrames would hand it over, checksum already marked good, so the report
// texts can be tested without cutting.
BinaryFrame F1D9(uint8_t cls, uint8_t id, const QByteArray& payload) {
    BinaryFrame frame;
    frame.bytes = BuildFrame(FrameSync::F1D9, cls, id, payload);
    frame.cls = cls;
    frame.id = id;
    frame.checksumOk = true;
    return frame;
}

// Fixed frames that the builder must reproduce byte for byte; the hot start frame carries the
// one-byte payload 03.
const QByteArray kUbxVersionPoll = Hex("B5620A0400000E34");
const QByteArray kF1D9ModelQuery = Hex("F1D90A0500000F37");
const QByteArray kF1D9HotStart = Hex("F1D906400100034A24");

}  // namespace

TEST(FrameBuilding, MatchesKnownCommandFrames) {
    EXPECT_EQ(BuildFrame(FrameSync::Ubx, 0x0A, 0x04, {}), kUbxVersionPoll);
    EXPECT_EQ(BuildFrame(FrameSync::F1D9, 0x0A, 0x05, {}), kF1D9ModelQuery);
    EXPECT_EQ(BuildFrame(FrameSync::F1D9, 0x06, 0x40, Hex("03")), kF1D9HotStart);
    EXPECT_EQ(BuildFrame(FrameSync::Ubx, 0x06, 0x04, Hex("00000200")),
              Hex("B56206040400000002001068"));
}

// The frame sits inside one line and twice back to back in another. FindFrames only counts;
// CutFrames removes all three and joins the text around them. Each frame has 8 bytes of framing
// around its payload.
TEST(FrameCutting, CutsCompleteFramesAndJoinsTheTextAround) {
    struct Case {
        FrameSync kind;
        QByteArray frame;
        uint8_t cls, id;
    } cases[] = {
        {FrameSync::Ubx, kUbxVersionPoll, 0x0A, 0x04},
        {FrameSync::F1D9, kF1D9HotStart, 0x06, 0x40},
    };
    for (const Case& c : cases) {
        QByteArray buffer = "$GPGGA,1234" + c.frame + "56,A*00\r\n$GPR" + c.frame + c.frame + "MC";
        const QByteArray untouched = buffer;
        EXPECT_EQ(FindFrames(buffer, c.kind).size(), 3u);
        EXPECT_EQ(buffer, untouched);

        const std::vector<BinaryFrame> frames = CutFrames(buffer, c.kind);
        EXPECT_EQ(buffer, QByteArray("$GPGGA,123456,A*00\r\n$GPRMC"));
        ASSERT_EQ(frames.size(), 3u);
        for (const BinaryFrame& f : frames) {
            EXPECT_EQ(f.bytes, c.frame);
            EXPECT_EQ(f.cls, c.cls);
            EXPECT_EQ(f.id, c.id);
            EXPECT_TRUE(f.checksumOk);
            EXPECT_EQ(f.PayloadLength(), c.frame.size() - 8);
        }
    }
}

// The frame is 40 + 8 = 48 bytes. An incomplete frame at the end must be left untouched, so the
// next batch can complete it.
TEST(FrameCutting, FrameSplitOverTwoBatchesWaitsForItsRest) {
    const QByteArray frame = BuildFrame(FrameSync::Ubx, 0x0A, 0x04, QByteArray(40, 'x'));
    // Split inside the header and inside the payload.
    for (int split : {1, 3, 5, 20, int(frame.size()) - 1}) {
        QByteArray buffer = "$GPGSA,A" + frame.left(split);
        const QByteArray first = buffer;
        EXPECT_TRUE(CutFrames(buffer, FrameSync::Ubx).empty()) << split;
        EXPECT_EQ(buffer, first) << split;

        buffer += frame.mid(split) + ",3*00";
        const std::vector<BinaryFrame> frames = CutFrames(buffer, FrameSync::Ubx);
        ASSERT_EQ(frames.size(), 1u) << split;
        EXPECT_EQ(frames[0].bytes, frame);
        EXPECT_EQ(buffer, QByteArray("$GPGSA,A,3*00"));
    }
}

TEST(FrameCutting, BadChecksumIsCutButMarkedAndUnlistedClassStays) {
    QByteArray corrupt = kUbxVersionPoll;
    // Changes the frame's last byte, its checksum.
    corrupt[7] = char(0x35);
    QByteArray buffer = "ab" + corrupt + "cd";
    std::vector<BinaryFrame> frames = CutFrames(buffer, FrameSync::Ubx);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].checksumOk);
    EXPECT_EQ(buffer, QByteArray("abcd"));

    // Classes outside the accepted lists are not frames: nothing is cut.
    struct Case {
        FrameSync kind;
        uint8_t cls;
    } unlisted[] = {{FrameSync::Ubx, 0x03},
                    {FrameSync::Ubx, 0xF0},
                    {FrameSync::F1D9, 0x04},
                    {FrameSync::F1D9, 0x0D},
                    {FrameSync::F1D9, 0x21}};
    for (const Case& c : unlisted) {
        QByteArray text = "ab" + BuildFrame(c.kind, c.cls, 0x01, Hex("0102")) + "cd";
        const QByteArray before = text;
        EXPECT_TRUE(CutFrames(text, c.kind).empty()) << int(c.cls);
        EXPECT_EQ(text, before);
    }
    // Each kind looks only for its own sync.
    QByteArray mixed = kUbxVersionPoll + kF1D9ModelQuery;
    ASSERT_EQ(CutFrames(mixed, FrameSync::F1D9).size(), 1u);
    EXPECT_EQ(mixed, kUbxVersionPoll);
}

// Only the one complete frame is found. Every prefix of the hot start frame, from empty to one
// byte short, yields nothing.
TEST(FrameCutting, NoiseAndTruncatedInputNeverCrash) {
    // Sync bytes everywhere, lengths that run far past the end, and a frame after all that.
    QByteArray buffer = Hex("B562") + Hex("B5620A") + Hex("B56206FFFF") + Hex("B562B562") +
                        kUbxVersionPoll + Hex("B5");
    const std::vector<BinaryFrame> frames = CutFrames(buffer, FrameSync::Ubx);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, kUbxVersionPoll);
    for (int n = 0; n < kF1D9HotStart.size(); ++n) {
        QByteArray cut = kF1D9HotStart.left(n);
        EXPECT_TRUE(CutFrames(cut, FrameSync::F1D9).empty());
    }
}

// A piece is cut from its sync to its trailer; the unterminated piece at the end stays in the
// buffer.
TEST(AirohaPieces, CutFromSyncToTrailerAndUnterminatedWaits) {
    const QByteArray start = Hex("0424B004010047F2AA44");  // the GPS EPO start packet
    QByteArray buffer = "$PAIR," + start + "1*00\r\n" + Hex("0424B104");
    const std::vector<QByteArray> pieces = CutAirohaPieces(buffer);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], start);
    EXPECT_EQ(buffer, QByteArray("$PAIR,1*00\r\n") + Hex("0424B104"));
}

// The payload is 30 software bytes plus 10 hardware bytes. Only exactly 40 bytes give lines,
// hardware first with trailing NULs dropped; 70 and 39 bytes give nothing.
TEST(UbxTexts, VersionShownOnlyForFortyBytePayloads) {
    QByteArray software = "ROM CORE 3.01 (107888)";
    software.append(QByteArray(30 - software.size(), '\0'));
    QByteArray hardware = "00080000";
    hardware.append(QByteArray(10 - hardware.size(), '\0'));
    const QByteArray payload = software + hardware;

    const QList<QByteArray> lines = UbxVersionLines(payload);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("      HW Ver:00080000"));
    EXPECT_EQ(lines[1], QByteArray("      FW Ver:ROM CORE 3.01 (107888)"));

    QByteArray extended = payload;
    extended.append(QByteArray("FWVER=SPG 3.01").leftJustified(30, '\0'));
    EXPECT_TRUE(UbxVersionLines(extended).isEmpty());
    EXPECT_TRUE(UbxVersionLines(payload.left(39)).isEmpty());
}

TEST(UbxTexts, SubframeMarkerAndNmeaRates) {
    EXPECT_EQ(UbxSubframeText(Bytes({7, 23, 0, 0})).value(),
              QByteArray("      Subframe:[ChanNum:7][SatID:23]"));
    // One byte is too short for the marker.
    EXPECT_FALSE(UbxSubframeText(Bytes({7})).has_value());

    struct Case {
        QByteArray payload;
        int row;  // -1: not an NMEA rate reply
        int rate;
    } cases[] = {
        {Bytes({0xF0, 0x00, 0, 1, 0, 1, 0, 0}), 0, 1},   // GGA, port 1 every epoch
        {Bytes({0xF0, 0x03, 0, 5, 0, 0, 0, 0}), 3, 5},   // GSV every 5th
        {Bytes({0xF0, 0x05, 9, 0, 9, 9, 9, 9}), 5, 0},   // VTG off on port 1
        {Bytes({0xF0, 0x08, 0, 2, 0, 0, 0, 0}), 6, 2},   // ZDA
        {Bytes({0xF0, 0x06, 0, 2, 0, 0, 0, 0}), -1, 0},  // not in the table
        {Bytes({0x01, 0x02, 0, 2, 0, 0, 0, 0}), -1, 0},  // not an NMEA message
        {Bytes({0xF0, 0x00, 1}), -1, 0},                 // short form is not read
    };
    // The row is the table position, not the message id: 0x08 lands in row 6 and 0x06 has no row.
    // The rate comes from the fourth byte alone, so in the VTG case the 9s in the other bytes are
    // ignored.
    for (const Case& c : cases) {
        const auto rate = UbxNmeaRateOf(c.payload);
        ASSERT_EQ(rate.has_value(), c.row >= 0) << c.payload.toHex().constData();
        if (!rate) continue;
        EXPECT_EQ(rate->row, c.row);
        EXPECT_EQ(rate->rate, c.rate);
    }
}

TEST(F1D9Texts, ReportLinesByPayloadLayout) {
    struct Case {
        uint8_t id;
        QByteArray payload;
        QList<QByteArray> lines;
    } cases[] = {
        {0x11,
         Bytes({0, 0, 18}) + Le16(2024) + Bytes({5, 6, 7, 8, 9}) + Le32(123456789) + Le16(2) +
             Le32(-5),
         {"PL Len : 20", "(UTC) 2024.05.06-07:08:09",
          "iSec_ns:123456789  wTacc_s:2  iTacc_ns:-5  Leap_sec:18"}},
        {0x11,
         Bytes({1, 0, 0}) + Le16(2025) + Bytes({12, 31, 23, 59, 0}) + Le32(0) + Le16(0) + Le32(40),
         {"PL Len : 20", "(TOW) 2025.12.31-23:59:00",
          "iSec_ns:0  wTacc_s:0  iTacc_ns:40  Leap_sec:0"}},
        {0x10,
         Bytes({1}) + Le32(250339640) + Le32(1215644700) + Le32(1234) + Le32(7),
         {"PL Len : 17", "(LLA) Lat:25.03396, Lon:121.56447 (12.34 m)-[7]"}},
        {0x10,
         Bytes({0}) + Le32(-337000000) + Le32(-705000001) + Le32(-50) + Le32(-1),
         {"PL Len : 17", "(ECEF) Lat:-33.70000, Lon:-70.50000 (-0.50 m)-[-1]"}},
        {0x02,
         Le32(2503396) + Le32(12156447) + Le32(88) + Bytes({12, 31, 23, 59}) + Le32(58) +
             Le16(2023),
         {"PL Len : 22", "Lat:25.03396, Lon:121.56447 (88 m)", "2023.12.31-23:59:58"}},
        {0x02, QByteArray(21, '\0'), {"PL Len : 21", "  < PL Len error ! >"}},
        {0x10, QByteArray(18, '\0'), {"PL Len : 18", "  < PL Len error ! >"}},
        {0x11, QByteArray(), {"PL Len : 0", "  < PL Len error ! >"}},
        {0x01, QByteArray(4, '\0'), {}},
    };
    // Scaling, traced: for id 0x10, 250339640 gives 25.03396 and 1234 gives 12.34 m. For id 0x02,
    // 2503396 gives 25.03396 and 88 stays 88 m. Only payloads of exactly 20, 17 and 22 bytes are
    // read; 21, 18 and 0 give the length error, and id 0x01 gives no lines.
    for (const Case& c : cases)
        EXPECT_EQ(F1D9ReportLines(F1D9(0x0B, c.id, c.payload)), c.lines) << int(c.id);

    // Injection acknowledgements are shown as they came, in hexadecimal.
    const BinaryFrame ack = F1D9(0x0B, 0x32, Bytes({0x0B, 0x32, 1}));
    // Class 0x0B id 0x32 prints the whole frame as uppercase hex; the same payload under class
    // 0x05 prints nothing.
    EXPECT_EQ(F1D9ReportLines(ack), QList<QByteArray>{ack.bytes.toHex().toUpper()});
    EXPECT_TRUE(F1D9ReportLines(F1D9(0x05, 0x01, Bytes({0x0B, 0x32}))).isEmpty());
}

TEST(F1D9Texts, BaudChangeFrameAndModelText) {
    const BinaryFrame reply = F1D9(0x06, 0x00, Bytes({1, 0, 0, 0, 0x80, 0x25, 0, 0}));  // 9600
    // Bytes 4 to 7 are rewritten low byte first: 9600 is 0x2580, read as 80 25 00 00, and 115200
    // is 0x1C200, written as 00 C2 01 00. The checksum must be recomputed to match BuildFrame.
    EXPECT_EQ(F1D9WithBaudRate(reply, 115200),
              BuildFrame(FrameSync::F1D9, 0x06, 0x00, Bytes({1, 0, 0, 0, 0x00, 0xC2, 0x01, 0x00})));
    // Surrounding spaces and trailing NULs are dropped.
    EXPECT_EQ(F1D9ModelText(QByteArray(" UM-GB_B2 \0\0\0", 13)), QByteArray("UM-GB_B2"));
}
