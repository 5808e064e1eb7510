#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Port number from a device's friendly name: the 1 to 3 digits between the last "(COM" and
// the last ")"; none when the name carries no such number.
std::optional<int> PortNumberFromFriendlyName(const QString& friendlyName);

// The serial ports present, one name per line (CR LF separated), in enumeration order.
// On Linux: the tty devices (/dev/ttyUSB*, ttyACM*, ttyS* with a driver, ...) by device name.
QString ListSerialPorts();
QStringList SplitPortList(const QString& list);

// What changed between two port lists: removed ports when the new list is shorter, added
// ports when it is longer; equal lengths report nothing.
struct PortListChange {
    QStringList removed;
    QStringList added;
    bool changed() const { return !removed.isEmpty() || !added.isEmpty(); }
};
PortListChange ComparePortLists(const QString& oldList, const QString& newList);

// The notices listed in the USB information window.
QString PortRemovedNotice(const QString& port);  // " (%s) Remove !   "
QString PortPluggedNotice(const QString& port);  // " (%s) Plug In !   "
inline const char* NoPortLeftNotice() { return "No any COM Port exist !"; }
