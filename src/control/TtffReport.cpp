/*
 * Turns the rows of a TTFF campaign into two exports: CSV text and JSON values. Both the CSV
 * summary lines and the JSON summary come from SummariseRuns, which passes the successful TTFFs in
 * seconds and the failure count on to SummariseTtff. A run counts as a failure unless it is ok and
 * has a TTFF, so an ok run without a TTFF also counts as one. The helpers in the anonymous
 * namespace turn a missing value into an empty CSV field or a JSON null, and always format numbers
 * with '.' as the decimal separator.
 */
#include "control/TtffReport.h"

#include <QStringList>
#include <vector>

#include "control/TtffRules.h"

namespace {

// QString::number never uses the locale: '.' always.
QString Decimal(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// No TTFF gives an empty field. Whole-second runs are cut by integer division (12999 ms gives
// "12"), and ms-precision runs get three decimals (12345 ms gives "12.345").
QString TtffText(const TtffRun& run) {
    if (!run.ttffMs) return QString();
    if (!run.msPrecision) return QString::number(*run.ttffMs / 1000);
    return Decimal(double(*run.ttffMs) / 1000.0, 3);
}

QString Optional(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

QString Optional(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

QString OptionalSeconds(const std::optional<double>& value) {
    return value ? Decimal(*value, 3) : QString();
}

QJsonValue Json(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue Json(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue Json(const std::optional<int>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Each field is quoted as needed and joined with commas, and every line, the last included, ends
// in CR LF.
QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

}  // namespace

// A run adds a value only when it is ok and has a TTFF in ms. For example, 2500 ms gives 2.5.
std::vector<double> SuccessfulTtffSeconds(std::span<const TtffRun> runs) {
    std::vector<double> seconds;
    for (const TtffRun& run : runs)
        if (run.ok && run.ttffMs) seconds.push_back(double(*run.ttffMs) / 1000.0);
    return seconds;
}

TtffSummary SummariseRuns(std::span<const TtffRun> runs) {
    const std::vector<double> seconds = SuccessfulTtffSeconds(runs);
    // Failures are whatever is left over, so three runs with one success give one success and two
    // failures, and a count of 3.
    return SummariseTtff(seconds, int(runs.size() - seconds.size()));
}

// Returns a plain or empty text as it is. For example, a,b becomes "a,b" and a"b becomes "a""b".
QString CsvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        if (special.contains(c)) quote = true;
    if (!quote) return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString TtffCsv(std::span<const TtffRun> runs) {
    // The summary lines below have only two fields under this seven-column header.
    QString csv = CsvLine({"run", "kind", "ack_ms", "ttff_s", "satellites_used", "hdop", "result"});
    for (const TtffRun& run : runs) {
        csv += CsvLine({QString::number(run.index), TtffKindText(run.kind),
                        Optional(run.ackAfterMs), TtffText(run), Optional(run.satellitesUsed),
                        run.hdop ? Decimal(*run.hdop, 2) : QString(), run.result});
    }
    const TtffSummary s = SummariseRuns(runs);
    // count includes the failures, so it equals the number of run lines above.
    csv += CsvLine({"count", QString::number(s.count)});
    csv += CsvLine({"failures", QString::number(s.failures)});
    csv += CsvLine({"min_s", OptionalSeconds(s.min)});
    csv += CsvLine({"median_s", OptionalSeconds(s.median)});
    csv += CsvLine({"p95_nearest_rank_s", OptionalSeconds(s.p95)});
    csv += CsvLine({"max_s", OptionalSeconds(s.max)});
    return csv;
}

// ttff_s is always a fractional number of seconds, whatever the precision. ttff_ms_precision tells
// whether it came from ms or from whole ticked seconds, and it is null together with ttff_s.
QJsonArray TtffRunsJson(std::span<const TtffRun> runs) {
    QJsonArray array;
    for (const TtffRun& run : runs) {
        QJsonObject o;
        o.insert("run", run.index);
        o.insert("kind", TtffKindText(run.kind));
        o.insert("ack_ms", Json(run.ackAfterMs));
        o.insert("ttff_s", run.ttffMs ? QJsonValue(double(*run.ttffMs) / 1000.0)
                                      : QJsonValue(QJsonValue::Null));
        o.insert("ttff_ms_precision",
                 run.ttffMs ? QJsonValue(run.msPrecision) : QJsonValue(QJsonValue::Null));
        o.insert("satellites_used", Json(run.satellitesUsed));
        o.insert("hdop", Json(run.hdop));
        o.insert("ok", run.ok);
        o.insert("result", run.result);
        array.append(o);
    }
    return array;
}

// p95_s is the same nearest-rank value as the CSV's p95_nearest_rank_s. percentile_method names
// the rank rule for readers of the JSON.
QJsonObject TtffSummaryJson(const TtffSummary& summary) {
    QJsonObject o;
    o.insert("count", summary.count);
    o.insert("failures", summary.failures);
    o.insert("min_s", Json(summary.min));
    o.insert("median_s", Json(summary.median));
    o.insert("p95_s", Json(summary.p95));
    o.insert("percentile_method", QStringLiteral("nearest-rank"));
    o.insert("max_s", Json(summary.max));
    return o;
}
