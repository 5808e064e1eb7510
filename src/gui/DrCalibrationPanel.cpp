/*
 * Builds the dead-reckoning calibration panel: a start button with a language choice, three step
 * markers beside a countdown label, sensor readouts, four status texts and a row of round
 * indicators. User actions go straight to the DrCalibration model: starting, choosing the
 * language, and writing parameters on a double-click of the countdown. Each Changed signal makes
 * Refresh repaint every widget from the model's DrPanel snapshot, whose markers, statusTexts and
 * indicators are indexed by the same positions as the widget arrays. The model's Beep and
 * ReadySound signals become system beeps here.
 */
#include "gui/DrCalibrationPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "dr/DrCalibration.h"
#include "dr/DrTexts.h"

namespace {

// Running shows yellow and Done green; every other marker state falls back to grey.
QString MarkerStyle(DrMarker marker) {
    switch (marker) {
        case DrMarker::Running:
            return QStringLiteral("background:#ffd000;color:black;");
        case DrMarker::Done:
            return QStringLiteral("background:#20b020;color:white;");
        default:
            return QStringLiteral("background:#a0a0a0;color:white;");
    }
}

// An empty optional means the state is not known and shows dark grey; true shows blue and false
// dark red. A 6-pixel radius on a 12-pixel label draws a circle.
QString IndicatorStyle(const std::optional<bool>& on) {
    if (!on) return QStringLiteral("background:#606060;border-radius:6px;");
    return *on ? QStringLiteral("background:#1040ff;border-radius:6px;")
               : QStringLiteral("background:#8b0000;border-radius:6px;");
}

}  // namespace

void DrCountLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, then the signal; the panel connects that signal to
    // WriteParameters.
    QLabel::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

DrCalibrationPanel::DrCalibrationPanel(DrCalibration& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btnStart_ = new QPushButton(QStringLiteral("Start calibration"), this);
    btnStart_->setObjectName(QStringLiteral("btn_STDR_CAL"));
    top->addWidget(btnStart_);
    eng_ = new QRadioButton(QStringLiteral("Eng"), this);
    gb5_ = new QRadioButton(QStringLiteral("GB5"), this);
    // The group makes the two buttons exclusive. Only gb5's toggled is connected, because it fires
    // both when GB5 is chosen and when Eng takes over, covering both choices.
    auto* language = new QButtonGroup(this);
    language->addButton(eng_);
    language->addButton(gb5_);
    top->addWidget(eng_);
    top->addWidget(gb5_);
    source_ = new QLabel(this);
    source_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    source_->setMinimumWidth(48);
    source_->setAlignment(Qt::AlignCenter);
    top->addWidget(source_);
    top->addStretch(1);
    layout->addLayout(top);

    auto* steps = new QHBoxLayout;
    // These three arrays run in parallel: index i gives marker i its caption, its tooltip and its
    // object name, so each needs as many entries as markers_.
    const char* captions[] = {"120", "30", "L3R3"};
    const char* hints[] = {kDrStep1Text, kDrStep2Text, kDrStep3Text};
    const char* names[] = {"lbl120", "lbl30", "lblL3R3"};
    for (size_t i = 0; i < markers_.size(); ++i) {
        markers_[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        markers_[i]->setObjectName(QLatin1String(names[i]));
        markers_[i]->setAlignment(Qt::AlignCenter);
        markers_[i]->setMinimumSize(48, 28);
        // Hovering shows the step's instructions.
        markers_[i]->setToolTip(QString::fromLatin1(hints[i]).replace(QLatin1String("\r\n"), "\n"));
        steps->addWidget(markers_[i]);
    }
    count_ = new DrCountLabel(this);
    count_->setObjectName(QStringLiteral("lblDR_CAL_COUNT"));
    count_->setAlignment(Qt::AlignCenter);
    count_->setMinimumWidth(150);
    count_->setStyleSheet(QStringLiteral("background:black;"));
    // Stretch factor 1 lets the countdown take whatever width the fixed-size markers leave in the
    // row.
    steps->addWidget(count_, 1);
    layout->addLayout(steps);

    auto* sensors = new QHBoxLayout;
    sensor_ = new QLabel(this);
    sensor_->setObjectName(QStringLiteral("lbl_ODO_Counter"));
    canSpeed_ = new QLabel(this);
    canSpeed_->setObjectName(QStringLiteral("lbl_Speed_ODO"));
    sensors->addWidget(sensor_, 1);
    sensors->addWidget(canSpeed_);
    layout->addLayout(sensors);

    auto* flags = new QGridLayout;
    // Grid row 0 holds a caption for each status and row 1 the status value beneath it; the
    // caption text doubles as the value's tooltip. statusHints and statusNames run parallel to
    // status_.
    const char* statusHints[] = {"DR", "Odo scale", "gyro gain", "gyro offset"};
    const char* statusNames[] = {"lbl_CAL_DR", "lbl_CAL_ODO", "lbl_CAL_GR_Gain",
                                 "lbl_CAL_GR_Offset"};
    for (size_t i = 0; i < status_.size(); ++i) {
        status_[i] = new QLabel(this);
        status_[i]->setObjectName(QLatin1String(statusNames[i]));
        status_[i]->setToolTip(QLatin1String(statusHints[i]));
        flags->addWidget(new QLabel(QLatin1String(statusHints[i]), this), 0, int(i));
        flags->addWidget(status_[i], 1, int(i));
    }
    auto* leds = new QHBoxLayout;
    // Iterating by reference to the pointer fills the array slots in place.
    for (QLabel*& led : indicators_) {
        led = new QLabel(this);
        led->setFixedSize(12, 12);
        leds->addWidget(led);
    }
    leds->addStretch(1);
    layout->addLayout(flags);
    layout->addLayout(leds);
    layout->addStretch(1);

    connect(btnStart_, &QPushButton::clicked, this, [this] { model_.StartCalibration(); });
    connect(gb5_, &QRadioButton::toggled, this, [this](bool on) { model_.SetLanguageGb5(on); });
    connect(count_, &DrCountLabel::DoubleClicked, this, [this] { model_.WriteParameters(); });
    connect(&model_, &DrCalibration::Changed, this, &DrCalibrationPanel::Refresh);
    connect(&model_, &DrCalibration::Beep, this, &DrCalibrationPanel::PlayBeeps);
    connect(&model_, &DrCalibration::ReadySound, this, [] { QApplication::beep(); });
    // The connections exist before this first Refresh, so the panel shows the model's current
    // state without waiting for a Changed signal.
    Refresh();
}

// With count 3 the beeps fall at 100, 400 and 700 ms; a count of zero or less schedules none. The
// panel is each timer's context, so beeps still pending when the panel is destroyed are not
// played.
void DrCalibrationPanel::PlayBeeps(int count) {
    // Short beeps 300 ms apart after 100 ms; the timers keep the window responsive.
    for (int i = 0; i < count; ++i)
        QTimer::singleShot(100 + 300 * i, this, [] { QApplication::beep(); });
}

void DrCalibrationPanel::Refresh() {
    const DrPanel& p = model_.Panel();
    btnStart_->setEnabled(p.startEnabled);
    (p.languageGb5 ? gb5_ : eng_)->setChecked(true);
    source_->setText(p.sourceButton);
    for (size_t i = 0; i < markers_.size(); ++i)
        markers_[i]->setStyleSheet(MarkerStyle(p.markers[i]));
    count_->setVisible(p.countVisible);
    count_->setText(p.countText);
    // The model chooses the countdown's point size, so the font is rebuilt, made bold and set
    // again on each refresh.
    QFont font = count_->font();
    font.setPointSize(p.countFontSize);
    font.setBold(true);
    count_->setFont(font);
    // The ready text is recognised by comparing it with kDrReady. Ready wins over highlighting:
    // ready is green, highlighted red, anything else white, always on black.
    const bool ready = p.countText == QLatin1String(kDrReady);
    count_->setStyleSheet(ready                ? QStringLiteral("background:black;color:#00ff00;")
                          : p.countHighlighted ? QStringLiteral("background:black;color:#ff4040;")
                                               : QStringLiteral("background:black;color:white;"));
    sensor_->setText(p.sensorText);
    // An empty style sheet returns the label to its default look when it is not highlighted.
    sensor_->setStyleSheet(p.sensorHighlighted ? QStringLiteral("color:#1040ff;font-weight:bold;")
                                               : QString());
    canSpeed_->setText(p.canSpeedText);
    canSpeed_->setStyleSheet(p.canSpeedHighlighted ? QStringLiteral("color:#ff4040;") : QString());
    // Positions follow the statusHints order used when the labels were built: DR, odometer scale,
    // gyro gain, gyro offset.
    for (size_t i = 0; i < status_.size(); ++i) status_[i]->setText(p.statusTexts[i]);
    for (size_t i = 0; i < indicators_.size(); ++i)
        indicators_[i]->setStyleSheet(IndicatorStyle(p.indicators[i]));
}
