#pragma once
// Where the assistance data comes from. No host is built in: each address is a key of the
// settings file's [AGPS] section that the user fills in; a download with its key empty says
// which key to fill (`MissingServerText`), and loading a file from disk works without any.
#include <QString>

struct AssistServers {
    // MediaTek EPO files, chosen by the receiver's EPO span.
    QString mtkEpo7Epo1Url;  // MtkEpo7Epo1Url: the 7-day EPO_1 file (53760 bytes)
    QString mtkEpo14Url;     // MtkEpo14Url: the 14-day file (129024 bytes)
    QString mtkEpoUrl;       // MtkEpoUrl: the 7-day file (64512 bytes)
    // Airoha EPO: base addresses the file name is appended to.
    QString airohaEpoBase1;  // AirohaEpoBase1: GPS and GLONASS files
    QString airohaEpoBase2;  // AirohaEpoBase2: Galileo and BeiDou files
    QString sgeeUrl;         // SgeeUrl: the SiRF SGEE file
    // HdbBaseUrl: host part of the HD AGPS files ("/HDAgps/file_gnss_aid_eph.hdb" and
    // "/HDAgps/file_local_bd_aid_eph.hdb" are appended).
    QString hdbBaseUrl;

    bool operator==(const AssistServers&) const = default;
};

// The settings file section holding the addresses.
inline constexpr const char* kAssistServersSection = "AGPS";

// "Please set [AGPS] KEY in FILE" for a download whose address is not configured.
inline QString MissingServerText(const QString& key, const QString& settingsPath) {
    return QStringLiteral("No download address is set: please set [%1] %2 in %3")
        .arg(QLatin1String(kAssistServersSection), key, settingsPath);
}
