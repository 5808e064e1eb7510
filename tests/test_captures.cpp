// Real receivers' captures decoded through the live pipeline, compared with an outside
// decoder's final fix (gpsd's TPV reports in the .chk files).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "TestSupport.h"

namespace {
struct Expected {
    bool havePosition = false;
    double lat = 0, lon = 0, altMsl = 0;
    bool haveAlt = false;
    int mode = 0;
    QString time;  // ISO time of the last TPV
};

// The last TPV of gpsd's decoding.
Expected LastTpv(const QString& name) {
    QFile f(CapturePath(name + ".chk"));
    Expected e;
    if (!f.open(QIODevice::ReadOnly)) return e;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.contains("\"class\":\"TPV\"")) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        e = Expected();
        e.mode = o.value("mode").toInt();
        e.time = o.value("time").toString();
        if (o.contains("lat")) {
            e.havePosition = true;
            e.lat = o.value("lat").toDouble();
            e.lon = o.value("lon").toDouble();
        }
        if (o.contains("altMSL")) {
            e.haveAlt = true;
            e.altMsl = o.value("altMSL").toDouble();
        }
    }
    return e;
}

struct Decoded {
    bool fixValid;
    double lat, lon, alt;
    QByteArray utc;
    quint64 valid;
    size_t sats;
};

Decoded Decode(const QByteArray& bytes, int chunk) {
    OfflineSession o(chunk);
    o.Feed(bytes);
    o.Finish();
    const Session& s = o.session;
    const bool gga = !s.Nmea().gga.text.isEmpty();
    return {s.Nmea().state.fixValid,
            gga ? s.Nmea().gga.latitude : s.Nmea().rmc.latitude,
            gga ? s.Nmea().gga.longitude : s.Nmea().rmc.longitude,
            s.Nmea().gga.altitude,
            s.Nmea().state.utcTimeText,
            s.Model().validSentences,
            s.Model().satsInView.size()};
}
}  // namespace

class CaptureDecoding : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureDecoding, FinalFixMatchesTheOutsideDecoder) {
    const QString name = GetParam();
    const QByteArray bytes = ReadCapture(name);
    ASSERT_FALSE(bytes.isEmpty()) << "capture missing: " << name.toStdString();
    const Expected e = LastTpv(name);
    const Decoded d = Decode(bytes, 4096);
    EXPECT_GT(d.valid, 10u);
    EXPECT_GT(d.sats, 0u);
    if (e.mode >= 2 && e.havePosition) {
        EXPECT_TRUE(d.fixValid);
        EXPECT_NEAR(d.lat, e.lat, 1e-6);
        EXPECT_NEAR(d.lon, e.lon, 1e-6);
        if (e.haveAlt && e.mode == 3) {
            EXPECT_NEAR(d.alt, e.altMsl, 0.05);
        }
    } else {
        EXPECT_FALSE(d.fixValid) << "gpsd reports no fix at the end";
    }
    // The time of day of the last fix report ("...THH:MM:SS.sssZ"). gpsd reports a cycle
    // when it is complete, so our last sentence may be up to a second later. Without a fix
    // the time text shows the computer's clock instead.
    if (d.fixValid) {
        const QTime theirs = QTime::fromString(e.time.mid(11, 8), "HH:mm:ss");
        const QTime ours = QTime::fromString(QString::fromLatin1(d.utc.left(6)), "HHmmss");
        ASSERT_TRUE(theirs.isValid() && ours.isValid()) << d.utc.constData();
        EXPECT_LE(qAbs(theirs.secsTo(ours)), 1) << d.utc.constData() << " vs " << e.time.toStdString();
    }

    // Replayed in 1- and 7-byte chunks the result is the same.
    for (int chunk : {1, 7}) {
        const Decoded c = Decode(bytes, chunk);
        EXPECT_EQ(c.fixValid, d.fixValid) << chunk;
        EXPECT_EQ(c.lat, d.lat) << chunk;
        EXPECT_EQ(c.lon, d.lon) << chunk;
        if (d.fixValid) {
            EXPECT_EQ(c.utc, d.utc) << chunk;
        }
        EXPECT_EQ(c.valid, d.valid) << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureDecoding,
                         ::testing::Values("ublox-zed-f9p-nmea.log", "mt3339.log",
                                           "sirfstarv-nmea.log", "beidou-gb.log",
                                           "st-teseo-liv3f.log", "bu353-glonass.log"),
                         [](const auto& info) {
                             QString n = QString(info.param).section('.', 0, 0);
                             n.replace('-', '_');
                             return n.toStdString();
                         });
