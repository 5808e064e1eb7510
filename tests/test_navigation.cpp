// The navigation panel: fix label, position, altitudes, speed and course in each unit, the
// gauges, odometer and speed chart, the GNSS and local time labels, and the one-shot system
// clock update. Lines go through the real parser; the per-second refresh is called as the
// one-second tick calls it.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/SessionReport.h"
#include "model/ReceiverModel.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/TwsNMEA.h"
#include "views/NavigationDisplay.h"

// Readable failure messages for the label texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString(Qt::ISODateWithMs).toStdString();
}

namespace {
QByteArray Sentence(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}
QByteArray Sentence(const QString& body) {
    return Sentence(body.toLatin1());
}

QByteArray Rmc(double knots, const char* course = "084.4", const char* date = "130415",
               char status = 'A', const char* time = "123519.500") {
    return Sentence(QString::asprintf("$GPRMC,%s,%c,4807.038,N,01131.000,E,%.6f,%s,%s,003.1,W",
                                      time, status, knots, course, date));
}

QByteArray Gga(int quality, const char* time = "123519.500") {
    return Sentence(QString::asprintf("$GPGGA,%s,4807.038,N,01131.000,E,%d,08,0.9,545.4,M,46.9,M,,",
                                      time, quality));
}

QByteArray Gsa(int fixType) {
    return Sentence(QString::asprintf("$GPGSA,A,%d,04,05,,09,12,,,24,,,,,2.5,1.3,2.1", fixType));
}

class Navigation : public ::testing::Test {
protected:
    Navigation() {
        receiver.identity.identified = true;
        receiver.identity.family = FamUblox;
    }

    // What the dispatcher does with a line, as far as this display is concerned.
    void Line(const QByteArray& line) {
        SentenceType type = 0;
        nmea.ParseStandardSentence(line, type);
        ASSERT_NE(type, 0) << line.constData();
        receiver.fixValid = nmea.state.fixValid;
        nmea.state.previousType = type;
        display.OnTimeDisplay(type);
        receiver.typeSeen[type] = true;
    }
    // The once-a-second refresh; the set of types seen starts again afterwards.
    void Second() {
        display.RefreshNavigation();
        receiver.typeSeen.fill(false);
    }
    void FixSecond(double knots, const char* course = "084.4") {
        Line(Gga(1));
        Line(Gsa(3));
        Line(Rmc(knots, course));
        Second();
    }
    const NavigationModel& M() const { return display.Model(); }

    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0)), 0};
    ScopedClock useClock{clock};
    TwsNMEA nmea;
    ReceiverModel receiver;
    bool paused = false;
    QStringList notices;
    QList<QDateTime> clockRequests;
    ClockSetResult clockAnswer = ClockSetResult::Accepted;
    NavigationDisplay display{nmea, receiver,
                              NavigationHost{
                                  [this] { return paused; },
                                  [this](const QString& text) { notices << text; },
                                  [this](const QDateTime& utc) {
                                      clockRequests << utc;
                                      return clockAnswer;
                                  },
                              }};
};
}  // namespace

TEST(NavigationTexts, FixLabelFollowsQualityAndGsaMode) {
    struct Case {
        bool fixValid;
        int quality, mode;
        const char* label;
    } cases[] = {
        {true, 1, 3, "Fix(3D)"},     {true, 2, 2, "DGPS Fix(2D)"}, {true, 4, 3, "RTK (Fix)"},
        {true, 5, 2, "RTK (Float)"}, {true, 6, 3, "DR(3D)"},       {true, 0, 3, "3D "},
        {true, 0, 0, "Fix "},        {true, 3, 0, "PPS Fix "},     {false, 0, 3, "non-Fix "},
        {false, 6, 1, "DR "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixLabelText(c.fixValid, c.quality, c.mode), QString::fromUtf8(c.label))
            << c.fixValid << " q" << c.quality << " m" << c.mode;
    EXPECT_EQ(FixQualityLabel(8), "Simulation");
    EXPECT_EQ(FixQualityLabel(9), "");
}

TEST(NavigationTexts, SpeedNeedleAndOverRange) {
    struct Case {
        double kmh;
        int unit, needle;
        bool overRange;
    } cases[] = {
        {0, 0, 226, false},
        {121, 0, 316, false},
        {242, 0, 406, false},
        {362, 0, 495, false},
        {363, 0, 135, true},
        {1000, 0, 135, true},
        {80 * 1.852 / 1.15151515, 1, 316, false},
        {20 * 1.852, 2, 316, false},
    };
    for (const Case& c : cases) {
        const SpeedNeedle n = SpeedNeedleFor(c.kmh / KnotsToKmh, DisplayUnitAt(c.unit));
        EXPECT_EQ(n.needle, c.needle) << c.kmh << " km/h, unit " << c.unit;
        EXPECT_EQ(n.overRange, c.overRange) << c.kmh << " km/h, unit " << c.unit;
    }
}

TEST(NavigationTexts, CoordinateForms) {
    EXPECT_EQ(CoordinateText('N', 48.1173, false), QString::fromUtf8("N 48.11730000°"));
    EXPECT_EQ(CoordinateText('E', 11.516666667, false), QString::fromUtf8("E 11.51666667°"));
    EXPECT_EQ(CoordinateText('N', 48.1173, true), QString::fromUtf8("N  48°07'2.28000\""));
    EXPECT_EQ(CoordinateText('W', 123.5, true), QString::fromUtf8("W 123°30'0.00000\""));
    // Seconds that round up to a whole minute carry into the minutes.
    EXPECT_EQ(CoordinateText('S', 10.0 + 59.0 / 60 + 59.9999999 / 3600, true),
              QString::fromUtf8("S  11°00'0.00000\""));
    EXPECT_EQ(PositionClipboardText(11.516666667, 48.1173), "Lon:11.51666667, Lat:48.117300");
}

// Each unit converts speed, altitudes, odometer and needle with its own factor and labels.
TEST_F(Navigation, TextsInEachUnit) {
    struct Case {
        int unit;
        const char *speed, *msl, *ellipsoid;
        int odometer, needle;
        bool overRange;
    } cases[] = {
        {0, "185.2 Km/H ", "545.400 m ", "592.300 m ", 1852, 364, false},
        {1, "115.2 Ml/H ", "1789.370 ft ", "1943.242 ft ", 1152, 356, false},
        {2, "100.0 Knot ", "1789.370 ft ", "1943.242 ft ", 1000, 135, true},
    };
    for (const Case& c : cases) {
        display.SetUnit(c.unit);
        FixSecond(100.0);
        EXPECT_EQ(M().speed.text, c.speed) << c.unit;
        EXPECT_EQ(M().altitudeMsl.text, c.msl) << c.unit;
        EXPECT_EQ(M().altitudeEllipsoid.text, c.ellipsoid) << c.unit;
        EXPECT_EQ(M().odometerTenths, c.odometer) << c.unit;
        EXPECT_EQ(M().speedGauge.needle, c.needle) << c.unit;
        EXPECT_EQ(M().speedGauge.overRange, c.overRange) << c.unit;
        // The fix-speed label stays in km/h whatever the unit.
        EXPECT_EQ(M().fixSpeed.text, "185.2 KmH") << c.unit;
        EXPECT_TRUE(M().fixSpeedHighlighted);
    }
    EXPECT_EQ(M().fix, "Fix(3D)");
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N 48.11730000°"));
    EXPECT_EQ(M().longitude.text, QString::fromUtf8("E 11.51666667°"));
    EXPECT_EQ(M().course.text, QString::fromUtf8("84.4°"));
    EXPECT_EQ(M().courseUp.text, QString::fromUtf8("84.40°"));
    EXPECT_EQ(M().satsUsed.text, "8 ");
    EXPECT_EQ(M().pdop.text, "2.50");
    EXPECT_EQ(M().hdop.text, "1.30");  // the GSA came after the GGA
    EXPECT_EQ(M().vdop.text, "2.10");
    EXPECT_TRUE(M().labelsActive);
    EXPECT_TRUE(M().courseGauge.visible);
    EXPECT_EQ(M().courseGauge.heading, 84);
}

// Fix kinds as the receiver reports them: the fix label, the colours and what the gauges do.
TEST_F(Navigation, FixKinds) {
    struct Case {
        const char* name;
        QList<QByteArray> lines;
        const char* fix;
        bool active, gauges;
        const char* dgps;
    } cases[] = {
        {"3D", {Gga(1), Gsa(3), Rmc(1)}, "Fix(3D)", true, true, "GNSS fix"},
        {"DGPS 2D", {Gga(2), Gsa(2), Rmc(1)}, "DGPS Fix(2D)", true, true, "DGPS"},
        {"RTK fixed", {Gga(4), Gsa(3), Rmc(1)}, "RTK (Fix)", true, true, "RTK fix"},
        {"RTK float", {Gga(5), Gsa(3), Rmc(1)}, "RTK (Float)", true, true, "Float RTK"},
        // Dead reckoning is not a valid fix for the parser, but the panel still shows it.
        {"DR", {Gsa(1), Gga(6)}, "DR ", true, true, "DR"},
        {"no fix", {Gga(0), Gsa(1), Rmc(0, "", "130415", 'V')}, "non-Fix ", false, false, ""},
    };
    for (const Case& c : cases) {
        for (const QByteArray& line : c.lines) Line(line);
        Second();
        EXPECT_EQ(M().fix, c.fix) << c.name;
        EXPECT_EQ(M().labelsActive, c.active) << c.name;
        EXPECT_EQ(M().speedGauge.visible, c.gauges) << c.name;
        EXPECT_EQ(M().dgps, c.dgps) << c.name;
        EXPECT_TRUE(M().dgpsVisible) << c.name;
        if (!c.gauges) {
            EXPECT_FALSE(M().courseGauge.visible) << c.name;
            EXPECT_EQ(M().odometerTenths, 0) << c.name;
            EXPECT_EQ(M().fixSpeed.text, "non-Fix") << c.name;
            EXPECT_FALSE(M().fixSpeedHighlighted) << c.name;
        }
    }
}

TEST_F(Navigation, NothingShownForUnknownAndTmcFamilies) {
    for (ReceiverFamily family : {FamUnknown, FamTMC}) {
        receiver.identity.family = family;
        FixSecond(10);
        EXPECT_TRUE(M().fix.isEmpty()) << int(family);
        EXPECT_TRUE(M().latitude.text.isEmpty()) << int(family);
        EXPECT_FALSE(M().speedGauge.visible) << int(family);
    }
}

// The position comes from RMC, else GLL, else GGA, among what was heard in the last second.
TEST_F(Navigation, PositionSourceOrder) {
    const QByteArray gll = Sentence(QByteArray("$GPGLL,4916.450,N,12311.120,W,225444,A,"));
    Line(Gga(1));
    Line(gll);
    Second();
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N 49.27416667°"));
    EXPECT_NEAR(M().longitude.value, -123.18533333, 1e-8);
    Line(Gga(1));
    Second();
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N 48.11730000°"));
    Line(gll);
    Line(Rmc(0.5, "", "130415", 'A', "123520"));
    Second();
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N 48.11730000°"));
    // Slow: not highlighted; an RMC without course keeps the course label and hides the gauge.
    EXPECT_EQ(M().fixSpeed.text, "0.9 KmH");
    EXPECT_FALSE(M().fixSpeedHighlighted);
}

// A course of 999 or more is "no course": the labels keep their text, the gauge hides.
TEST_F(Navigation, CourseOf999OrMoreHidesTheCourseGauge) {
    FixSecond(10, "123.4");
    ASSERT_TRUE(M().courseGauge.visible);
    for (const char* course : {"999.0", "1234.5", ""}) {
        FixSecond(10, course);
        EXPECT_FALSE(M().courseGauge.visible) << course;
        EXPECT_EQ(M().course.text, QString::fromUtf8("123.4°")) << course;
        EXPECT_TRUE(M().speedGauge.visible) << course;
    }
    // VTG stands in for a missing RMC.
    Line(Gga(1));
    Line(Sentence(QByteArray("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")));
    Second();
    EXPECT_TRUE(M().courseGauge.visible);
    EXPECT_EQ(M().courseGauge.heading, 55);
    EXPECT_EQ(M().speed.text, "10.2 Km/H ");
    // Neither RMC nor VTG this second: no course to show.
    Line(Gga(1));
    Second();
    EXPECT_FALSE(M().courseGauge.visible);
}

TEST_F(Navigation, SpeedGaugeHidesBeyond9999Knots) {
    FixSecond(9999.0);
    EXPECT_TRUE(M().speedGauge.visible);
    const int odometer = M().odometerTenths;
    FixSecond(10000.0);
    EXPECT_FALSE(M().speedGauge.visible);
    EXPECT_EQ(M().odometerTenths, odometer);
}

TEST_F(Navigation, SpeedChartBoundMaximumAndReset) {
    const double kmh[] = {1.0, 10.0, 5.0, 30.0, 20.0};
    for (double v : kmh) FixSecond(v / KnotsToKmh);
    EXPECT_DOUBLE_EQ(M().chart.upperBound, 36);  // 10 -> 12, then 30 -> 36
    EXPECT_NEAR(M().maxSpeed, 30.0, 1e-5);
    EXPECT_EQ(M().maxSpeedText, "Max Speed :30.0 Km/H ");
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(M().chart.kmh[SpeedChartState::Points - 5 + i], kmh[i], 1e-5) << i;
    EXPECT_EQ(M().chart.kmh[0], 0.0);
    // Thirty more seconds push the first values out.
    for (int i = 0; i < SpeedChartState::Points; ++i) FixSecond(2.0 / KnotsToKmh);
    for (double v : M().chart.kmh) EXPECT_NEAR(v, 2.0, 1e-5);

    display.ResetSpeedChart();
    EXPECT_EQ(M().chart, SpeedChartState());
    EXPECT_DOUBLE_EQ(M().chart.upperBound, 2);
    EXPECT_EQ(M().maxSpeed, 0);
    EXPECT_EQ(M().maxSpeedText, "Max Speed :0.0 Km/H ");

    // Without the speed panel the chart is not fed.
    display.SetSpeedPanelVisible(false);
    FixSecond(50);
    EXPECT_EQ(M().chart, SpeedChartState());
}

TEST_F(Navigation, DmsToggleRedrawsWithAFixOnly) {
    FixSecond(0);
    display.ToggleDms();
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N  48°07'2.28000\""));
    EXPECT_EQ(M().longitude.text, QString::fromUtf8("E  11°31'0.00000\""));
    EXPECT_EQ(display.PositionClipboard(), "Lon:11.51666667, Lat:48.117300");
    // Without a fix the form changes for the next refresh but the labels stay as they were.
    Line(Gga(0));
    Line(Rmc(0, "", "130415", 'V'));
    display.ToggleDms();
    EXPECT_FALSE(M().dms);
    EXPECT_EQ(M().latitude.text, QString::fromUtf8("N  48°07'2.28000\""));
}

// GNSS and local time from RMC, with the rollover fault of families 3 and 4.
TEST_F(Navigation, RmcTimeAndWeekRollover) {
    struct Case {
        ReceiverFamily family;
        const char* date;
        const char* shown;
    } cases[] = {
        {FamMTK, "100803", "2023/03/26 12:35:19.500 "},
        {FamUNav, "030102", "2021/08/19 12:35:19.500 "},
        {FamUNav, "210899", "2099/08/21 12:35:19.500 "},
        {FamMTK, "010104", "2004/01/01 12:35:19.500 "},
        {FamUblox, "100803", "2003/08/10 12:35:19.500 "},
        // Not a calendar date: the fields as received, and the GNSS time is not taken.
        {FamUblox, "310204", "2004/02/31 12:35:19.500 "},
    };
    clock.SetBias(-480);  // UTC+8
    for (const Case& c : cases) {
        receiver.identity.family = c.family;
        Line(Rmc(1, "", c.date));
        EXPECT_EQ(M().gpsTimeText, c.shown) << c.date;
    }
    EXPECT_EQ(display.GpsTime(), QDateTime(QDate(2003, 8, 10), QTime(12, 35, 19, 500), Qt::UTC));
    EXPECT_EQ(M().localTimeText, "2003/08/10 20:35:19.500 ");

    // Nothing while paused, or unidentified, or without a fix.
    const QString before = M().gpsTimeText;
    paused = true;
    Line(Rmc(1, "", "010105"));
    paused = false;
    receiver.identity.identified = false;
    Line(Rmc(1, "", "010105"));
    receiver.identity.identified = true;
    Line(Rmc(1, "", "010105", 'V'));
    EXPECT_EQ(M().gpsTimeText, before);
}

// GGA replaces the time of day and keeps the date part (the first 11 characters).
TEST_F(Navigation, GgaTimeOfDay) {
    clock.SetBias(-480);
    Line(Gga(1, "123520.250"));
    EXPECT_EQ(M().gpsTimeText, "           12:35:20.250 ");
    EXPECT_EQ(M().localTimeText, "               20:35:20.250 ");
    Line(Rmc(1, "", "130415"));
    ASSERT_EQ(M().gpsTimeText, "2015/04/13 12:35:19.500 ");
    Line(Gga(1, "163521"));
    EXPECT_EQ(M().gpsTimeText, "2015/04/13 16:35:21.000 ");
    // Only the time of day is replaced, even when local time has passed midnight.
    EXPECT_EQ(M().localTimeText, "2015/04/13 00:35:21.000 ");
    // Without a valid fix GGA leaves both labels alone (dead reckoning is not enough here).
    Line(Gga(6, "163522"));
    EXPECT_EQ(M().gpsTimeText, "2015/04/13 16:35:21.000 ");
}

TEST_F(Navigation, TimeDoubleClickWithoutFixDoesNothing) {
    Line(Gga(0));
    Line(Rmc(1, "", "130415", 'V'));
    display.RequestClockUpdate();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(M().oneShotClock);
    Line(Gga(1));
    Line(Rmc(1));
    EXPECT_TRUE(clockRequests.isEmpty());
}

// The one-shot update sets the clock from the next RMC, 0.7 s ahead. A refused change is
// said once, changes nothing, and is tried again with the next RMC.
TEST_F(Navigation, OneShotClockUpdate) {
    Line(Gga(1));
    Line(Rmc(1));
    clockAnswer = ClockSetResult::NotPermitted;
    display.RequestClockUpdate();
    ASSERT_EQ(notices, QStringList{"   ..... [Update System Time by GPS Time] ...."});
    Line(Rmc(1, "", "130415", 'A', "123520"));
    Line(Rmc(1, "", "130415", 'A', "123521"));
    ASSERT_EQ(clockRequests.size(), 2);
    EXPECT_EQ(clockRequests[0], QDateTime(QDate(2015, 4, 13), QTime(12, 35, 20, 700), Qt::UTC));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[1].contains("CAP_SYS_TIME")) << notices[1].toStdString();
    EXPECT_TRUE(M().oneShotClock);
    EXPECT_FALSE(M().clockUpdated);

    // A failure of another kind is silent; success is shown once and ends the request.
    clockAnswer = ClockSetResult::Failed;
    Line(Rmc(1, "", "130415", 'A', "123522"));
    EXPECT_EQ(notices.size(), 2);
    clockAnswer = ClockSetResult::Accepted;
    Line(Rmc(1, "", "130415", 'A', "123523"));
    EXPECT_EQ(notices.last(), "   ====== Update SystemTime OK !! =====");
    EXPECT_FALSE(M().oneShotClock);
    EXPECT_TRUE(M().clockUpdated);
    Line(Rmc(1, "", "130415", 'A', "123524"));
    EXPECT_EQ(clockRequests.size(), 4);
}

TEST_F(Navigation, DgpsLabelTurnsInactiveWithoutGga) {
    FixSecond(1);
    EXPECT_TRUE(M().dgpsActive);
    clock.Advance(2000);
    display.DgpsLabelDuty();
    EXPECT_TRUE(M().dgpsActive);
    clock.Advance(1);
    display.DgpsLabelDuty();
    EXPECT_FALSE(M().dgpsActive);
}

TEST_F(Navigation, ChangesAreAnnouncedOnlyWhenSomethingChanged) {
    int announced = 0;
    QObject::connect(&display, &NavigationDisplay::Changed, [&] { ++announced; });
    display.SetSpeedPanelVisible(false);  // the chart would move with every second
    FixSecond(10);
    const int afterFirst = announced;
    EXPECT_GT(afterFirst, 0);
    const quint64 generation = M().generation;
    FixSecond(10);
    EXPECT_EQ(M().generation, generation);
    EXPECT_EQ(announced, afterFirst);
    FixSecond(11);
    EXPECT_GT(M().generation, generation);
    display.ClearPanel();
    EXPECT_TRUE(M().latitude.text.isEmpty());
    EXPECT_FALSE(M().labelsActive);
    EXPECT_EQ(M().maxSpeed, 0);
}

// ---------------------------------------------------------------- through the decode path

namespace {
// The last position report of the outside decoder in NAME.chk.
QJsonObject LastTpv(const QString& name) {
    QFile f(CapturePath(name + ".chk"));
    QJsonObject last;
    if (!f.open(QIODevice::ReadOnly)) return last;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.contains("\"class\":\"TPV\"")) last = QJsonDocument::fromJson(line).object();
    }
    return last;
}
}  // namespace

class NavigationCapture : public ::testing::TestWithParam<const char*> {};

// A recorded stream decoded as `gpswisp --decode` does: the navigation part of the report
// agrees with the outside decoder's final fix.
TEST_P(NavigationCapture, ReportMatchesTheOutsideDecoder) {
    const QString name = GetParam();
    const QByteArray bytes = ReadCapture(name);
    ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
    const QJsonObject tpv = LastTpv(name);
    ASSERT_TRUE(tpv.contains("lat")) << name.toStdString();

    OfflineSession o(64);  // small chunks, so the one-second tick runs inside the capture
    // These captures hold no version reply, and the panel stays empty for a receiver of
    // unknown family, so the session is told what it would otherwise have found out.
    o.session.Model().identity.identified = true;
    o.session.Model().identity.family = FamUblox;
    o.Feed(bytes);
    o.Finish();
    // One more tick for the sentences that arrived after the last one.
    o.session.Model().dataSeen = true;
    o.session.NmeaStateStep();

    const QJsonObject nav = SessionReport(o.session)["navigation"].toObject();
    const QJsonObject lat = nav["latitude"].toObject(), lon = nav["longitude"].toObject();
    ASSERT_TRUE(lat["value"].isDouble()) << QJsonDocument(nav).toJson().constData();
    EXPECT_NEAR(lat["value"].toDouble(), tpv["lat"].toDouble(), 2e-6);
    EXPECT_NEAR(lon["value"].toDouble(), tpv["lon"].toDouble(), 2e-6);
    EXPECT_TRUE(lat["text"].toString().startsWith(tpv["lat"].toDouble() < 0 ? "S " : "N "));
    EXPECT_TRUE(nav["active"].toBool());
    EXPECT_EQ(nav["unit"].toString(), "KM");
    if (tpv.contains("altMSL") && tpv["mode"].toInt() == 3) {
        EXPECT_NEAR(nav["altitude_msl"].toObject()["value"].toDouble(), tpv["altMSL"].toDouble(),
                    0.05);
        EXPECT_TRUE(nav["altitude_msl"].toObject()["text"].toString().endsWith(" m "));
    }
    // The GNSS time label holds the last RMC's date-time, within a second of the last report.
    if (tpv.contains("time")) {
        const QDateTime theirs = QDateTime::fromString(tpv["time"].toString(), Qt::ISODateWithMs);
        const QDateTime ours = QDateTime::fromString(nav["gps_time"].toObject()["value"].toString(),
                                                     Qt::ISODateWithMs);
        ASSERT_TRUE(ours.isValid()) << QJsonDocument(nav).toJson().constData();
        EXPECT_LE(qAbs(theirs.secsTo(ours)), 1);
    }
    for (const char* key :
         {"fix", "speed", "course", "hdop", "pdop", "vdop", "sats_used", "local_time",
          "speed_needle", "course_needle", "odometer", "max_speed", "speed_chart"})
        EXPECT_TRUE(nav.contains(key)) << key;
    EXPECT_EQ(nav["speed_chart"].toObject()["points"].toArray().size(), SpeedChartState::Points);
}

INSTANTIATE_TEST_SUITE_P(Captures, NavigationCapture,
                         ::testing::Values("mt3339.log", "sirfstarv-nmea.log", "st-teseo-liv3f.log",
                                           "ublox-zed-f9p-nmea.log"),
                         [](const auto& info) {
                             QString n = QString(info.param).section('.', 0, 0);
                             n.replace('-', '_');
                             return n.toStdString();
                         });
