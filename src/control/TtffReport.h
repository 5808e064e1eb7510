#pragma once
// The rows of a TTFF campaign and their exports: CSV text and JSON.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <span>
#include <vector>

#include "control/TtffStatistics.h"

// One run of a campaign.
struct TtffRun {
    int index = 0;  // from 1
    int kind = 0;   // 1 hot, 2 warm, 4 cold, 8 factory
    std::optional<qint64> ackAfterMs;
    std::optional<qint64> ttffMs;  // none for a failed run
    bool msPrecision = false;      // false: whole seconds counted by the tick
    std::optional<int> satellitesUsed;
    std::optional<double> hdop;
    bool ok = false;
    QString result;  // "ok" or why the run failed
};

// The TTFF values in seconds of the successful runs.
std::vector<double> SuccessfulTtffSeconds(std::span<const TtffRun> runs);
TtffSummary SummariseRuns(std::span<const TtffRun> runs);

// One CSV field, quoted when it holds a comma, a quote, CR or LF (quotes doubled).
QString CsvField(const QString& text);
// Header line, one line per run, then the summary as name,value lines; CR LF line ends and
// '.' as the decimal separator whatever the locale.
QString TtffCsv(std::span<const TtffRun> runs);

// "ttff_runs": one object per run; "ttff_summary": the statistics. Unknown values are null.
QJsonArray TtffRunsJson(std::span<const TtffRun> runs);
QJsonObject TtffSummaryJson(const TtffSummary& summary);
