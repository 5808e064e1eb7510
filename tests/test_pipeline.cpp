// Receive ring, drain step, line cutting, stream recognition and the monitor.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TestSupport.h"
#include "nmea/NmeaChecksum.h"
#include "pipeline/ReceivePipeline.h"

namespace {
QByteArray Sentence(const QByteArray& body) { return WithChecksumCrLf(body); }

const QByteArray kGga = Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const QByteArray kRmc = Sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");

// Puts bytes through the ring and one drain step.
void Drain(Session& s, QByteArrayView bytes) {
    s.Pipeline().PushToRing(bytes);
    s.Pipeline().DrainStep();
}
}  // namespace

TEST(ReceiveRing, WrapsAndKeepsNewestBytesOnOverrun) {
    OfflineSession o;
    ReceivePipeline& p = o.session.Pipeline();
    // Fill past the end a few times through the wrap point; every byte comes out once.
    QByteArray all;
    for (int round = 0; round < 5; ++round) {
        QByteArray part(7000, char('a' + round));
        p.PushToRing(part);
        p.DrainStep();  // state 1: bytes go to the text buffer
        all += part;
    }
    EXPECT_EQ(p.overrunCount, 0u);
    EXPECT_EQ(p.totalBytes, quint64(all.size()));

    // More than the ring holds before a drain: counted once, and the newest bytes survive.
    p.rxTextBuffer.clear();
    QByteArray big;
    for (int i = 0; i < 12000; ++i) big += char('0' + i % 10);
    p.PushToRing(big);
    EXPECT_EQ(p.overrunCount, 1u);
    p.DrainStep();
    EXPECT_EQ(p.rxTextBuffer, big.right(ReceivePipeline::RingSize - 1));
}

// Each byte's arrival is the read its chunk came in; what is older than the marks kept, or not
// received yet, is not known.
TEST(ArrivalTimes, EachByteHasTheTickOfItsRead) {
    ArrivalTimes times;
    EXPECT_EQ(times.TickOf(0), 0);
    times.Mark(10, 1000);  // bytes 0..9
    times.Mark(0, 1001);   // an empty read marks nothing
    times.Mark(5, 1002);   // bytes 10..14
    times.Mark(1, 1040);   // byte 15
    EXPECT_EQ(times.Received(), 16u);
    const struct {
        quint64 position;
        qint64 tick;
    } cases[] = {{0, 1000}, {9, 1000}, {10, 1002}, {14, 1002}, {15, 1040}, {16, 0}, {99, 0}};
    for (const auto& c : cases) EXPECT_EQ(times.TickOf(c.position), c.tick) << c.position;

    // Only the newest marks are kept.
    for (size_t i = 0; i < ArrivalTimes::MaxMarks; ++i) times.Mark(1, 2000 + qint64(i));
    EXPECT_EQ(times.TickOf(15), 0);
    EXPECT_EQ(times.TickOf(16), 2000);
    EXPECT_EQ(times.TickOf(times.Received() - 1), 2000 + qint64(ArrivalTimes::MaxMarks) - 1);
    EXPECT_EQ(ArrivalOrNow(0, 5000), 5000);
    EXPECT_EQ(ArrivalOrNow(4990, 5000), 4990);
    EXPECT_EQ(ArrivalOrNow(5010, 5000), 5000);  // never in the future
}

TEST(LineCutting, PartialLinesWaitForTheRest) {
    OfflineSession o;
    Session& s = o.session;
    s.Pipeline().SetProtocolState(PsNmea);
    // A chunk that ends in the middle of a sentence, then the rest.
    Drain(s, kGga.left(30));
    EXPECT_EQ(s.Pipeline().lineCount, 0u);
    Drain(s, kGga.mid(30) + kRmc.left(kRmc.size() - 2));  // second one without CR LF
    EXPECT_EQ(s.Pipeline().lineCount, 1u);
    EXPECT_EQ(s.Model().typeCounts[StGGA], 1u);
    EXPECT_EQ(s.Pipeline().rxTextBuffer, kRmc.left(kRmc.size() - 2));
    Drain(s, "\r\n");
    EXPECT_EQ(s.Model().typeCounts[StRMC], 1u);
    EXPECT_TRUE(s.Pipeline().rxTextBuffer.isEmpty());
    EXPECT_NEAR(s.Nmea().gga.latitude, 48.1173, 1e-4);
}

TEST(LineCutting, BinaryBeforeDollarIsDispatchedButNotValid) {
    OfflineSession o;
    Session& s = o.session;
    s.Pipeline().SetProtocolState(PsNmea);
    Drain(s, QByteArray("\x01\xFE", 2) + kGga);
    EXPECT_EQ(s.Pipeline().lineCount, 1u);
    EXPECT_EQ(s.Model().validSentences, 0u);
    EXPECT_FALSE(s.Monitor().Contains("GPGGA"));
}

TEST(LineCutting, TextWithoutLineEndIsBounded) {
    struct Case {
        int size;
        bool kept;
    } cases[] = {{1500, false}, {1000, true}};
    for (const Case& c : cases) {
        OfflineSession o;
        Session& s = o.session;
        s.Pipeline().SetProtocolState(PsNmea);
        Drain(s, QByteArray(c.size, 'x'));
        EXPECT_EQ(s.Pipeline().rxTextBuffer.size(), c.kept ? c.size : 0) << c.size;
    }
}

TEST(StreamRecognition, NmeaPrefixSwitchesToNmeaAndArmsIdentification) {
    OfflineSession o;
    Session& s = o.session;
    s.Model().identity.armed = false;
    Drain(s, kGga.left(20));
    EXPECT_EQ(s.Pipeline().State(), PsNmea);
    EXPECT_EQ(s.Status().Panel(3), "NMEA");
    EXPECT_TRUE(s.Model().identity.armed);
    EXPECT_EQ(s.Model().identity.queryCount, 1);
}

TEST(StreamRecognition, ProtocolStateStepFindsValidSentenceOrSirf) {
    {
        OfflineSession o;
        Session& s = o.session;
        // No "$GP"-style prefix: only the once-a-second search finds the valid line.
        const QByteArray line = Sentence("$BDGSV,1,1,01,01,45,120,40");
        s.Pipeline().rxTextBuffer = "noise\r\n" + line;
        s.Pipeline().ProtocolStateStep();
        EXPECT_EQ(s.Pipeline().State(), PsNmea);
        EXPECT_TRUE(s.Pipeline().rxTextBuffer.startsWith("$BDGSV"));
    }
    {
        OfflineSession o;
        Session& s = o.session;
        s.Pipeline().rxTextBuffer = QByteArray(300, '\x55') + QByteArray::fromHex("A0A2000909");
        s.Pipeline().ProtocolStateStep();
        EXPECT_EQ(s.Pipeline().State(), PsSirf);
        EXPECT_EQ(s.Pipeline().rxTextBuffer.size(), 128);
    }
    {
        OfflineSession o;
        Session& s = o.session;
        s.Pipeline().SetProtocolState(PsAscii);
        s.Pipeline().ProtocolStateStep();
        EXPECT_EQ(s.Pipeline().State(), PsUnknown);
    }
}

TEST(SignatureTable, RowsAreTriedInOrderWithTheProbeRatesPreference) {
    struct Case {
        int probe;
        const char* hex;
        ProtocolState protocol;
        int rate;
    } cases[] = {
        {19200, "1100F88000F8007822", PsSirf, 4800},
        {19200, "11008080F800F822", PsNmea, 4800},
        {19200, "0060867E980099", PsNmea, 9600},
        {19200, "244750474741", PsNmea, 19200},
        {19200, "A0A2000909", PsSirf, 19200},
        {115200, "00E0FC00FC1C", PsNmea, 38400},
        {115200, "0060786000E600", PsNmea, 57600},
        {115200, "244750", PsNmea, 115200},
        // A row holding both patterns: at 19200 SiRF wins, at 115200 NMEA wins.
        {19200, "0086808680" "60786000E6", PsSirf, 9600},
        {115200, "0086808680" "60786000E6", PsNmea, 57600},
    };
    for (const Case& c : cases) {
        ProtocolState protocol = PsNull;
        int rate = 0;
        ASSERT_TRUE(MatchSignature(c.probe, QByteArray::fromHex(c.hex), protocol, rate)) << c.hex;
        EXPECT_EQ(protocol, c.protocol) << c.hex;
        EXPECT_EQ(rate, c.rate) << c.hex;
    }
    ProtocolState protocol = PsNull;
    int rate = 0;
    EXPECT_FALSE(MatchSignature(19200, QByteArray(500, '\xFF'), protocol, rate));
}

TEST(Monitor, FilterAndColours) {
    MonitorModel m;
    const QByteArray lines[] = {"$GPGSV,1,1,00*79", "$GPGGA,1", "  <$PMTK605>", ""};
    struct Case {
        const char* filter;
        int shown;
    } cases[] = {{"gsv", 1}, {"GSV", 1}, {"all", 4}, {"  All ", 4}, {"", 4}, {"gga", 1}, {"PMTK", 0}};
    for (const Case& c : cases) {
        m.Clear();
        m.SetFilter(c.filter);
        int shown = 0;
        for (const QByteArray& line : lines) shown += m.AddToMonitor(line);
        EXPECT_EQ(shown, c.shown) << c.filter;
    }
    m.SetDrawMode(MonitorModel::DrawMode::Plain);
    EXPECT_EQ(m.ColourOf("$GPGGA,1"), 0xFFFFFFFFu);
    m.SetDrawMode(MonitorModel::DrawMode::Colour);
    EXPECT_EQ(m.ColourOf("$GPGGA,1"), 0xFFF200F2u);
    EXPECT_EQ(m.ColourOf("$GAGSV,1"), 0xFFFF97FFu);
    EXPECT_EQ(m.ColourOf("$GNGNS,1"), 0xFFCB83FCu);
    EXPECT_EQ(m.ColourOf("$PSRF150,1"), 0xFFFFFFFFu);
    m.SetTmcColours(true);
    EXPECT_EQ(m.ColourOf("  <cmd>"), 0xFF00FFFFu);
    EXPECT_EQ(m.ColourOf("$GPTTM,1"), 0xFF7BF700u);
}

TEST(Monitor, StaysBoundedAndMarkersAreUnfiltered) {
    MonitorModel m;
    m.SetFilter("GGA");
    for (int i = 0; i < 5000; ++i) m.AddToMonitor("$GPGGA,1");
    EXPECT_LE(m.Count(), MonitorModel::TrimAbove);
    m.Clear();
    m.AddMarkerToMonitor("Subframe");
    ASSERT_EQ(m.Count(), 1u);
    EXPECT_TRUE(m.Last().startsWith("....[Subframe]....["));
    EXPECT_TRUE(m.Last().endsWith("]...."));
}

// Any byte stream goes through without a crash and without unbounded buffers.
TEST(Robustness, RandomAndHostileStreamsStayBounded) {
    QRandomGenerator rng(1234);
    auto randomBytes = [&](int n) {
        QByteArray b(n, 0);
        for (char& c : b) c = char(rng.bounded(256));
        return b;
    };
    QByteArray endless(200000, 'A');
    QByteArray truncatedFrames;
    for (int i = 0; i < 2000; ++i)
        truncatedFrames += QByteArray::fromHex("B562") + QByteArray::fromHex("F1D90A04FFFF") +
                           QByteArray::fromHex("A0A2FFFF") + "$GPGGA,1,2,3*" + "\r";
    const QByteArray streams[] = {randomBytes(1 << 20), endless, truncatedFrames,
                                  randomBytes(4096) + kGga + randomBytes(10000) + kRmc};
    for (const QByteArray& stream : streams) {
        for (int chunk : {1, 7, 4096}) {
            if (stream.size() > 300000 && chunk != 4096) continue;
            OfflineSession o(chunk);
            qsizetype largest = 0;
            for (qsizetype at = 0; at < stream.size(); at += 65536) {
                o.Feed(QByteArrayView(stream).sliced(at, qMin<qsizetype>(65536, stream.size() - at)));
                largest = qMax(largest, o.session.Pipeline().rxTextBuffer.size());
            }
            o.Finish();
            // Trimmed to 180/128 by each second's search while unrecognised (so at most one
            // second of data waits), cut at 1024 without a line end once it is NMEA.
            EXPECT_LE(largest, 160 * 1024) << chunk;
            EXPECT_LE(o.session.Monitor().Count(), MonitorModel::TrimAbove);
        }
    }
}

// The one-second step may run between the drain that recognised NMEA and the one that cuts
// its lines: a whole epoch waiting in the buffer must come through intact.
TEST(NmeaStateStep, AWaitingEpochIsNotCutShort) {
    OfflineSession o;
    Session& s = o.session;
    s.Pipeline().SetProtocolState(PsNmea);
    QByteArray epoch;
    for (const char* body :
         {"$GNGGA,120000.000,2447.0543,N,12100.5960,E,1,12,1.00,61.9,M,17.3,M,,",
          "$GNGSA,A,3,02,09,20,25,29,,,,,,,,1.64,1.00,1.30",
          "$GPGSV,3,1,11,02,42,045,40,05,04,309,27,07,19,347,28,09,20,222,28",
          "$GPGSV,3,2,11,13,12,094,28,15,21,119,28,18,10,226,25,20,41,136,39",
          "$GPGSV,3,3,11,25,50,318,39,29,56,338,39,30,09,283,27",
          "$GBGSV,2,1,08,06,72,210,52,09,53,131,45,14,79,138,50,16,54,314,46",
          "$GBGSV,2,2,08,21,45,121,41,33,52,140,46,39,74,064,50,42,07,164,26",
          "$GNRMC,120000.000,A,2447.0543,N,12100.5960,E,0.24,43.2,121226,,,A",
          "$GNVTG,43.20,T,,M,0.244,N,0.452,K,A"})
        epoch += WithChecksumCrLf(body);
    ASSERT_GT(epoch.size(), 512);
    s.Pipeline().rxTextBuffer = epoch;
    s.NmeaStateStep();
    s.Pipeline().ExtractSentences();
    EXPECT_EQ(s.Model().typeCounts[StVTG], 1u);
    EXPECT_EQ(s.Model().typeCounts[StGGA], 1u);
    EXPECT_EQ(s.Model().validSentences, 9u);
    EXPECT_FALSE(s.Monitor().Contains("$$"));

    // Text that never forms a line is still bounded, once a second passed without typed data.
    s.NmeaStateStep();
    s.Pipeline().rxTextBuffer = QByteArray(900, 'x');
    s.NmeaStateStep();
    EXPECT_EQ(s.Pipeline().rxTextBuffer.size(), 512);
}
