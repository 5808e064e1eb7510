#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "app/SystemTimeSetter.h"
#include "views/NavigationModel.h"
#include "views/NavigationTexts.h"

class TwsNMEA;
struct ReceiverModel;

// What the navigation display needs from the session that owns it.
struct NavigationHost {
    std::function<bool()> isPaused;                     // the display is paused
    std::function<void(const QString&)> showInMonitor;  // a notice line in the NMEA monitor
    // Sets the system clock to a UTC instant. Empty: the clock is never set.
    std::function<ClockSetResult(const QDateTime& utc)> setSystemClock;
};

// The main window's navigation side: fix state, position, altitudes, speed and course, DOPs and
// satellites used, GNSS and local time, the speed and course gauges, the odometer and the
// rolling speed chart. It reads the parser records and the receiver model and keeps everything
// it shows in a NavigationModel; Changed is emitted after a step that altered it.
class NavigationDisplay : public QObject {
    Q_OBJECT
public:
    NavigationDisplay(const TwsNMEA& nmea, const ReceiverModel& receiver, NavigationHost host,
                      QObject* parent = nullptr);

    const NavigationModel& Model() const { return m_; }
    const DisplayUnit& Unit() const { return DisplayUnitAt(m_.unitIndex); }

    // Once a second (from the NMEA-state step) and when the unit changes.
    void RefreshNavigation();
    // For every RMC (type 2) and GGA (type 3) line: the dispatcher's time display hook.
    void OnTimeDisplay(int type);
    void ShowRmcTime();
    void ShowGgaTime();
    // The chart back to empty with its maximum at 0 (connect; double-click on the maximum).
    void ResetSpeedChart();
    // On connect: every value label emptied, the chart reset, the labels inactive.
    void ClearPanel();
    // The tick's DGPS duty: the label turns inactive when no GGA arrived for more than 2 s.
    void DgpsLabelDuty();

    // Options of the window (kept in the settings file by the window's owner).
    void SetUnit(int index);
    void SetDms(bool dms);
    void SetDopPanelVisible(bool visible);
    void SetSpeedPanelVisible(bool visible);

    // Double-click actions. Latitude: toggles the coordinate form (redrawn at once with a fix).
    void ToggleDms();
    // GPS-time or local-time label: with a fix, the system clock is set once from the next RMC.
    void RequestClockUpdate();
    // The latitude and longitude captions copy this text to the clipboard.
    QString PositionClipboard() const { return PositionClipboardText(m_.lastLon, m_.lastLat); }

    // What other parts read.
    double LastLat() const { return m_.lastLat; }
    double LastLon() const { return m_.lastLon; }
    double SpeedKmh() const { return m_.speedKmh; }
    QDateTime GpsTime() const { return m_.gpsTime; }

    static constexpr double MovingSpeedKmh = 1.5;
    static constexpr qint64 DgpsStaleMs = 2000;
    static constexpr qint64 ClockLeadMs = 700;  // the new time is set this much ahead

signals:
    void Changed();

private:
    struct PositionSource;
    bool Seen(int type) const;
    bool FixOrDr() const;
    bool DisplayPaused() const;
    void ShowCoordinates();
    void ShowPosition(const PositionSource& source);
    void ShowSpeedAndCourse();
    void ShowGauges();
    void FeedSpeedChart(double kmh);
    void SetInactive();
    void ShowNotice(const QString& text);
    void PerformClockUpdate(const QDateTime& utc);
    void Commit();

    template <typename T>
    void Set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        dirty_ = true;
    }

    const TwsNMEA& nmea_;
    const ReceiverModel& receiver_;
    NavigationHost host_;
    NavigationModel m_;
    bool dirty_ = false;
    double gaugeKnots_ = 0;  // the speed the gauges follow (RMC, else VTG)
    qint64 lastGgaTick_ = 0;
    bool clockRefusalShown_ = false;
};
