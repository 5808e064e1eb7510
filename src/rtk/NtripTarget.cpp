#include "rtk/NtripTarget.h"

#include <QJsonArray>
#include <QUrl>

#include "rtk/NtripClient.h"

namespace {
std::optional<quint16> PortOf(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return quint16(port);
}
}  // namespace

std::optional<NtripTarget> ParseNtripUrl(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    auto fail = [&](const QString& why) -> std::optional<NtripTarget> {
        *error = why;
        return std::nullopt;
    };
    if (!url.isValid() || url.scheme() != QLatin1String("ntrip"))
        return fail(QStringLiteral("must look like ntrip://USER:PASS@HOST:PORT/MOUNT"));
    NtripTarget t;
    t.host = url.host();
    if (t.host.isEmpty()) return fail(QStringLiteral("names no caster host"));
    if (url.port() == 0) return fail(QStringLiteral("has port 0"));
    if (url.port() > 0) t.port = quint16(url.port());
    t.user = url.userName();
    t.password = url.password();
    if (t.user.isEmpty() || t.password.isEmpty())
        return fail(QStringLiteral("needs USER:PASS@ before the host"));
    t.mountPoint = url.path().mid(1);
    if (t.mountPoint.isEmpty() || t.mountPoint.contains(u'/'))
        return fail(QStringLiteral("needs one mount point after the host"));
    return t;
}

std::optional<NtripTarget> ParseCasterAddress(const QString& text, QString* error) {
    const qsizetype colon = text.lastIndexOf(u':');
    NtripTarget t;
    t.host = colon < 0 ? text : text.left(colon);
    const std::optional<quint16> port = colon < 0 ? quint16(2101) : PortOf(text.mid(colon + 1));
    if (t.host.trimmed().isEmpty() || !port) {
        *error = QStringLiteral("must be HOST:PORT");
        return std::nullopt;
    }
    t.port = *port;
    return t;
}

QJsonObject NtripReportJson(const NtripClient& client) {
    const TCasterThread& caster = client.Caster();
    const RtcmMonitor monitor = caster.MonitorSnapshot();
    QJsonObject o;
    o["state"] = NtripRunStateName(client.RunState());
    o["link"] = NtripLinkStateName(client.LinkState());
    o["streaming"] = client.ThreadRunning() && client.RunState() == NsFoundIcy;
    o["bytes"] = double(caster.BytesReceived());
    QJsonObject frames;
    for (const auto& [type, stats] : monitor.Types())
        frames[QString::number(type)] = double(stats.count);
    o["frames"] = frames;
    o["crc_errors"] = double(monitor.CrcErrors());
    o["gga_sent"] = double(caster.GgaSent());
    o["reconnects"] = client.Reconnects();
    o["fix_quality"] = client.BestFixQuality() < 0 ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(client.BestFixQuality());
    const QString error = caster.LastError();
    if (!error.isEmpty()) o["last_error"] = error;
    return o;
}
