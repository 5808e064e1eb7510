/*
 * Decides whether a download should be tried. The system reachability backend is asked first and
 * is loaded on demand. When no backend is available, or it only says Local or Unknown, the
 * machine's interfaces decide instead.
 */
#include "assist/InternetCheck.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

namespace {

// Connected as soon as one interface that is up, running and not loopback has an address that is
// neither loopback nor link-local. An interface with only a 169.254 address therefore does not
// count.
InternetState FromInterfaces() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry& entry : i.addressEntries())
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal()) return InternetState::Connected;
    }
    return InternetState::Disconnected;
}

}  // namespace

InternetState CurrentInternetState() {
    if (QNetworkInformation::instance() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        switch (QNetworkInformation::instance()->reachability()) {
            case QNetworkInformation::Reachability::Online:
            case QNetworkInformation::Reachability::Site:
                return InternetState::Connected;
            case QNetworkInformation::Reachability::Disconnected:
                return InternetState::Disconnected;
            case QNetworkInformation::Reachability::Local:
            case QNetworkInformation::Reachability::Unknown:
                break;
        }
    }
    return FromInterfaces();
}

bool DownloadMayStart(const QUrl& url) {
    const QString host = url.host();
    // A host named localhost, or written as a loopback address, is allowed even offline. A name
    // that is not an address gives a null QHostAddress, and a null address is not loopback.
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback()) return true;
    return CurrentInternetState() != InternetState::Disconnected;
}
