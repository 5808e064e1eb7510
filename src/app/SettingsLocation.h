#pragma once
#include <QString>

// Where the settings file lives, so the window can tell the user which file is in use.
enum class SettingsLocation {
    BesideProgram,  // <executable>.ini in the program folder
    UserFolder,     // the same file name in the user's configuration folder
    CommandLine,    // the file given with --settings
};

struct SettingsFileChoice {
    QString path;
    SettingsLocation location = SettingsLocation::BesideProgram;
    // False when the file is beside a program on read-only media: it is read, never written.
    bool saveAllowed = true;
    bool operator==(const SettingsFileChoice&) const = default;
};

// The program's settings file name: the executable's path with ".ini" in place of an ".exe"
// extension, or with ".ini" added (programs have no extension here).
QString SettingsFileBesideProgram(const QString& executablePath);

// Chooses the settings file:
// - a path given on the command line wins (made absolute);
// - else the file beside the program when the program folder is writable, or when it is on
//   read-only media (then read as shipped and never saved);
// - else (an installed program in a folder the user may not write) the same file name in the
//   user's configuration folder ($XDG_CONFIG_HOME, normally ~/.config), which is created when
//   missing.
SettingsFileChoice SettingsFilePath(const QString& executablePath,
                                    const QString& overridePath = {});

// True when the folder can be written by this user (entries created and removed).
bool FolderWritable(const QString& dir);
// True when the folder lies on a file system mounted read-only (a CD-ROM, a read-only stick or
// image): logging is disabled and the settings are not saved there.
bool ProgramFolderReadOnly(const QString& dir);

// "beside the program", "in the user's configuration folder", "given on the command line".
QString SettingsLocationText(SettingsLocation location);
