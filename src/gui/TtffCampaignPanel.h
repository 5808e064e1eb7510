#pragma once
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TtffCampaign;
class TtffMeasurement;

// The TTFF values of a campaign as a histogram: one bar per bin of seconds, failures apart.
class TtffHistogram : public QWidget {
    Q_OBJECT
public:
    explicit TtffHistogram(QWidget* parent = nullptr);
    void SetValues(std::vector<double> seconds, int failures);
    QSize sizeHint() const override { return {260, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> seconds_;
    int failures_ = 0;
};

// The campaign page: kind, number of runs, settle time and the HDOP criterion; a table of every
// run, the summary and the histogram; CSV export.
class TtffCampaignPanel : public QWidget {
    Q_OBJECT
public:
    TtffCampaignPanel(TtffCampaign& campaign, TtffMeasurement& measurement,
                      QWidget* parent = nullptr);
    void Refresh();

private:
    void StartOrStop();
    void ExportCsv();
    void ApplyHdopOption();

    TtffCampaign& campaign_;
    TtffMeasurement& measurement_;
    QComboBox* kind_ = nullptr;
    QSpinBox* runs_ = nullptr;
    QSpinBox* settle_ = nullptr;
    QCheckBox* hdopOn_ = nullptr;
    QLineEdit* hdopLimit_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    TtffHistogram* histogram_ = nullptr;
    size_t shownRows_ = ~size_t(0);
};
