/*
 * Reads the ST dead-reckoning sentences: a line is classed by the marker text it contains, then
 * single fields are taken with the shared NMEA field splitter, counted from the sentence's '$'. A
 * field that does not parse comes back as nullopt, never as a default number.
 */
#include "dr/DrSentences.h"

#include <cmath>
#include <utility>

#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"

namespace {

// Anything before the first '$' is dropped so field numbers count from the sentence name; a '$' at
// index 0, or none at all, leaves the line as given.
QByteArrayView FieldOf(int n, QByteArrayView line) {
    const qsizetype dollar = line.indexOf('$');
    if (dollar > 0) line = line.sliced(dollar);
    return Trimmed(NmeaField(n, line, StarCommaDelims));
}

}  // namespace

DrSentenceKind DrSentenceKindOf(QByteArrayView line) {
    static constexpr std::pair<const char*, DrSentenceKind> kMarkers[] = {
        {"DRCAL,", DrSentenceKind::Status},
        {"SENMSG,3,", DrSentenceKind::Odometer},
        {"SENMSG,1,", DrSentenceKind::UartSpeed},
        {"SENMSG,14,", DrSentenceKind::CanSpeed},
    };
    // The first match wins; the markers end in a comma, so "SENMSG,1," does not match inside
    // "SENMSG,14,".
    for (const auto& [marker, kind] : kMarkers)
        if (HasBytes(line, QByteArrayView(marker))) return kind;
    return DrSentenceKind::None;
}

DrStatusFields ParseDrStatus(QByteArrayView line) {
    // Counted from the sentence name, wherever the line holding it starts.
    const qsizetype at = line.indexOf("DRCAL,");
    // Walks back from "DRCAL," to the preceding '$' or ',' and then takes in the '$', so the
    // sentence starts at its name; without "DRCAL," the whole line is used.
    qsizetype start = at;
    while (start > 0 && line[start - 1] != '$' && line[start - 1] != ',') --start;
    if (start > 0 && line[start - 1] == '$') --start;
    const QByteArrayView sentence = at < 0 ? line : line.sliced(start);
    DrStatusFields f;
    for (int i = 0; i < 4; ++i)
        f.texts[size_t(i)] = QString::fromLatin1(FieldOf(i + 2, sentence).toByteArray());
    // Field 6 has no indicator.
    static constexpr int kIndicatorFields[] = {2, 3, 4, 5, 7, 8};
    for (size_t i = 0; i < std::size(kIndicatorFields); ++i)
        f.on[i] = FieldOf(kIndicatorFields[i], sentence) == QByteArrayView("1");
    return f;
}

std::optional<int> DrOdometerCount(QByteArrayView line) {
    int32_t value = 0;
    // A field 4 that is not a whole number gives nullopt.
    if (!StrToIntStrict(FieldOf(4, line), value)) return std::nullopt;
    return int(value);
}

std::optional<double> DrCanSpeedKmh(QByteArrayView line) {
    double value = 0;
    // NaN or infinite values are rejected as well as unparsable text.
    if (!StrToFloatDot(FieldOf(4, line), value) || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool DrSentenceChecksumOk(QByteArrayView line) {
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n')) line.chop(1);
    const qsizetype dollar = line.indexOf('$');
    return dollar >= 0 && IsValidSentence(line.sliced(dollar));
}
