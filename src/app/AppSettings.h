#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "assist/AssistServers.h"

// The NTRIP caster settings, edited in the NTRIP page and kept in the settings file's [NTRIP]
// section (keys Address, Port, ID, Password, MountPoint). The password is stored in plain text.
struct TNTRIP {
    QString address;
    QString port;
    QString id;
    QString password;
    QString mountPoint;
    bool operator==(const TNTRIP&) const = default;
};

// What the main window keeps in the settings file, with the defaults a key gets when the file
// exists but lacks it.
struct AppSettings {
    // [GPSCOM]
    QString comPort;      // COMPort: receiver port name (default: first entry of the port list)
    int baudRate = 2400;  // BaudRate: receiver port rate (default: first entry of the rate list)
    // [Unit]
    int unitIndex = 0;    // Index: distance unit, 0 "KM", 1 "ML", 2 "NM"
    bool ddmmss = false;  // DDMMSS: latitude and longitude in degrees, minutes and seconds
    // [GPSCommand] Count, Command0..Command9: the console history, newest first.
    QStringList commands;
    // Read at start, never written back (a file that has them keeps them).
    QString changeBaudRate = "4800";  // [GPS] ChangeBaudRate: rate offered for the receiver
    bool syntaxColor = true;          // [SyntaxColor] Enabled
    int lippCycle = 0;                // [LIPP] Cycle: cycle count of the cycle test
    int lippDuration = 0;             // [LIPP] Duration: its duration in seconds
    // [NTRIP], written only when the address is not empty.
    TNTRIP ntrip;
    // [AGPS]: the assistance-data download addresses, read only (the user fills them in).
    AssistServers assist;

    bool operator==(const AppSettings&) const = default;
};

// At most this many console commands are stored in and read from the file.
inline constexpr int kMaxStoredCommands = 10;

struct LoadedSettings {
    AppSettings settings;   // the values in effect after loading
    bool fileRead = false;  // false: no file (or unreadable), `settings` is the state given
    // The entry of the port list to select and open: the stored port when the list has it,
    // else the first entry (empty for an empty list).
    QString selectedPort;
};

// Reads the settings file over `current`, the state the window shows before loading (port list
// on its first entry, "115200" offered for the receiver, empty command list, ...).
// - No file: nothing changes; the result is `current`.
// - BaudRate is taken when it is a number in `baudList`, else the list's first entry.
// - COMPort is kept as stored even when that port is not in `portList` now, so a receiver
//   that is unplugged at start does not lose its place in the file; `selectedPort` is then the
//   list's first entry. Whoever connects on a port sets `comPort` to it before saving.
// - Unit Index outside 0..2 gives 0; DDMMSS is on only for 1.
// - ChangeBaudRate defaults to the first entry of `receiverBaudList`.
// - The first min(Count, 10) commands are read, blank ones skipped, and appended to the list.
// - LIPP Cycle and Duration replace the current values only when Cycle is not 0 and Duration
//   is above 10.
LoadedSettings LoadSettings(const QString& path, const QStringList& portList,
                            const QList<int>& baudList, const QList<int>& receiverBaudList,
                            const AppSettings& current);

// Writes [GPSCOM] COMPort and BaudRate, [Unit] Index and DDMMSS, [GPSCommand] Count (the
// whole history's length) with the first ten commands as Command0..Command9, and the five
// [NTRIP] keys when the address is not empty. Everything else in the file stays as it is; a file without
// changes is not rewritten. False when the file could not be read or written.
bool SaveSettings(const QString& path, const AppSettings& settings);
