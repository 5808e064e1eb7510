#pragma once
// A caster and mount point as the command line names them:
// "ntrip://USER:PASS@HOST:PORT/MOUNT" (port 2101 when left out), or "HOST:PORT" for a source
// table.
#include <QJsonObject>
#include <QString>
#include <optional>

struct NtripTarget {
    QString host;
    quint16 port = 2101;
    QString user;
    QString password;
    QString mountPoint;
};

std::optional<NtripTarget> ParseNtripUrl(const QString& text, QString* error);
std::optional<NtripTarget> ParseCasterAddress(const QString& text, QString* error);

class NtripClient;
// The "ntrip" object of the session report: state, link, bytes, frames by message number, CRC
// errors, GGA lines sent, reconnections and the best fix quality the receiver reached.
QJsonObject NtripReportJson(const NtripClient& client);
