// The satellite widgets painted offscreen from a filled model: each paints what the views
// hold where the views put it, and the switch labels change the selection when clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "gui/ConstellationSwitchWidget.h"
#include "gui/SatelliteGridWidget.h"
#include "gui/SignalBarsWidget.h"
#include "gui/SkyPlotWidget.h"
#include "nmea/NmeaChecksum.h"
#include "views/SatelliteViews.h"

namespace {

QByteArray Line(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}

// Widgets need a QApplication, made before the session would make a QCoreApplication.
struct WidgetApplication {
    WidgetApplication() { EnsureWidgetApplication(); }
};

// A session whose satellite views hold GPS 5 (used, at the zenith, C/No 40) and GLONASS 70
// (tracked, low in the east, C/No 25), grid and bars refreshed.
struct Filled : WidgetApplication {
    Filled() {
        Session& s = o.session;
        s.Pipeline().SetProtocolState(PsNmea);
        s.Model().identity.identified = true;
        for (const QByteArray& body :
             {QByteArray("$GNGSA,A,3,05,,,,,,,,,,,,1.5,0.9,1.2"),
              QByteArray("$GPGSV,1,1,01,05,90,000,40"), QByteArray("$GLGSV,1,1,01,70,10,090,25"),
              QByteArray("$GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,")})
            s.Dispatcher().DispatchSentence(Line(body), false);
    }
    OfflineSession o;
    SatelliteViews& views = o.session.Satellites();
};

QColor Pixel(QWidget& w, int x, int y) {
    return w.grab().toImage().pixelColor(x, y);
}

bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

}  // namespace

TEST(SatelliteWidgets, SkyPlotDrawsSymbolsWhereTheViewsPutThem) {
    Filled f;
    ASSERT_EQ(f.views.Sky().items.size(), 2u);
    SkyPlotWidget sky(f.views);
    sky.resize(SkyModel::Width, SkyModel::Height);
    // Just below the symbol's centre (the number is written above it).
    const SkyItem& gps = f.views.Sky().items[1];
    ASSERT_EQ(gps.prn, 5);
    EXPECT_TRUE(Near(Pixel(sky, gps.at.x, gps.at.y + 5), QColor::fromRgba(SatColours::Used)));
    const SkyItem& glonass = f.views.Sky().items[0];
    EXPECT_TRUE(
        Near(Pixel(sky, glonass.at.x, glonass.at.y + 5), QColor::fromRgba(SatColours::Tracked)));
    // Twice the size: the plot scales with the widget.
    sky.resize(2 * SkyModel::Width, 2 * SkyModel::Height);
    EXPECT_TRUE(
        Near(Pixel(sky, 2 * gps.at.x, 2 * gps.at.y + 10), QColor::fromRgba(SatColours::Used)));
}

TEST(SatelliteWidgets, SignalBarsStandWhereTheGeometrySays) {
    Filled f;
    ASSERT_EQ(f.views.Bars().bars.size(), 2u);
    SignalBarsWidget bars(f.views);
    bars.resize(SignalBarsWidget::LogicalWidth, SignalBarsWidget::LogicalHeight);
    const QImage image = bars.grab().toImage();
    const QColor background = image.pixelColor(SignalBarsWidget::LogicalWidth - 2, 2);
    const BarGeometry& first = f.views.Bars().bars[0].geometry;
    const int inside = SignalBarsWidget::TopMargin + BarStripHeight - 3;
    EXPECT_NE(image.pixelColor(first.left + first.width / 2, inside), background);
    // Above the bar and in an empty slot only the background shows.
    EXPECT_EQ(image.pixelColor(first.left + first.width / 2,
                               SignalBarsWidget::TopMargin + first.top - 16),
              background);
    const BarGeometry empty = BarFor(10, f.views.Bars().slotCount, 40);
    EXPECT_EQ(image.pixelColor(empty.left + empty.width / 2, inside), background);
}

TEST(SatelliteWidgets, GridCellsInTheirColoursAndRepaintOnChange) {
    Filled f;
    SatelliteGridWidget grid(f.views);
    grid.resize(14 * 50, 4 * SatelliteGridWidget::NominalRowHeight);
    // Title column of two columns, then 12 satellite columns of 50 pixels.
    EXPECT_TRUE(Near(Pixel(grid, 100 + 3, 3), QColor::fromRgba(SatColours::Used)));
    EXPECT_TRUE(Near(Pixel(grid, 150 + 3, 3), QColor::fromRgba(SatColours::Tracked)));
    EXPECT_TRUE(Near(Pixel(grid, 200 + 3, 3), Qt::black));

    f.views.ClearSatelliteViews();
    EXPECT_TRUE(Near(Pixel(grid, 100 + 3, 3), Qt::black));
}

TEST(SatelliteWidgets, SwitchLabelsSelectWhenClicked) {
    Filled f;
    ConstellationSwitchWidget switches(f.views);
    switches.resize(300, switches.sizeHint().height());
    const int gl = ConstellationSwitches::Gl;
    const QPoint at(300 * gl / ConstellationSwitches::LabelCount + 10, 5);
    ASSERT_EQ(switches.LabelAt(at), gl);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(switches.mapToGlobal(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&switches, &press);
    EXPECT_EQ(f.o.session.Model().identity.displaySet, CsGLONASS);
    EXPECT_TRUE(f.views.Switches().Get(ConstellationSwitches::Gl).highlighted);
    const QImage image = switches.grab().toImage();
    EXPECT_TRUE(Near(image.pixelColor(at), QColor::fromRgba(SatColours::Yellow)));
}
