/*
 * Reads and writes the main window's settings through SettingsFile, a store addressed by section
 * and key. LoadSettings starts from the state the window already shows and overlays each value the
 * file holds. When a key is missing or its value is not among those offered, it falls back to a
 * list entry or the current value. SaveSettings loads the existing file first, so sections it
 * never touches are written back as they were. It then sets its own keys and saves only when the
 * file is new or something changed.
 */
#include "app/AppSettings.h"

#include <QFileInfo>
#include <algorithm>

#include "app/SettingsFile.h"

LoadedSettings LoadSettings(const QString& path, const QStringList& portList,
                            const QList<int>& baudList, const QList<int>& receiverBaudList,
                            const AppSettings& current) {
    LoadedSettings out;
    out.settings = current;
    AppSettings& s = out.settings;
    SettingsFile ini;
    out.fileRead = ini.Load(path);
    // A missing or unreadable file leaves every setting as given; only the port to select is
    // worked out. For example, current port "COM3" with the list ["COM1", "COM5"] selects "COM1".
    if (!out.fileRead) {
        out.selectedPort = portList.contains(current.comPort) ? current.comPort : portList.value(0);
        return out;
    }

    // The stored name is kept even when the list lacks it; only selectedPort falls back to the
    // list's first entry.
    s.comPort = ini.Value("GPSCOM", "COMPort", portList.value(0));
    out.selectedPort = portList.contains(s.comPort) ? s.comPort : portList.value(0);

    // With an empty rate list, contains() fails for any stored rate, so the current rate is kept.
    const int firstRate = baudList.isEmpty() ? current.baudRate : baudList.first();
    const int rate = ini.IntValue("GPSCOM", "BaudRate", firstRate);
    s.baudRate = baudList.contains(rate) ? rate : firstRate;

    s.unitIndex = ini.IntValue("Unit", "Index", 0);
    // Only 0, 1 and 2 are valid; a stored 7 or -1 becomes 0.
    if (s.unitIndex < 0 || s.unitIndex > 2) s.unitIndex = 0;
    s.ddmmss = ini.IntValue("Unit", "DDMMSS", 0) == 1;

    const QString firstReceiverRate = receiverBaudList.isEmpty()
                                          ? current.changeBaudRate
                                          : QString::number(receiverBaudList.first());
    s.changeBaudRate = ini.Value("GPS", "ChangeBaudRate", firstReceiverRate);
    s.syntaxColor = ini.BoolValue("SyntaxColor", "Enabled", true);

    // Count is clamped to 0..kMaxStoredCommands, so a Count of 25 reads Command0..Command9 and a
    // negative Count reads none.
    const int count = std::clamp(ini.IntValue("GPSCommand", "Count", 0), 0, kMaxStoredCommands);
    for (int i = 0; i < count; ++i) {
        const QString command = ini.Value("GPSCommand", QString("Command%1").arg(i), {});
        // Commands are appended after any already in current, and blank entries are dropped rather
        // than kept as empty history lines.
        if (!command.trimmed().isEmpty()) s.commands.append(command);
    }

    const int cycle = ini.IntValue("LIPP", "Cycle", 0);
    const int duration = ini.IntValue("LIPP", "Duration", 0);
    // Both values are taken together or not at all: Cycle 5 with Duration 10 keeps the current
    // pair, while Duration 11 replaces both.
    if (cycle != 0 && duration > 10) {
        s.lippCycle = cycle;
        s.lippDuration = duration;
    }

    s.ntrip.address = ini.Value("NTRIP", "Address", {});
    s.ntrip.port = ini.Value("NTRIP", "Port", {});
    s.ntrip.id = ini.Value("NTRIP", "ID", {});
    s.ntrip.password = ini.Value("NTRIP", "Password", {});
    s.ntrip.mountPoint = ini.Value("NTRIP", "MountPoint", {});

    const QString agps = QLatin1String(kAssistServersSection);
    // Each row pairs a key with the AssistServers member it fills, so the loop below reads all
    // seven keys through the member pointer, trimming each value.
    const struct {
        const char* key;
        QString AssistServers::*field;
    } kAssistKeys[] = {
        {"MtkEpo7Epo1Url", &AssistServers::mtkEpo7Epo1Url},
        {"MtkEpo14Url", &AssistServers::mtkEpo14Url},
        {"MtkEpoUrl", &AssistServers::mtkEpoUrl},
        {"AirohaEpoBase1", &AssistServers::airohaEpoBase1},
        {"AirohaEpoBase2", &AssistServers::airohaEpoBase2},
        {"SgeeUrl", &AssistServers::sgeeUrl},
        {"HdbBaseUrl", &AssistServers::hdbBaseUrl},
    };
    for (const auto& row : kAssistKeys)
        s.assist.*row.field = ini.Value(agps, QLatin1String(row.key), {}).trimmed();
    return out;
}

bool SaveSettings(const QString& path, const AppSettings& settings) {
    SettingsFile ini;
    // Existence is checked before Load so that a missing file can still be created, while an
    // existing file that fails to load is refused.
    const bool exists = QFileInfo::exists(path);
    // Never replace a file whose text could not be read: its other sections would be lost.
    if (!ini.Load(path) && exists) return false;

    ini.SetValue("GPSCOM", "COMPort", settings.comPort);
    ini.SetValue("GPSCOM", "BaudRate", QString::number(settings.baudRate));
    ini.SetValue("Unit", "Index", QString::number(settings.unitIndex));
    ini.SetValue("Unit", "DDMMSS", settings.ddmmss ? "1" : "0");
    // Count is the history's whole length; entries past the tenth are not kept, and reading
    // takes no more than ten.
    ini.SetValue("GPSCommand", "Count", QString::number(settings.commands.size()));
    const qsizetype stored = std::min<qsizetype>(settings.commands.size(), kMaxStoredCommands);
    for (qsizetype i = 0; i < stored; ++i)
        ini.SetValue("GPSCommand", QString("Command%1").arg(i), settings.commands[i]);
    // With an empty address no NTRIP key is set, so any values already stored in the file stay as
    // they were.
    if (!settings.ntrip.address.isEmpty()) {
        ini.SetValue("NTRIP", "Address", settings.ntrip.address);
        ini.SetValue("NTRIP", "Port", settings.ntrip.port);
        ini.SetValue("NTRIP", "ID", settings.ntrip.id);
        ini.SetValue("NTRIP", "Password", settings.ntrip.password);
        ini.SetValue("NTRIP", "MountPoint", settings.ntrip.mountPoint);
    }
    // An existing file in which every value already matched is left untouched, while a new file is
    // always saved.
    if (exists && !ini.IsModified()) return true;
    return ini.Save(path);
}
