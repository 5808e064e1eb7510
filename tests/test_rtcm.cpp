// RTCM 3 framing and the pure parts of the NTRIP exchange: the CRC-24Q, the frame monitor over
// streams cut anywhere, the caster's answers, chunked transfer decoding, the requests on the
// wire, the correction rule per receiver, and the Earth-centred base position.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "CasterFixtures.h"
#include "TestSupport.h"
#include "nmea/NmeaText.h"
#include "rtk/CorrectionInjection.h"
#include "rtk/NtripProtocol.h"
#include "rtk/Rtcm3Frame.h"
#include "sim/SimRtkCorrections.h"

namespace {
// The station message 1005 printed in the RTCM 3 standard, CRC included.
const QByteArray kPublished1005 =
    QByteArray::fromHex("D300133ED7D30202980EDEEF34B4BD62AC0941986F33360B98");

// The bytes arrive by value, so the caller's array stays intact and a damaged copy comes back. Bit
// 3 at byte 40, for example, XORs that byte with 0x08.
QByteArray FlipBit(QByteArray bytes, qsizetype at, int bit = 0) {
    bytes[at] = char(uint8_t(bytes[at]) ^ (1u << bit));
    return bytes;
}

// The per-type statistics are reduced to their frame counts in an ordered map, so one EXPECT_EQ
// compares all the types and their counts against the expected map.
std::map<int, quint64> CountsOf(const RtcmMonitor& monitor) {
    std::map<int, quint64> counts;
    for (const auto& [type, stats] : monitor.Types()) counts[type] = stats.count;
    return counts;
}

// Every slice is stamped with the same time, 1000 ms, because only the framing is under test here.
// qMin shortens the last slice: a 10-byte stream in pieces of 7 is fed as 7 bytes, then 3.
RtcmMonitor FeedInPieces(const QByteArray& stream, qsizetype piece) {
    RtcmMonitor monitor;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        monitor.Feed(QByteArrayView(stream).sliced(at, qMin(piece, stream.size() - at)), 1000);
    return monitor;
}
}  // namespace

// ---------------------------------------------------------------- CRC-24Q

TEST(Crc24q, MatchesPublishedValuesAndTheReceiversOwnCheck) {
    struct Case {
        QByteArray bytes;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCDE703},  // the catalogue's check value
        {kPublished1005.left(kPublished1005.size() - 3), 0x360B98},
        {QByteArray(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rtcm3::Crc24q(c.bytes), c.crc) << c.bytes.toHex().constData();
        EXPECT_EQ(SimCrc24q(c.bytes), c.crc);
    }
    // The two implementations agree on frames of every length.
    for (int n = 0; n < 300; n += 7) {
        // n runs from 0 to 294 in steps of 7. mid(3, size - 6) drops the 3 header bytes and the 3
        // CRC bytes, so BuildFrame must recreate both and give back the helper's frame byte for
        // byte.
        const QByteArray frame = RtcmTestFrame(1074, n, uint8_t(n));
        EXPECT_EQ(Rtcm3::BuildFrame(frame.mid(3, frame.size() - 6)), frame) << n;
    }
}

// ---------------------------------------------------------------- monitor

TEST(RtcmMonitor, CountsFramesByTypeHoweverTheStreamIsCut) {
    QByteArray stream = kPublished1005;
    for (uint8_t seed = 0; seed < 5; ++seed) stream += RtcmTestEpoch(seed);
    // Each test epoch carries one frame each of 1005, 1074, 1084, 1094, 1124 and 1230. The
    // published 1005 adds one more, so the total is 1 + 5 × 6 = 31 frames.
    const std::map<int, quint64> expected = {{1005, 6}, {1074, 5}, {1084, 5},
                                             {1094, 5}, {1124, 5}, {1230, 5}};
    // Whole, 1, 7 and 500 bytes: the cuts fall inside preambles, length fields and CRCs. The
    // monitor has to carry partial frames over from one Feed to the next.
    for (const qsizetype piece : {stream.size(), qsizetype(1), qsizetype(7), qsizetype(500)}) {
        const RtcmMonitor monitor = FeedInPieces(stream, piece);
        EXPECT_EQ(CountsOf(monitor), expected) << "pieces of " << piece;
        EXPECT_EQ(monitor.Frames(), 31u);
        EXPECT_EQ(monitor.CrcErrors(), 0u);
        // Every byte fed is counted, including bytes that lie between frames.
        EXPECT_EQ(monitor.Bytes(), quint64(stream.size()));
    }
}

// The good epoch holds six frames. Each damaged frame must add exactly one CRC error and must not
// hide any of those six. In the length case, flipping bit 1 of byte 2 changes the claimed length
// by 2, so the check runs over the wrong range and fails.
TEST(RtcmMonitor, DamagedFramesAreCountedOnceAndTheNextGoodOnesStillCount) {
    const QByteArray good = RtcmTestEpoch(1);
    const QByteArray first = RtcmTestFrame(1074, 180, 1);
    struct Case {
        const char* what;
        QByteArray stream;
        quint64 frames;
        quint64 crcErrors;
    } cases[] = {
        {"payload bit", FlipBit(first, 40, 3) + good, 6, 1},
        {"CRC byte", FlipBit(first, first.size() - 1) + good, 6, 1},
        {"length", FlipBit(first, 2, 1) + good, 6, 1},
        {"noise between frames", good + "\x01\x02\x03 $GPGGA junk\r\n" + good, 12, 0},
        {"frame cut short", first.left(50) + good, 6, 1},
    };
    for (const Case& c : cases) {
        // A 3-byte cut splits every damaged spot across Feed calls, so the counts must not depend
        // on where the input breaks.
        for (const qsizetype piece : {c.stream.size(), qsizetype(3)}) {
            const RtcmMonitor monitor = FeedInPieces(c.stream, piece);
            EXPECT_EQ(monitor.Frames(), c.frames) << c.what << " / " << piece;
            EXPECT_EQ(monitor.CrcErrors(), c.crcErrors) << c.what << " / " << piece;
        }
    }
}

TEST(RtcmMonitor, RateAndAgeFollowTheArrivalTimes) {
    RtcmMonitor monitor;
    for (int second = 0; second < 5; ++second)
        monitor.Feed(RtcmTestFrame(1074, 20) + RtcmTestFrame(1005, 17), 10'000 + second * 1000);
    monitor.Feed(RtcmTestFrame(1074, 20), 14'500);
    EXPECT_NEAR(monitor.Rate(1074), 5.0 / 4.5, 1e-9);
    EXPECT_NEAR(monitor.Rate(1005), 1.0, 1e-9);
    // Age is now minus the last arrival: 16 000 − 14 000 = 2.0 s. A type never seen, such as 1230,
    // reports −1.
    EXPECT_DOUBLE_EQ(monitor.AgeSeconds(1005, 16'000), 2.0);
    EXPECT_DOUBLE_EQ(monitor.AgeSeconds(1230, 16'000), -1);
    const QList<QByteArray> lines = monitor.SummaryLines(16'000);
    ASSERT_EQ(lines.size(), 2);
    // The lines come out in ascending type order. The rate 1.11 prints with one decimal as 1.1,
    // and the age of 1074 is 16 000 − 14 500 = 1.5 s.
    EXPECT_EQ(lines[0], "1005: 5 frames, 1.0/s, age 2.0 s");
    EXPECT_EQ(lines[1], "1074: 6 frames, 1.1/s, age 1.5 s");
}

// ---------------------------------------------------------------- caster answers

TEST(SourceTable, MountPointsComeFromStrLinesOnlyWithTheEndLine) {
    const QByteArray head = "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    // The indented BETA line still counts, so leading blanks are skipped. CAS and NET records do
    // not count, even when their text holds "STR".
    const QByteArray strs =
        "STR;ALPHA;x;RTCM 3\r\n  STR;BETA;y\r\nCAS;host;2101;STR;\r\n"
        "NET;STRNET;z\r\nSTR;GAMMA;\r\n";
    // A caster record that mentions "STR;" is not a mount point.
    struct Case {
        const char* what;
        QByteArray reply;
        bool complete;
        QStringList mounts;
    } cases[] = {
        {"three STR lines", head + strs + "ENDSOURCETABLE\r\n", true, {"ALPHA", "BETA", "GAMMA"}},
        {"no end line", head + strs, false, {}},
        {"end line without line end",
         head + strs + "ENDSOURCETABLE",
         true,
         {"ALPHA", "BETA", "GAMMA"}},
        {"no STR line", head + "CAS;a;b\r\nENDSOURCETABLE\r\n", true, {}},
        {"last STR line unterminated", head + "STR;ONE;\r\nSTR;TWO;ENDSOURCETABLE", true, {"ONE"}},
        {"empty mount field", head + "STR;;x\r\nSTR;OK;\r\nENDSOURCETABLE\r\n", true, {"OK"}},
    };
    for (const Case& c : cases) {
        const SourceTable table = ParseSourceTable(c.reply);
        EXPECT_EQ(table.complete, c.complete) << c.what;
        EXPECT_EQ(table.mountPoints, c.mounts) << c.what;
    }
}

TEST(LoginReply, EachAnswerOfACasterIsRecognised) {
    const QByteArray rtcm = RtcmTestFrame(1005, 17);
    struct Case {
        const char* what;
        QByteArray received;
        LoginAnswer answer;
        bool chunked;
        qsizetype headerBytes;
    } cases[] = {
        {"version 1", "ICY 200 OK\r\n" + rtcm, LoginAnswer::Streaming, false, 12},
        {"version 1, empty line", "ICY 200 OK\r\n\r\n" + rtcm, LoginAnswer::Streaming, false, 14},
        {"version 2 chunked",
         "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nTransfer-Encoding: Chunked\r\n\r\n1a\r\n",
         LoginAnswer::Streaming, true, 73},
        {"version 2 plain", "HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n",
         LoginAnswer::Streaming, false, 44},
        {"version 2 headers still coming", "HTTP/1.1 200 OK\r\nNtrip-Ver", LoginAnswer::Incomplete,
         false, 0},
        {"first line still coming", "ICY 20", LoginAnswer::Incomplete, false, 0},
        {"401", "HTTP/1.0 401 Unauthorized\r\n\r\n", LoginAnswer::Unauthorized, false, 0},
        {"unknown mount", "SOURCETABLE 200 OK\r\n\r\nSTR;X;\r\n", LoginAnswer::SourceTable, false,
         0},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n", LoginAnswer::Refused, false, 0},
        {"noise", "\x01\x02garbage\r\n", LoginAnswer::Garbage, false, 0},
        {"endless noise", QByteArray(300, 'x'), LoginAnswer::Garbage, false, 0},
    };
    for (const Case& c : cases) {
        const LoginReply reply = ParseLoginReply(c.received);
        EXPECT_EQ(reply.answer, c.answer) << c.what;
        EXPECT_EQ(reply.chunked, c.chunked) << c.what;
        // headerBytes is checked only for streaming answers.
        if (c.answer == LoginAnswer::Streaming) {
            EXPECT_EQ(reply.headerBytes, c.headerBytes) << c.what;
        }
    }
}

TEST(ChunkedDecoder, GivesBackTheBodyWhereverTheInputIsCut) {
    const QByteArray body = RtcmTestEpoch(3);
    QByteArray encoded;
    for (qsizetype at = 0; at < body.size(); at += 100) {
        const QByteArray piece = body.mid(at, 100);
        // Chunk sizes go out in uppercase hex. The first chunk carries the extension ";name=v",
        // which the decoder must skip.
        encoded += QByteArray::number(piece.size(), 16).toUpper() + (at == 0 ? ";name=v" : "") +
                   "\r\n" + piece + "\r\n";
    }
    // A zero-size chunk followed by an empty trailer ends the body, and Finished must then hold.
    encoded += "0\r\n\r\n";
    // Cuts of 1, 5 and 101 bytes split size lines, CRLFs and chunk data across Feed calls.
    for (const qsizetype cut : {encoded.size(), qsizetype(1), qsizetype(5), qsizetype(101)}) {
        ChunkedDecoder decoder;
        QByteArray out;
        for (qsizetype at = 0; at < encoded.size(); at += cut)
            out += decoder.Feed(encoded.mid(at, cut));
        EXPECT_EQ(out, body) << cut;
        EXPECT_TRUE(decoder.Finished()) << cut;
        EXPECT_FALSE(decoder.Failed()) << cut;
    }
    struct Broken {
        const char* what;
        QByteArray encoded;
        QByteArray before;  // what comes out before the fault
    } broken[] = {
        {"size not hexadecimal", "zz\r\nabc\r\n", ""},
        {"data longer than its size", "3\r\nabcd\r\n", "abc"},
        {"bare LF", "3\nabc\r\n", ""},
        {"endless size line", QByteArray(400, '1'), ""},
    };
    for (const Broken& b : broken) {
        ChunkedDecoder decoder;
        EXPECT_EQ(decoder.Feed(b.encoded), b.before) << b.what;
        EXPECT_TRUE(decoder.Failed()) << b.what;
        // Failure is sticky: a valid chunk fed after it gives nothing.
        EXPECT_EQ(decoder.Feed("3\r\nabc\r\n"), "") << b.what;
    }
}

// ---------------------------------------------------------------- requests

TEST(NtripRequests, LoginAndSourceTableRequestsAsTheyGoOnTheWire) {
    const QByteArray agent = "User-Agent: NTRIP KORVANE_GPSWisp/0.99d8\r\n";
    // Version 1 sends HTTP/1.0 with no Host header.
    EXPECT_EQ(SourceTableRequest(NtripVersion::V1, "caster:2101"),
              "GET / HTTP/1.0\r\n" + agent + "\r\n");
    // The blanks around " MNT " are dropped from the path. The credentials are Base64 of
    // "user:password".
    EXPECT_EQ(MountPointRequest(NtripVersion::V1, "caster:2101", " MNT ", "U", "P"),
              "GET /MNT HTTP/1.0\r\n" + agent + "Authorization: Basic " +
                  QByteArray("U:P").toBase64() + "\r\n\r\n");
    // Version 2 adds Host and Ntrip-Version. A colon in the password stays as it is inside the
    // encoded "user:pa:ss".
    EXPECT_EQ(MountPointRequest(NtripVersion::V2, "caster:2101", "MNT", "user", "pa:ss"),
              "GET /MNT HTTP/1.1\r\nHost: caster:2101\r\nNtrip-Version: Ntrip/2.0\r\n" + agent +
                  "Authorization: Basic dXNlcjpwYTpzcw==\r\n\r\n");
    // Only the version 2 source-table request asks the caster to close the connection.
    EXPECT_EQ(SourceTableRequest(NtripVersion::V2, "h:1"),
              "GET / HTTP/1.1\r\nHost: h:1\r\nNtrip-Version: Ntrip/2.0\r\n" + agent +
                  "Connection: close\r\n\r\n");
}

// ---------------------------------------------------------------- correction rule

TEST(CorrectionRule, OnlyRtkReceiversGetAndRecordTheStream) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        ReceiverFamily family;
        bool rtk4671;
        bool linkOpen;
        bool sent;
        bool recorded;
    } cases[] = {
        {FamRTK, false, true, true, true},
        {FamRTK_DF, false, true, true, true},
        {FamTDK_DR, true, true, true, true},
        {FamTDK_DR, false, true, false, false},
        {FamAG, false, true, false, false},
        {FamUblox, false, true, false, false},
        {FamUnknown, false, true, false, false},
        {FamRTK, false, false, false, true},  // the link just closed: still recorded
    };
    const QByteArray chunk = RtcmTestEpoch() + "\x00\xff partial";
    int n = 0;
    for (const Case& c : cases) {
        QByteArray wire;
        // The sender lambda collects everything that goes to the receiver and always reports
        // success.
        CorrectionInjection injection([&wire](const QByteArray& bytes) {
            wire += bytes;
            return true;
        });
        injection.SetReceiver(c.family, c.rtk4671);
        injection.SetLinkOpen(c.linkOpen);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("r%1.bin").arg(n++));
        ASSERT_TRUE(injection.StartRecording(path));
        injection.ApplyCorrectionChunk(chunk);
        injection.ApplyCorrectionChunk(chunk);
        // StopRecording gives back the bare file name, not the full path.
        EXPECT_EQ(injection.StopRecording(), QFileInfo(path).fileName());
        // Both chunks must arrive concatenated in order, or nothing at all.
        EXPECT_EQ(wire, c.sent ? chunk + chunk : QByteArray()) << int(c.family);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.recorded ? chunk + chunk : QByteArray()) << int(c.family);
    }
    // The default name is "RTCM_", then the date as year, month, day, a hyphen, the time as hours,
    // minutes, seconds, and ".bin", with every field zero-padded.
    EXPECT_EQ(CorrectionInjection::DefaultFileName(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
              "RTCM_20240305-070809.bin");
}

// ---------------------------------------------------------------- base position

TEST(BasePosition, EarthCentredCoordinatesMatchPublishedPointsToTheMillimetre) {
    struct Case {
        const char* what;
        double lat, lon, h;
        double x, y, z;
    } cases[] = {
        // The geographic/geocentric example of the EPSG guidance note (WGS 84).
        {"EPSG example", 53.0 + 48.0 / 60 + 33.820 / 3600, 2.0 + 7.0 / 60 + 46.380 / 3600, 73.0,
         3771793.968, 140253.342, 5124304.349},
        {"equator, prime meridian", 0, 0, 0, 6378137.000, 0, 0},
        {"equator, 90 E, 100 m up", 0, 90, 100, 0, 6378237.000, 0},
        {"north pole", 90, 0, 0, 0, 0, 6356752.314},
        {"south pole, 10 m up", -90, 0, 10, 0, 0, -6356762.314},
    };
    for (const Case& c : cases) {
        double x = 0, y = 0, z = 0;
        Wgs84::GeodeticToEcef(c.lat, c.lon, c.h, x, y, z);
        // The tolerance of 0.0005 m holds every axis to half a millimetre.
        EXPECT_NEAR(x, c.x, 0.0005) << c.what;
        EXPECT_NEAR(y, c.y, 0.0005) << c.what;
        EXPECT_NEAR(z, c.z, 0.0005) << c.what;
    }
}
