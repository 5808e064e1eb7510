/*
 * Chooses where the settings file lives and tests the folders involved: a command-line path first,
 * then the file beside the executable, then the user's configuration folder. On Unix the tests use
 * POSIX calls; elsewhere they use QFileInfo and QStorageInfo.
 */
#include "app/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

QString SettingsFileBesideProgram(const QString& executablePath) {
    const QString path = QFileInfo(executablePath).absoluteFilePath();
    // "/opt/tool/tool" gives "/opt/tool/tool.ini", and "tool.EXE" gives "tool.ini", because the
    // extension is matched regardless of case.
    if (path.endsWith(".exe", Qt::CaseInsensitive)) return path.chopped(4) + ".ini";
    return path + ".ini";
}

SettingsFileChoice SettingsFilePath(const QString& executablePath, const QString& overridePath) {
    if (!overridePath.isEmpty())
        return {QFileInfo(overridePath).absoluteFilePath(), SettingsLocation::CommandLine, true};
    const QString beside = SettingsFileBesideProgram(executablePath);
    const QString programDir = QFileInfo(beside).absolutePath();
    if (FolderWritable(programDir)) return {beside, SettingsLocation::BesideProgram, true};
    // This is tested only after writability, so a read-only medium keeps the shipped file beside
    // the program but marks it as not to be saved.
    if (ProgramFolderReadOnly(programDir)) return {beside, SettingsLocation::BesideProgram, false};
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The folder is created so a later save has somewhere to go; the path is returned either way.
    QDir().mkpath(userDir);
    return {QDir(userDir).filePath(QFileInfo(beside).fileName()), SettingsLocation::UserFolder,
            true};
}

bool FolderWritable(const QString& dir) {
#ifdef Q_OS_UNIX
    // The effective user writes, and read-only mounts answer EROFS here even for root.
    return faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0;
#else
    return QFileInfo(dir).isWritable();
#endif
}

bool ProgramFolderReadOnly(const QString& dir) {
#ifdef Q_OS_UNIX
    struct statvfs fs {};
    // If statvfs fails, the folder does not count as read-only.
    return statvfs(QFile::encodeName(dir).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
#else
    const QStorageInfo storage(dir);
    return storage.isValid() && storage.isReadOnly();
#endif
}

QString SettingsLocationText(SettingsLocation location) {
    switch (location) {
        case SettingsLocation::BesideProgram:
            return "beside the program";
        case SettingsLocation::UserFolder:
            return "in the user's configuration folder";
        case SettingsLocation::CommandLine:
            return "given on the command line";
    }
    // Reached only for a value outside the enumerators, giving empty text.
    return {};
}
