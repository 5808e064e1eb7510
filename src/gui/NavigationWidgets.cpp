/*
 * Turns a shared NavigationDisplay into a text panel, speed and course dials, an odometer and a
 * speed chart. Each widget connects to the display's Changed signal in its constructor and calls
 * Refresh once straight away. Refresh compares its slice of the model with a cached copy and
 * relabels or repaints only when that slice differs, so painting reads mostly from the cache.
 * Double-clicks are passed back to the display as requests: switching the coordinate format,
 * copying the position, setting the clock or resetting the chart. Dials are drawn inside a centred
 * square, with angles measured clockwise from the top.
 */
#include "gui/NavigationWidgets.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "views/NavigationDisplay.h"

namespace {
const QColor kPanelBackground(0, 0, 0);
const QColor kCaptionColour(200, 200, 200);
const QColor kDialFace(24, 24, 32);
const QColor kDialMarks(230, 230, 230);
const QColor kNeedle(255, 64, 64);

// The value goes to QColor::fromRgba, so its top byte is used as alpha, not ignored.
QColor Colour(NavRgb rgb) {
    return QColor::fromRgba(rgb);
}

// Setting only on change keeps a refresh with identical text from making the label update again.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Returns early when both roles already match, so an unchanged refresh never replaces the palette.
void SetColours(QWidget* w, const QColor& text, const QColor& background) {
    QPalette p = w->palette();
    if (p.color(QPalette::WindowText) == text && p.color(QPalette::Window) == background) return;
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, background);
    w->setPalette(p);
}

// A font sized in pixels reports a point size of -1, so its size is kept and only the weight
// changes.
QFont ScaledFont(const QFont& base, double factor, bool bold) {
    QFont f = base;
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

// A point on a dial of the given radius, the angle in degrees clockwise from the top.
QPointF OnDial(const QPointF& centre, double radius, double degrees) {
    // Screen y grows downward, hence the minus cosine: 0 degrees gives the point straight above
    // the centre, and 90 gives (centre.x + radius, centre.y).
    const double a = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)};
}

// The largest centred square of a widget, a little inset.
QRectF DialSquare(const QWidget* w) {
    // For a 200 by 120 widget the side is 116, giving the square at (42, 2), so the ring's pen
    // stays inside the widget.
    const double side = std::min(w->width(), w->height()) - 4.0;
    return QRectF((w->width() - side) / 2.0, (w->height() - side) / 2.0, side, side);
}

void DrawNeedle(QPainter& p, const QPointF& centre, double length, double degrees,
                const QColor& colour) {
    // A thin triangle whose base half-width is 6% of the length, perpendicular to the needle,
    // capped by a hub disc of 7%; the painter is left with that brush and no pen.
    const QPointF tip = OnDial(centre, length, degrees);
    const QPointF left = OnDial(centre, length * 0.06, degrees - 90);
    const QPointF right = OnDial(centre, length * 0.06, degrees + 90);
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(left);
    path.lineTo(right);
    path.closeSubpath();
    p.fillPath(path, colour);
    p.setBrush(kDialMarks);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, length * 0.07, length * 0.07);
}
}  // namespace

// ---------------------------------------------------------------- NavigationPanel

NavigationPanel::NavigationPanel(NavigationDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    // Without auto-fill the black Window colour set just below would not be painted behind the
    // labels.
    setAutoFillBackground(true);
    SetColours(this, kCaptionColour, kPanelBackground);
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    // Only the value column takes spare width; captions keep their natural size.
    grid->setColumnStretch(1, 1);

    fix_ = AddRow(QStringLiteral("Fix :"));
    dgps_ = AddRow(QStringLiteral("DGPS :"));
    lat_ = AddRow(QStringLiteral("Latitude :"), &latCaption_);
    lon_ = AddRow(QStringLiteral("Longitude :"), &lonCaption_);
    altMsl_ = AddRow(QStringLiteral("Altitude (MSL) :"));
    altEllipsoid_ = AddRow(QStringLiteral("Altitude (ellipsoid) :"));
    speed_ = AddRow(QStringLiteral("Speed :"));
    course_ = AddRow(QStringLiteral("Course :"));
    fixSpeed_ = AddRow(QStringLiteral("Fix speed :"));
    sats_ = AddRow(QStringLiteral("Sats used :"));
    // The DOP captions are kept in dopRows_ so Refresh can hide them together with their values.
    QLabel* dopCaptions[3] = {};
    pdop_ = AddRow(QStringLiteral("PDOP :"), &dopCaptions[0]);
    hdop_ = AddRow(QStringLiteral("HDOP :"), &dopCaptions[1]);
    vdop_ = AddRow(QStringLiteral("VDOP :"), &dopCaptions[2]);
    for (int i = 0; i < 3; ++i) dopRows_[i] = dopCaptions[i];
    gpsTime_ = AddRow(QStringLiteral("GPS Time :"));
    localTime_ = AddRow(QStringLiteral("Local Time :"));
    // Only these two values fill their background, so the highlight colours Refresh gives them are
    // the only backgrounds that show.
    fixSpeed_->setAutoFillBackground(true);
    localTime_->setAutoFillBackground(true);
    // Routes double-clicks on these labels to eventFilter; the longitude value is not watched.
    for (QLabel* l : {latCaption_, lonCaption_, lat_, gpsTime_, localTime_})
        l->installEventFilter(this);
    latCaption_->setToolTip(QStringLiteral("Double-click to copy the position"));
    lonCaption_->setToolTip(latCaption_->toolTip());
    lat_->setToolTip(QStringLiteral("Double-click to switch between degrees and deg/min/sec"));
    gpsTime_->setToolTip(QStringLiteral("Double-click to set the system clock from GNSS time"));
    localTime_->setToolTip(gpsTime_->toolTip());

    // Connected before the first Refresh so no Changed signal is missed.
    connect(&display_, &NavigationDisplay::Changed, this, &NavigationPanel::Refresh);
    Refresh();
}

// Relies on the constructor having already installed the grid as this widget's layout.
QLabel* NavigationPanel::AddRow(const QString& caption, QLabel** captionLabel) {
    auto* grid = static_cast<QGridLayout*>(layout());
    const int row = grid->rowCount();
    auto* c = new QLabel(caption, this);
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* v = new QLabel(this);
    v->setFont(ScaledFont(font(), 1.15, true));
    // Sized to a worst-case deg/min/sec longitude, so the column does not jump when the format is
    // toggled.
    v->setMinimumWidth(v->fontMetrics().horizontalAdvance(QStringLiteral("W 179°59'59.99999\"")));
    grid->addWidget(c, row, 0);
    grid->addWidget(v, row, 1);
    if (captionLabel) *captionLabel = c;
    return v;
}

bool NavigationPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only double-clicks are handled, and returning true consumes them; every other event goes to
    // the base class.
    if (event->type() != QEvent::MouseButtonDblClick) return QWidget::eventFilter(watched, event);
    if (watched == lat_) {
        display_.ToggleDms();
    } else if (watched == latCaption_ || watched == lonCaption_) {
        QGuiApplication::clipboard()->setText(display_.PositionClipboard());
    } else if (watched == gpsTime_ || watched == localTime_) {
        display_.RequestClockUpdate();
    } else {
        return QWidget::eventFilter(watched, event);
    }
    return true;
}

void NavigationPanel::Refresh() {
    const NavigationModel& m = display_.Model();
    // An equal generation means nothing in the model changed since the last refresh, so the whole
    // panel update is skipped.
    if (m.generation == shownGeneration_) return;
    shownGeneration_ = m.generation;
    // A single text colour dims or brightens every value together; dgps, fix speed and local time
    // get their own colours below.
    const QColor text = Colour(m.labelsActive ? NavColours::Active : NavColours::Inactive);
    for (QLabel* l : {fix_, lat_, lon_, altMsl_, altEllipsoid_, speed_, course_, sats_, pdop_,
                      hdop_, vdop_, gpsTime_})
        SetColours(l, text, kPanelBackground);
    SetText(fix_, m.fix);
    // Only the value label is hidden; the DGPS caption stays visible.
    dgps_->setVisible(m.dgpsVisible);
    SetText(dgps_, m.dgps);
    SetColours(dgps_, Colour(m.dgpsActive ? NavColours::Active : NavColours::Inactive),
               kPanelBackground);
    SetText(lat_, m.latitude.text);
    SetText(lon_, m.longitude.text);
    SetText(altMsl_, m.altitudeMsl.text);
    SetText(altEllipsoid_, m.altitudeEllipsoid.text);
    SetText(speed_, m.speed.text);
    SetText(course_, m.course.text);
    SetText(fixSpeed_, m.fixSpeed.text);
    // The fix speed keeps the common text colour but gets a highlighted background when the model
    // flags it.
    SetColours(fixSpeed_, text,
               m.fixSpeedHighlighted ? Colour(NavColours::MovingSpeed) : kPanelBackground);
    SetText(sats_, m.satsUsed.text);
    SetText(pdop_, m.pdop.text);
    SetText(hdop_, m.hdop.text);
    SetText(vdop_, m.vdop.text);
    for (QLabel* l : {pdop_, hdop_, vdop_}) l->setVisible(m.dopPanelVisible);
    // Hides the DOP captions along with the values hidden on the line above.
    for (QWidget* w : dopRows_) w->setVisible(m.dopPanelVisible);
    SetText(gpsTime_, m.gpsTimeText);
    SetText(localTime_, m.localTimeText);
    // The local time background marks that the system clock was set from GNSS time.
    SetColours(localTime_, text,
               m.clockUpdated ? Colour(NavColours::ClockUpdated) : kPanelBackground);
}

// ---------------------------------------------------------------- SpeedGauge

SpeedGauge::SpeedGauge(const NavigationDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    connect(&display_, &NavigationDisplay::Changed, this, &SpeedGauge::Refresh);
    Refresh();
}

void SpeedGauge::Refresh() {
    const NavigationModel& m = display_.Model();
    // The unit index is compared too, because the dial labels and caption come from the unit even
    // when the gauge state is equal.
    if (m.speedGauge == shown_ && m.unitIndex == shownUnit_) return;
    shown_ = m.speedGauge;
    shownUnit_ = m.unitIndex;
    update();
}

void SpeedGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square = DialSquare(this);
    const QPointF centre = square.center();
    const double r = square.width() / 2.0;
    const DisplayUnit& unit = display_.Unit();
    // An over-range speed turns the ring, the unit caption and the needle the over-range colour.
    const QColor ring = shown_.overRange ? Colour(NavColours::OverRange) : kDialMarks;
    p.setPen(QPen(ring, std::max(2.0, r * 0.04)));
    p.setBrush(shown_.visible ? kDialFace : palette().color(QPalette::Window));
    p.drawEllipse(centre, r - 2, r - 2);
    // Leaves an empty ring filled with the window colour.
    if (!shown_.visible) return;  // a speed beyond any dial, or no fix

    // Three quarter turns from 226 degrees, a quarter turn per full scale of the unit.
    p.setFont(ScaledFont(font(), 0.9, false));
    // Thirteen ticks 22.5 degrees apart span 270 degrees; every fourth is major and labelled
    // step/4 times the unit's full scale, e.g. a full scale of 50 gives 0, 50, 100 and 150.
    for (int step = 0; step <= 12; ++step) {
        const double angle = SpeedNeedleZero + step * 22.5;
        const bool major = step % 4 == 0;
        p.setPen(QPen(kDialMarks, major ? 2.0 : 1.0));
        p.drawLine(OnDial(centre, r * 0.88, angle),
                   OnDial(centre, r * (major ? 0.74 : 0.80), angle));
        if (!major) continue;
        const QString label = QString::number(step / 4 * unit.gaugeFullScale);
        const QPointF at = OnDial(centre, r * 0.58, angle);
        const QRectF box(at.x() - r * 0.3, at.y() - r * 0.1, r * 0.6, r * 0.2);
        p.drawText(box, Qt::AlignCenter, label);
    }
    p.setPen(ring);
    p.setFont(ScaledFont(font(), 1.0, true));
    p.drawText(QRectF(centre.x() - r, centre.y() + r * 0.25, 2 * r, r * 0.3), Qt::AlignCenter,
               QString::fromLatin1(unit.speedLabel));
    // The needle angle arrives ready-made in the cached gauge state; no scaling is done here.
    DrawNeedle(p, centre, r * 0.8, shown_.needle,
               shown_.overRange ? Colour(NavColours::OverRange) : kNeedle);
}

// ---------------------------------------------------------------- CourseGauge

CourseGauge::CourseGauge(const NavigationDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    connect(&display_, &NavigationDisplay::Changed, this, &CourseGauge::Refresh);
    Refresh();
}

void CourseGauge::Refresh() {
    // Repaints only when the cached course gauge state differs from the model's.
    if (display_.Model().courseGauge == shown_) return;
    shown_ = display_.Model().courseGauge;
    update();
}

void CourseGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square = DialSquare(this);
    const QPointF centre = square.center();
    const double r = square.width() / 2.0;
    p.setPen(QPen(kDialMarks, std::max(2.0, r * 0.04)));
    p.setBrush(shown_.visible ? kDialFace : palette().color(QPalette::Window));
    p.drawEllipse(centre, r - 2, r - 2);
    if (!shown_.visible) return;

    p.setFont(ScaledFont(font(), 1.0, true));
    static const char* const kPoints[] = {"N", "E", "S", "W"};
    // Twenty-four ticks every 15 degrees: cardinals run deepest (to 0.76 r), 45-degree marks to
    // 0.80 r and the rest to 0.84 r; deg / 90 picks N, E, S or W.
    for (int deg = 0; deg < 360; deg += 15) {
        const bool cardinal = deg % 90 == 0;
        p.setPen(QPen(kDialMarks, cardinal ? 2.0 : 1.0));
        p.drawLine(OnDial(centre, r * 0.88, deg), OnDial(centre,
                                                         r * (cardinal        ? 0.76
                                                              : deg % 45 == 0 ? 0.80
                                                                              : 0.84),
                                                         deg));
        if (!cardinal) continue;
        const QPointF at = OnDial(centre, r * 0.62, deg);
        p.drawText(QRectF(at.x() - r * 0.15, at.y() - r * 0.12, r * 0.3, r * 0.24), Qt::AlignCenter,
                   QString::fromLatin1(kPoints[deg / 90]));
    }
    p.drawText(QRectF(centre.x() - r, centre.y() + r * 0.25, 2 * r, r * 0.3), Qt::AlignCenter,
               QStringLiteral("%1°").arg(shown_.heading));
    DrawNeedle(p, centre, r * 0.8, shown_.heading, kNeedle);
}

// ---------------------------------------------------------------- Odometer

namespace {
constexpr int kOdometerDigits = 6;  // five whole digits and tenths
}

Odometer::Odometer(const NavigationDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Falls back to 14 points when the widget font is sized in pixels.
    f.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 1.4 : 14);
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&display_, &NavigationDisplay::Changed, this, &Odometer::Refresh);
    Refresh();
}

QSize Odometer::sizeHint() const {
    const QFontMetrics fm(font());
    // Each digit cell gets the width of a '0' plus 10 pixels, and the whole row 8 more for the
    // margins.
    return {kOdometerDigits * (fm.horizontalAdvance('0') + 10) + 8, fm.height() + 12};
}

void Odometer::Refresh() {
    if (display_.Model().odometerTenths == shownTenths_) return;
    shownTenths_ = display_.Model().odometerTenths;
    update();
}

void Odometer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double cell = (width() - 4.0) / kOdometerDigits;
    // Negative totals are drawn as zero.
    int value = std::max(0, shownTenths_);
    // Digits are peeled off from the right, one per cell: 12345 tenths shows 0 1 2 3 4 and then 5
    // in the light tenths cell; only the lowest six digits appear.
    for (int i = kOdometerDigits - 1; i >= 0; --i, value /= 10) {
        const QRectF box(2 + i * cell, 2, cell - 2, height() - 4.0);
        const bool tenths = i == kOdometerDigits - 1;
        p.fillRect(box, tenths ? QColor(230, 230, 230) : QColor(20, 20, 20));
        p.setPen(tenths ? QColor(0, 0, 0) : QColor(240, 240, 240));
        p.drawText(box, Qt::AlignCenter, QString::number(value % 10));
    }
}

// ---------------------------------------------------------------- SpeedChart

SpeedChart::SpeedChart(NavigationDisplay& display, QWidget* parent)
    : QWidget(parent), display_(display) {
    setToolTip(QStringLiteral("Double-click the maximum speed to reset the chart"));
    connect(&display_, &NavigationDisplay::Changed, this, &SpeedChart::Refresh);
    Refresh();
}

void SpeedChart::Refresh() {
    const NavigationModel& m = display_.Model();
    // The maximum speed title is compared as well, since it can change while the plotted points
    // stay the same.
    if (m.chart == shown_ && m.maxSpeedText == shownTitle_) return;
    shown_ = m.chart;
    shownTitle_ = m.maxSpeedText;
    update();
}

QRect SpeedChart::TitleRect() const {
    // The title strip is one text line plus 4 pixels, shared by painting and double-click
    // hit-testing.
    return {0, 0, width(), fontMetrics().height() + 4};
}

void SpeedChart::mouseDoubleClickEvent(QMouseEvent* event) {
    // Double-clicks outside the title strip are ignored.
    if (TitleRect().contains(event->position().toPoint())) display_.ResetSpeedChart();
}

void SpeedChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kPanelBackground);
    const QFontMetrics fm = fontMetrics();
    p.setPen(Colour(NavColours::Active));
    p.drawText(TitleRect(), Qt::AlignCenter, shownTitle_);

    // At least 1, so the scaling divisions below never divide by zero.
    const double bound = std::max(1.0, shown_.upperBound);
    // The left margin fits the bound's integer digits plus two extra digit widths for the axis
    // labels.
    const int left = fm.horizontalAdvance(QString::number(int(bound)) + QStringLiteral("00"));
    const QRectF plot(left, TitleRect().bottom() + 4, width() - left - 8.0,
                      height() - TitleRect().bottom() - 8.0 - fm.height());
    // Nothing is plotted when the widget is too small for a readable plot.
    if (plot.width() < 10 || plot.height() < 10) return;

    // Grid: five levels up to the bound, a line every five points across.
    p.setPen(QPen(QColor(70, 70, 70), 1));
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - plot.height() * i / 4.0;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const int last = SpeedChartState::Points - 1;
    for (int x = 0; x <= last; x += 5) {
        // Points are spread evenly from the plot's left to right edge, so the x labels are point
        // indices, not times.
        const double px = plot.left() + plot.width() * x / last;
        p.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
    }
    p.setPen(kCaptionColour);
    // Labels only the bottom, middle and top grid lines: 0, half the bound and the bound.
    for (int i = 0; i <= 4; i += 2) {
        const double y = plot.bottom() - plot.height() * i / 4.0;
        p.drawText(QRectF(0, y - fm.height() / 2.0, left - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(bound * i / 4.0, 'f', 0));
    }
    for (int x = 0; x <= last; x += 5)
        p.drawText(
            QRectF(plot.left() + plot.width() * x / last - 20, plot.bottom() + 2, 40, fm.height()),
            Qt::AlignHCenter | Qt::AlignTop, QString::number(x));

    QPolygonF line;
    for (int x = 0; x <= last; ++x) {
        // Clamping into 0..bound keeps the polyline inside the plot rectangle.
        const double v = std::clamp(shown_.kmh[size_t(x)], 0.0, bound);
        line << QPointF(plot.left() + plot.width() * x / last,
                        plot.bottom() - plot.height() * v / bound);
    }
    p.setPen(QPen(QColor(80, 200, 255), 2));
    p.drawPolyline(line);
}
