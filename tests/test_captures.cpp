// Real receivers' captures decoded through the live pipeline, compared with an outside
// decoder's final fix (gpsd's TPV reports in the .chk files) and its satellites (SKY reports).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <optional>

#include "TestSupport.h"
#include "views/SatelliteViews.h"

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
    std::vector<Satellite> satellites;  // the satellite views' model
    quint64 satelliteUpdates;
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
            s.Model().satsInView.size(),
            s.Satellites().Satellites(),
            s.Satellites().TableGeneration()};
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
        EXPECT_EQ(c.satellites, d.satellites) << chunk;
        EXPECT_EQ(c.satelliteUpdates, d.satelliteUpdates) << chunk;
    }
}

namespace {
// A satellite as both programs define it: the constellation (gpsd's gnssid) and its number
// within it. The programs number differently: gpsd shows BeiDou as 401.. where the receiver's
// extended range is 201.., and counts GLONASS, Galileo and BeiDou from 1 in its svid; SBAS
// keeps its NMEA number on both sides. QZSS, NavIC and numbers outside these ranges are left
// out of the comparison.
using SkyKey = std::pair<int, int>;

std::optional<SkyKey> KeyOf(const Satellite& s) {
    switch (s.constellation) {
        case Constellation::Gps:
            return SkyKey{0, s.prn};
        case Constellation::Sbas:
            return SkyKey{1, s.prn};
        case Constellation::Galileo:
            return SkyKey{2, s.prn - 300};
        case Constellation::Bds:
            return SkyKey{3, s.prn - 200};
        case Constellation::Glonass:
            return SkyKey{6, s.prn - 64};
        default:
            return std::nullopt;
    }
}

// gpsd lists a satellite once per signal: the first entry is the primary signal, the second
// one (NMEA 4.10 receivers) the further signal that we keep as cno2.
struct SkySat {
    int el = 0, az = 0, ss = 0, ss2 = 0;
    bool used = false;
};

std::map<SkyKey, SkySat> SkySatellites(const QJsonObject& sky) {
    std::map<SkyKey, SkySat> sats;
    for (const QJsonValue& v : sky["satellites"].toArray()) {
        const QJsonObject o = v.toObject();
        const int gnss = o["gnssid"].toInt();
        if (gnss != 0 && gnss != 1 && gnss != 2 && gnss != 3 && gnss != 6) continue;
        const SkyKey key{gnss, gnss == 1 ? o["PRN"].toInt() : o["svid"].toInt()};
        const int ss = o["ss"].toInt();  // absent: no signal
        auto [it, first] = sats.try_emplace(key);
        if (first) {
            it->second = {o["el"].toInt(), o["az"].toInt(), ss, 0, o["used"].toBool()};
        } else {
            it->second.ss2 = std::max(it->second.ss2, ss);
        }
    }
    return sats;
}
}  // namespace

// Line by line through the session: whenever the satellite model changes (a GSV group
// ended), it must hold what gpsd reported after the last GSV sentence of that group.
TEST_P(CaptureDecoding, SatellitesMatchTheOutsideDecoder) {
    const QString name = GetParam();
    QFile chk(CapturePath(name + ".chk"));
    ASSERT_TRUE(chk.open(QIODevice::ReadOnly));
    OfflineSession o;
    const SatelliteViews& views = o.session.Satellites();
    QJsonObject lastSky;
    quint64 seen = views.TableGeneration();
    int compared = 0;
    while (!chk.atEnd()) {
        QByteArray line = chk.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith('{')) {
            const QJsonObject obj = QJsonDocument::fromJson(line).object();
            if (obj["class"] == "SKY" && obj.contains("satellites")) lastSky = obj;
            continue;
        }
        o.Feed(line + "\r\n");
        if (views.TableGeneration() == seen) continue;
        seen = views.TableGeneration();
        ASSERT_FALSE(lastSky.isEmpty());
        ++compared;

        const std::map<SkyKey, SkySat> theirs = SkySatellites(lastSky);
        std::map<SkyKey, const Satellite*> ours;
        for (const Satellite& s : views.Satellites())
            if (const auto key = KeyOf(s)) ours[*key] = &s;
        std::vector<SkyKey> theirKeys, ourKeys;
        for (const auto& [key, sat] : theirs) theirKeys.push_back(key);
        for (const auto& [key, sat] : ours) ourKeys.push_back(key);
        ASSERT_EQ(ourKeys, theirKeys) << "after " << line.constData();
        for (const auto& [key, sat] : theirs) {
            const Satellite& s = *ours[key];
            const std::string where = "gnss " + std::to_string(key.first) + " sv " +
                                      std::to_string(key.second) + " after " + line.toStdString();
            EXPECT_EQ(s.elevation, sat.el) << where;
            EXPECT_EQ(s.azimuth, sat.az) << where;
            EXPECT_EQ(s.cno, sat.ss) << where;
            EXPECT_EQ(s.cno2, sat.ss2) << where;
            EXPECT_EQ(s.state == SatState::Used, sat.used) << where;
        }
    }
    EXPECT_GE(compared, 2);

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
