#pragma once
// The navigation side of the main window: the value panel, the speed and course gauges, the
// odometer and the rolling speed chart. Each paints what NavigationDisplay's model holds and
// repaints only when the part it shows changed.
#include <QWidget>

#include "views/NavigationModel.h"

class NavigationDisplay;
class QLabel;

// Fix state, position, altitudes, speed, course, satellites used, DOPs, GNSS and local time.
// Double-clicks: the latitude value toggles degrees / degrees-minutes-seconds; the latitude and
// longitude captions copy the position to the clipboard; the time values ask for a one-shot
// system clock update.
class NavigationPanel : public QWidget {
    Q_OBJECT
public:
    NavigationPanel(NavigationDisplay& display, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refresh();
    QLabel* AddRow(const QString& caption, QLabel** captionLabel = nullptr);

    NavigationDisplay& display_;
    quint64 shownGeneration_ = ~0ull;
    QLabel* fix_ = nullptr;
    QLabel* dgps_ = nullptr;
    QLabel* latCaption_ = nullptr;
    QLabel* lonCaption_ = nullptr;
    QLabel* lat_ = nullptr;
    QLabel* lon_ = nullptr;
    QLabel* altEllipsoid_ = nullptr;
    QLabel* altMsl_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* course_ = nullptr;
    QLabel* fixSpeed_ = nullptr;
    QLabel* sats_ = nullptr;
    QLabel* pdop_ = nullptr;
    QLabel* hdop_ = nullptr;
    QLabel* vdop_ = nullptr;
    QLabel* gpsTime_ = nullptr;
    QLabel* localTime_ = nullptr;
    QWidget* dopRows_[3] = {};
};

// The speedometer: the dial is marked in the display unit, the needle follows the model.
class SpeedGauge : public QWidget {
    Q_OBJECT
public:
    SpeedGauge(const NavigationDisplay& display, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {190, 190}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    const NavigationDisplay& display_;
    SpeedGaugeState shown_;
    int shownUnit_ = -1;
};

// The compass rose with the course over ground.
class CourseGauge : public QWidget {
    Q_OBJECT
public:
    CourseGauge(const NavigationDisplay& display, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {190, 190}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    const NavigationDisplay& display_;
    CourseGaugeState shown_;
};

// A mechanical-style counter of the speed in tenths of the display unit.
class Odometer : public QWidget {
    Q_OBJECT
public:
    Odometer(const NavigationDisplay& display, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();
    const NavigationDisplay& display_;
    int shownTenths_ = -1;
};

// The last 30 speeds in km/h with the maximum above it; double-clicking the maximum resets it.
class SpeedChart : public QWidget {
    Q_OBJECT
public:
    SpeedChart(NavigationDisplay& display, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 170}; }
    QSize minimumSizeHint() const override { return {200, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Refresh();
    QRect TitleRect() const;
    NavigationDisplay& display_;
    SpeedChartState shown_;
    QString shownTitle_;
};
