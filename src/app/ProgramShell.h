#pragma once
#include <QString>
#include <QStringList>

#include "app/AppSettings.h"
#include "app/SettingsLocation.h"

class Session;

// The program around the session: its settings file, read when the window is first shown and
// written when it closes, and the close sequence.
class ProgramShell {
public:
    ProgramShell(Session& session, SettingsFileChoice settingsFile);

    // Reads the settings file and applies it: the stored port (when listed, else the first
    // entry) and rate are selected for the next connect.
    void LoadSettings(const QStringList& portList);
    const AppSettings& Settings() const { return settings_; }
    AppSettings& Settings() { return settings_; }
    const SettingsFileChoice& SettingsFile() const { return settingsFile_; }
    // "Settings: PATH (beside the program)", for the status bar.
    QString SettingsText() const;

    // The close sequence: a moment for the worker threads, disconnect, save the settings
    // (unless the program folder is on read-only media), stop the timers. Returns whether the
    // settings file was written (a failure is not reported to the user).
    bool Close();

    // Logging is allowed unless the program folder is on read-only media.
    bool LoggingAllowed() const { return loggingAllowed_; }

private:
    void NoteConnection(bool open);

    Session& session_;
    SettingsFileChoice settingsFile_;
    AppSettings settings_;
    bool loggingAllowed_ = true;
    bool closed_ = false;
};
