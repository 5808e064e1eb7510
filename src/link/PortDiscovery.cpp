#include "link/PortDiscovery.h"

#include <QSerialPortInfo>

std::optional<int> PortNumberFromFriendlyName(const QString& friendlyName) {
    const qsizetype open = friendlyName.lastIndexOf(QLatin1String("(COM"));
    const qsizetype close = friendlyName.lastIndexOf(u')');
    if (open < 0 || close < 0) return std::nullopt;
    const qsizetype first = open + 4;
    const qsizetype length = close - first;
    if (length < 1 || length > 3) return std::nullopt;
    int number = 0;
    for (qsizetype i = first; i < close; ++i) {
        const QChar c = friendlyName.at(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

QString ListSerialPorts() {
    // Each port ends its line, so an empty text means no port at all.
    QString list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        list += info.portName() + QStringLiteral("\r\n");
    return list;
}

QStringList SplitPortList(const QString& list) {
    return list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

PortListChange ComparePortLists(const QString& oldList, const QString& newList) {
    PortListChange change;
    if (oldList == newList) return change;
    const QStringList oldPorts = SplitPortList(oldList);
    const QStringList newPorts = SplitPortList(newList);
    // A device change removes or adds ports; a list that only changed its content (one port
    // swapped for another between two looks) is not reported.
    if (newPorts.size() < oldPorts.size()) {
        for (const QString& port : oldPorts)
            if (!newPorts.contains(port)) change.removed << port;
    } else if (newPorts.size() > oldPorts.size()) {
        for (const QString& port : newPorts)
            if (!oldPorts.contains(port)) change.added << port;
    }
    return change;
}

QString PortRemovedNotice(const QString& port) {
    return QStringLiteral(" (") + port + QStringLiteral(") Remove !   ");
}

QString PortPluggedNotice(const QString& port) {
    return QStringLiteral(" (") + port + QStringLiteral(") Plug In !   ");
}
