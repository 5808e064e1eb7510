/*
 * Reads a SiRF receiver's SGEE status reply into what the window shows. SgeeStatusReply picks the
 * reply form by family. SiRF5 answers "$PSRF156,52" with the two values in fields 4 and 5, or
 * "$PSRF156,50" when it has no support. Other receivers answer "$PSRF156,22" with fields 3 and 4,
 * or the "1a,1" rejection when they have no GPS time. SgeeValidityOf turns the two hex values into
 * a span and offers "Update" when fewer than six days remain.
 */
#include "assist/SgeeStatus.h"

#include <QByteArray>
#include <QList>

namespace {

// A hexadecimal number with an optional "0X" prefix; nothing else may follow.
std::optional<qint64> HexValue(QByteArrayView text) {
    QByteArray t = text.toByteArray().trimmed();
    if (t.startsWith("0X") || t.startsWith("0x")) t = t.mid(2);
    // At most 15 hex digits stay below 2^60, so toLongLong cannot overflow; an empty or longer
    // field counts as unreadable.
    if (t.isEmpty() || t.size() > 15) return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 16);
    if (!ok) return std::nullopt;
    return value;
}

// Field n (1: the sentence name) of the sentence starting at `at`, the checksum cut off.
QByteArray FieldOf(QByteArrayView line, qsizetype at, int n) {
    QByteArrayView s = line.sliced(at);
    if (const qsizetype star = s.indexOf('*'); star >= 0) s = s.first(star);
    const QList<QByteArray> fields = s.toByteArray().split(',');
    return n >= 1 && n <= fields.size() ? fields[n - 1] : QByteArray();
}

SgeeStatusView UpdateOffered(QString text) {
    SgeeStatusView v;
    v.result = 2;
    v.text = std::move(text);
    v.updateEnabled = true;
    v.changesUpdate = true;
    return v;
}

}  // namespace

SgeeStatusView SgeeValidityOf(QByteArrayView first, QByteArrayView second) {
    // This first value is handled like unreadable fields: no span is computed, and "Update" is
    // offered.
    if (first == QByteArrayView("7fffffff")) return UpdateOffered("Please Update AGPS data !");
    const std::optional<qint64> a = HexValue(first), b = HexValue(second);
    if (!a || !b) return UpdateOffered("Please Update AGPS data !");
    SgeeStatusView v;
    v.result = 2;
    v.validSeconds = *b - *a;
    // The receiver's own numbers: a negative span shows as such rather than wrapping.
    const qint64 days = v.validSeconds / 86400;
    const qint64 hours = (v.validSeconds % 86400) / 3600;
    v.utcLabel = QStringLiteral("gSGEE_Valid_Sec: %1").arg(v.validSeconds);
    v.text = QStringLiteral("AGPS data is valid for %1 day(s) %2 hour(s)").arg(days).arg(hours);
    v.updateEnabled = days < 6;
    v.changesUpdate = true;
    return v;
}

std::optional<SgeeStatusView> SgeeStatusReply(QByteArrayView line, bool sirf5) {
    if (sirf5) {
        if (const qsizetype at = line.indexOf("$PSRF156,52,"); at >= 0)
            return SgeeValidityOf(FieldOf(line, at, 4), FieldOf(line, at, 5));
        if (line.indexOf("$PSRF156,50,") >= 0) {
            SgeeStatusView v;
            v.result = 1;
            v.text = "The device not support AGPS function !!";
            return v;
        }
        return std::nullopt;
    }
    // Result 1 with span -1: the window offers "Update" even though no validity is known.
    if (line.indexOf("$PSRF156,20,72,1a,1") >= 0) {
        SgeeStatusView v;
        v.result = 1;
        v.validSeconds = -1;
        v.text = "Can not synchronize to the GPS time !";
        v.updateEnabled = true;
        v.changesUpdate = true;
        return v;
    }
    if (const qsizetype at = line.indexOf("$PSRF156,22"); at >= 0)
        return SgeeValidityOf(FieldOf(line, at, 3), FieldOf(line, at, 4));
    return std::nullopt;
}
