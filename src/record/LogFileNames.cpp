/*
 * Builds the file names a log uses: the default name the save dialog proposes from port, baud and
 * local time, and, from the final name the user picked, the temporary text log, the raw capture
 * file and its own temporary name, plus the header line that starts a raw capture.
 */
#include "record/LogFileNames.h"

#include <QFileInfo>

QString DefaultLogFileName(const QString& portName, int baud, bool connected,
                           const QDateTime& localNow) {
    // Seconds in the stamp keep two logs started in the same minute apart.
    const QString stamp = localNow.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!connected) return QStringLiteral("NMEA_") + stamp + QStringLiteral(".txt");
    // A port given as a device path must not put folders into the file name.
    const QString port = portName.section(QLatin1Char('/'), -1);
    return QStringLiteral("NMEA_%1_%2_").arg(port, QString::number(baud)) + stamp +
           QStringLiteral(".txt");
}

QString ChangeFileExtension(const QString& path, const QString& extension) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return path + extension;
    // Example: "a/b.log" with ".tmp": name "b.log", dot 1, so 4 characters go from the 7-character
    // path, leaving "a/b", which gives "a/b.tmp".
    return path.left(path.size() - (name.size() - dot)) + extension;
}

QString WithDefaultExtension(const QString& path, const QString& extension) {
    // Only the file name is checked, so a dot in a folder name does not count as an extension.
    if (QFileInfo(path).fileName().contains(QLatin1Char('.'))) return path;
    return path + QLatin1Char('.') + extension;
}

QString TemporaryLogName(const QString& finalName) {
    const QString temporary = ChangeFileExtension(finalName, QStringLiteral(".tmp"));
    // For "x.tmp" the change gives "x.tmp" again, so ".tmp" is appended and the temporary becomes
    // "x.tmp.tmp".
    return temporary == finalName ? finalName + QStringLiteral(".tmp") : temporary;
}

QString RawCaptureName(const QString& finalName) {
    const QString raw = ChangeFileExtension(finalName, QStringLiteral(".bin"));
    return raw == finalName ? finalName + QStringLiteral(".bin") : raw;
}

QString RawCaptureTemporaryName(const QString& rawName) {
    return rawName + QStringLiteral(".tmp");
}

QByteArray RawCaptureHeader(const QString& portName, int baud, const QString& windowTitle) {
    // The title's first 8 characters are skipped; the text goes out as Latin-1 bytes.
    return QStringLiteral("[%1 @ %2 bps]==[%3]== ")
               .arg(portName, QString::number(baud), windowTitle.mid(8))
               .toLatin1() +
           "\r\n\r\n";
}
