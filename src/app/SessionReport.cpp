/*
 * Builds the JSON report of one session by reading the session's pipeline, receiver model, NMEA
 * state, satellite views, status bar, TTFF result and monitor in a single pass, and placing each
 * under its own key. Two helpers build the fix object and the satellite list. The dead-reckoning
 * and NTRIP parts are added only when those features have shown something. The caller gets back a
 * plain QJsonObject with no link to the session.
 */
#include "app/SessionReport.h"

#include <QJsonArray>

#include "app/Session.h"
#include "dr/DrReport.h"
#include "model/ReceiverFamily.h"
#include "nmea/SentenceType.h"
#include "rtk/NtripTarget.h"
#include "views/NavigationReport.h"

namespace {
QString Latin1(const QByteArray& text) { return QString::fromLatin1(text); }

QJsonObject FixObject(const Session& s) {
    const TwsNMEA& p = s.Nmea();
    const bool haveGga = !p.gga.text.isEmpty();
    // The position comes from GGA whenever a GGA sentence text is held, else from RMC, so a stream
    // with only RMC still reports a position; altitude and satellites used always come from GGA.
    const double lat = haveGga ? p.gga.latitude : p.rmc.latitude;
    const double lon = haveGga ? p.gga.longitude : p.rmc.longitude;
    QJsonObject fix;
    fix["valid"] = p.state.fixValid;
    fix["quality"] = int(p.state.ggaQuality);
    fix["lat"] = lat;
    fix["lon"] = lon;
    fix["alt"] = p.gga.altitude;
    fix["sats_used"] = int(p.gga.satellitesUsed);
    fix["hdop"] = double(p.state.hdop);
    fix["utc"] = Latin1(p.state.utcTimeText);
    fix["date"] = Latin1(p.state.dateText);
    fix["description"] = Latin1(p.state.fixDescription);
    return fix;
}

// Every satellite in view of every constellation, as the satellite views hold it.
QJsonArray SatellitesArray(const SatelliteViews& views) {
    QJsonArray sats;
    for (const Satellite& e : views.Satellites()) {
        QJsonObject sat;
        sat["constellation"] = QString::fromLatin1(ConstellationName(e.constellation));
        sat["prn"] = e.prn;
        sat["elevation"] = e.elevation;
        sat["azimuth"] = e.azimuth;
        sat["cno"] = e.cno;
        // The second signal level is written only when positive, so single-band satellites have no
        // "cno2" key at all rather than a zero.
        if (e.cno2 > 0) sat["cno2"] = e.cno2;
        sat["state"] = QString::fromLatin1(SatStateName(e.state));
        sats.append(sat);
    }
    return sats;
}
}  // namespace

QJsonObject SessionReport(const Session& s) {
    const ReceivePipeline& pipe = s.Pipeline();
    const ReceiverModel& m = s.Model();
    QJsonObject o;
    // Counters go in as double, the number type JSON holds, so large byte counts keep their value.
    o["bytes"] = double(pipe.totalBytes);
    o["lines"] = double(pipe.lineCount);
    o["long_lines"] = double(pipe.longLineCount);
    o["valid_sentences"] = double(m.validSentences);
    QJsonObject types;
    for (int code = 0; code < SentenceTypeCount; ++code) {
        // Sentence types never seen are left out, so "types" lists only what arrived.
        if (m.typeCounts[code] == 0) continue;
        // Code 0 collects sentences of no known type and is reported under the key "other".
        const char* name = code == 0 ? "other" : SentenceTypeText(code);
        QString key = QString::fromLatin1(name);
        // The trailing comma in a type's text is dropped so the key reads as a plain name, e.g.
        // "GNS," becomes "GNS".
        if (key.endsWith(',')) key.chop(1);  // "GNS,"
        types[key] = double(m.typeCounts[code]);
    }
    o["types"] = types;
    o["fix"] = FixObject(s);
    o["navigation"] = NavigationJson(s.Navigation().Model());
    o["satellites_in_view"] = int(s.Satellites().Satellites().size());
    o["satellites"] = SatellitesArray(s.Satellites());
    o["protocol"] = QString::fromLatin1(ProtocolStateName(pipe.State()));
    o["baud"] = s.Port().GetPortBaud();
    o["family"] = QString::fromLatin1(ReceiverFamilyLabel(m.identity.family));
    o["version"] = Latin1(m.identity.versionText);
    o["identified"] = m.identity.identified;
    o["caption"] = s.Caption();
    QJsonObject status;
    for (int i = 0; i < StatusBarModel::PanelCount; ++i)
        if (!s.Status().Panel(i).isEmpty()) status[QString::number(i)] = s.Status().Panel(i);
    o["status"] = status;
    const auto& ttff = s.Ttff().LastResult();
    // Without a finished time-to-first-fix measurement the key is still present, holding JSON
    // null.
    o["ttff"] = ttff ? QJsonValue(ttff->TtffSeconds()) : QJsonValue(QJsonValue::Null);
    QJsonObject counters;
    counters["ring_overruns"] = double(pipe.overrunCount);
    counters["reentries"] = double(pipe.reentryCount);
    counters["monitor_lines"] = double(s.Monitor().Count());
    counters["session_seconds"] = double(m.sessionSecond);
    o["counters"] = counters;
    // A dead-reckoning receiver: its calibration panel.
    if (s.Dr().Panel().visible) o["dr"] = DrCalibrationJson(s.Dr());
    // Corrections, once the NTRIP client has run.
    if (s.Ntrip().Caster().RunCounter() > 0) o["ntrip"] = NtripReportJson(s.Ntrip());
    return o;
}
