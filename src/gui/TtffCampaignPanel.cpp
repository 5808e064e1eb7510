/*
 * Lets the user configure, run and inspect a TTFF campaign. The form picks the restart kind, run
 * count, settle time and an optional HDOP limit. The HDOP option is written straight into the
 * measurement's options. Start/Stop drives TtffCampaign. On each Changed signal, Refresh rewrites
 * the button states, status line and summary, and rebuilds the run table and histogram only when
 * the number of runs changed. Export saves the campaign's CSV text, and TtffHistogram bins the
 * successful TTFF times.
 */
#include "gui/TtffCampaignPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/Clock.h"
#include "control/TtffCampaign.h"
#include "control/TtffMeasurement.h"
#include "control/TtffRules.h"

namespace {

// An absent statistic is shown as "-". A present one is shown with two decimals.
QString Seconds(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 2) : QStringLiteral("-");
}

// Builds the status line from the campaign's state, run numbers and time-out. A state not handled
// in the switch gives an empty text.
QString CampaignStateText(const TtffCampaign& c) {
    switch (c.State()) {
        case TtffCampaignState::Idle:
            return QStringLiteral("Idle");
        case TtffCampaignState::RunDue:
            return QStringLiteral("Run %1 of %2: waiting for the receiver").arg(c.CurrentRun()).arg(c.Count());
        case TtffCampaignState::WaitingForFix:
            return QStringLiteral("Run %1 of %2: waiting for the fix (time-out %3 s)")
                .arg(c.CurrentRun())
                .arg(c.Count())
                .arg(c.RunTimeoutSeconds());
        case TtffCampaignState::Settling:
            return QStringLiteral("Run %1 of %2: settling").arg(c.CurrentRun()).arg(c.Count());
        case TtffCampaignState::Done:
            return c.WasStopped() ? QStringLiteral("Stopped") : QStringLiteral("Done");
    }
    return {};
}

}  // namespace

TtffHistogram::TtffHistogram(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(90);
}

// Takes the values by value, moves them in, and schedules a repaint with update().
void TtffHistogram::SetValues(std::vector<double> seconds, int failures) {
    seconds_ = std::move(seconds);
    failures_ = failures;
    update();
}

void TtffHistogram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int em = fontMetrics().height();
    // The plot is inset by half a text line at the top, left and right, and by a full line plus 2
    // pixels at the bottom to leave room for the axis labels.
    const QRect plot = rect().adjusted(em / 2, em / 2, -em / 2, -em - 2);
    p.setPen(palette().text().color());
    // With no successful runs, only a message is shown. It is the failure count if there is one,
    // otherwise "No runs yet".
    if (seconds_.empty()) {
        p.drawText(rect(), Qt::AlignCenter,
                   failures_ ? QStringLiteral("%1 failed, no fix yet").arg(failures_)
                             : QStringLiteral("No runs yet"));
        return;
    }
    const auto [lo, hi] = std::minmax_element(seconds_.begin(), seconds_.end());
    // Bins of whole seconds at least, at most 20 bins.
    const double span = std::max(1.0, std::ceil(*hi) - std::floor(*lo));
    const double width = std::max(1.0, std::ceil(span / 20.0));
    const double start = std::floor(*lo / width) * width;
    const int bins = int(std::floor((*hi - start) / width)) + 1;
    std::vector<int> counts(size_t(bins), 0);
    // The clamp keeps rounding at the edges inside the bins, so the maximum value always lands in
    // the last bin.
    for (double v : seconds_) counts[size_t(std::clamp(int((v - start) / width), 0, bins - 1))]++;
    const int most = *std::max_element(counts.begin(), counts.end());
    const double barWidth = double(plot.width()) / bins;
    for (int i = 0; i < bins; ++i) {
        // Integer scaling makes the fullest bin fill the plot height, and the other bins are
        // proportional to it.
        const int h = counts[size_t(i)] * plot.height() / std::max(1, most);
        const QRectF bar(plot.left() + i * barWidth + 1, plot.bottom() - h, barWidth - 2, h);
        p.fillRect(bar, QColor(70, 130, 180));
    }
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), em), Qt::AlignLeft,
               QStringLiteral("%1 s").arg(start, 0, 'f', 0));
    // The right label is the end of the last bin, not the largest value. In the example above it
    // reads 48 s.
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), em), Qt::AlignRight,
               QStringLiteral("%1 s").arg(start + bins * width, 0, 'f', 0));
    if (failures_)
        p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), em), Qt::AlignHCenter,
                   QStringLiteral("%1 failed").arg(failures_));
}

TtffCampaignPanel::TtffCampaignPanel(TtffCampaign& campaign, TtffMeasurement& measurement,
                                     QWidget* parent)
    : QWidget(parent), campaign_(campaign), measurement_(measurement) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    kind_ = new QComboBox(this);
    for (int kind : {int(TtffHot), int(TtffWarm), int(TtffCold), int(TtffFactory)})
        kind_->addItem(TtffKindText(kind), kind);
    // Index 2 is TtffCold, the third kind added above.
    kind_->setCurrentIndex(2);
    runs_ = new QSpinBox(this);
    runs_->setRange(1, TtffCampaign::MaxRuns);
    runs_->setValue(10);
    settle_ = new QSpinBox(this);
    settle_->setRange(0, TtffCampaign::MaxSettleSeconds);
    settle_->setValue(10);
    settle_->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Restart"), kind_);
    form->addRow(QStringLiteral("Runs"), runs_);
    form->addRow(QStringLiteral("Settle after fix"), settle_);
    auto* hdopRow = new QHBoxLayout;
    hdopOn_ = new QCheckBox(QStringLiteral("HDOP"), this);
    hdopLimit_ = new QLineEdit(QStringLiteral("3.0"), this);
    // The field is at most eight '0' characters wide.
    hdopLimit_->setMaximumWidth(hdopLimit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    hdopRow->addWidget(hdopOn_);
    hdopRow->addWidget(hdopLimit_);
    hdopRow->addStretch(1);
    form->addRow(QStringLiteral("Fix needs"), hdopRow);
    layout->addLayout(form);
    connect(hdopOn_, &QCheckBox::toggled, this, &TtffCampaignPanel::ApplyHdopOption);
    // Toggling the box and finishing an edit both re-read the limit, so either change reaches the
    // measurement at once.
    connect(hdopLimit_, &QLineEdit::editingFinished, this, &TtffCampaignPanel::ApplyHdopOption);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Start campaign"), this);
    export_ = new QPushButton(QStringLiteral("Export CSV..."), this);
    buttons->addWidget(start_);
    buttons->addWidget(export_);
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &TtffCampaignPanel::StartOrStop);
    connect(export_, &QPushButton::clicked, this, &TtffCampaignPanel::ExportCsv);

    state_ = new QLabel(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    layout->addWidget(state_);
    layout->addWidget(summary_);

    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Kind"), QStringLiteral("Ack (ms)"),
                                       QStringLiteral("TTFF (s)"), QStringLiteral("Used"),
                                       QStringLiteral("HDOP"), QStringLiteral("Result")});
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);
    histogram_ = new TtffHistogram(this);
    layout->addWidget(histogram_);

    connect(&campaign_, &TtffCampaign::Changed, this, &TtffCampaignPanel::Refresh);
    Refresh();
}

void TtffCampaignPanel::ApplyHdopOption() {
    bool ok = false;
    // If the text does not parse (for example "abc"), the limit is switched off even when the box
    // is checked, and the previous hdopLimit is kept. "2.5" with the box checked switches it on at
    // 2.5.
    const double limit = hdopLimit_->text().trimmed().toDouble(&ok);
    measurement_.options.hdopLimitOn = hdopOn_->isChecked() && ok;
    if (ok) measurement_.options.hdopLimit = limit;
}

void TtffCampaignPanel::StartOrStop() {
    if (campaign_.IsRunning()) {
        campaign_.Stop();
    } else {
        // The option is applied again before starting, so the current text counts even if
        // editingFinished was not emitted.
        ApplyHdopOption();
        // The kind comes from the item data stored with each combo entry, not from its index.
        campaign_.Start(kind_->currentData().toInt(), runs_->value(), settle_->value());
    }
    Refresh();
}

void TtffCampaignPanel::ExportCsv() {
    const QString name = QStringLiteral("TTFF_%1.csv")
                             .arg(Clock::Instance().LocalNow().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export TTFF runs"), name,
                                                      QStringLiteral("CSV file (*.csv);;Other type (*)"));
    if (path.isEmpty()) return;
    QFile file(path);
    // A failure to open, write or flush shows the path and QFile's error text. A cancelled dialog
    // returns early without touching any file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(campaign_.Csv().toUtf8()) < 0 || !file.flush()) {
        QMessageBox::critical(this, QStringLiteral("Export TTFF runs"),
                              QStringLiteral("Unable to write %1: %2").arg(path, file.errorString()));
    }
}

void TtffCampaignPanel::Refresh() {
    const bool running = campaign_.IsRunning();
    start_->setText(running ? QStringLiteral("Stop campaign") : QStringLiteral("Start campaign"));
    // The settings are locked while a campaign runs, and export stays disabled until at least one
    // run exists.
    kind_->setEnabled(!running);
    runs_->setEnabled(!running);
    settle_->setEnabled(!running);
    export_->setEnabled(!campaign_.Runs().empty());
    state_->setText(CampaignStateText(campaign_));
    const TtffSummary s = campaign_.Summary();
    // The summary stays empty until the campaign has counted a run.
    summary_->setText(s.count == 0 ? QString()
                                   : QStringLiteral("%1 runs, %2 failed.  min %3 s, median %4 s, "
                                                    "95%% %5 s, max %6 s")
                                         .arg(s.count)
                                         .arg(s.failures)
                                         .arg(Seconds(s.min), Seconds(s.median), Seconds(s.p95),
                                              Seconds(s.max)));
    const auto& runs = campaign_.Runs();
    // The table and histogram are rebuilt only when the number of runs changes. A change to an
    // existing run that leaves the count the same is not shown until the count changes again.
    if (runs.size() == shownRows_) return;
    shownRows_ = runs.size();
    // All rows are rewritten with new items, and the table takes ownership of each
    // QTableWidgetItem.
    table_->setRowCount(int(runs.size()));
    for (size_t i = 0; i < runs.size(); ++i) {
        const TtffRun& r = runs[i];
        const QStringList cells = {
            TtffKindText(r.kind),
            r.ackAfterMs ? QString::number(*r.ackAfterMs) : QString(),
            r.ttffMs ? QString::number(double(*r.ttffMs) / 1000.0, 'f', r.msPrecision ? 3 : 0) : QString(),
            r.satellitesUsed ? QString::number(*r.satellitesUsed) : QString(),
            r.hdop ? QString::number(*r.hdop, 'f', 1) : QString(),
            r.result,
        };
        for (int c = 0; c < cells.size(); ++c) table_->setItem(int(i), c, new QTableWidgetItem(cells[c]));
    }
    // Scrolls to the newest run.
    table_->scrollToBottom();
    // The histogram gets only the successful TTFF times, with the failure count taken from the
    // summary.
    histogram_->SetValues(SuccessfulTtffSeconds(runs), s.failures);
}
