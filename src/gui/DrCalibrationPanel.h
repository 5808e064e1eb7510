#pragma once
#include <QLabel>
#include <QWidget>
#include <array>

class DrCalibration;
class QPushButton;
class QRadioButton;

// The countdown label: a double-click writes the calibration parameters.
class DrCountLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The DR calibration panel of the main window's DR area: paints the calibration model and
// hands the clicks to it.
class DrCalibrationPanel : public QWidget {
    Q_OBJECT
public:
    DrCalibrationPanel(DrCalibration& model, QWidget* parent = nullptr);
    void Refresh();

private:
    void PlayBeeps(int count);

    DrCalibration& model_;
    QPushButton* btnStart_ = nullptr;  // btn_STDR_CAL
    QRadioButton* eng_ = nullptr;      // rgEng_GB5
    QRadioButton* gb5_ = nullptr;
    QLabel* source_ = nullptr;
    std::array<QLabel*, 3> markers_{};  // lbl120, lbl30, lblL3R3
    DrCountLabel* count_ = nullptr;     // lblDR_CAL_COUNT
    QLabel* sensor_ = nullptr;          // lbl_ODO_Counter
    QLabel* canSpeed_ = nullptr;        // lbl_Speed_ODO
    std::array<QLabel*, 4>
        status_{};  // lbl_CAL_DR, lbl_CAL_ODO, lbl_CAL_GR_Gain, lbl_CAL_GR_Offset
    std::array<QLabel*, 6> indicators_{};
};
