#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

// The save dialog's file types, in Qt's filter form.
inline constexpr char kLogFileFilter[] = "Text File (*.txt);;NMEA log File (*.log);;Other type (*)";

// The name the save dialog proposes: "NMEA_" + port + "_" + baud + "_" + yyyymmdd-hhmmss + ".txt"
// while connected ("NMEA_ttyUSB0_115200_20261212-120000.txt"; a device path gives its base
// name), "NMEA_" + yyyymmdd-hhmmss + ".txt" while not.
QString DefaultLogFileName(const QString& portName, int baud, bool connected,
                           const QDateTime& localNow);

// The path with its extension replaced ("a/b.log" + ".tmp" -> "a/b.tmp"; added when it has none).
QString ChangeFileExtension(const QString& path, const QString& extension);
// The path with ".txt" (the dialog's default extension) added when it has no extension.
QString WithDefaultExtension(const QString& path, const QString& extension = QStringLiteral("txt"));

// Where a text log is written until it ends: the final name with ".tmp" as its extension
// (".tmp" added instead when the final name already ends in it, so the two never coincide).
QString TemporaryLogName(const QString& finalName);
// The raw capture beside the text log: the final name with ".bin" (".bin" added when the log
// itself is a ".bin" file).
QString RawCaptureName(const QString& finalName);
// The raw capture is streamed to this file and renamed when the log ends.
QString RawCaptureTemporaryName(const QString& rawName);

// "[port @ baud bps]==[title from its 9th character]== " and two CR LF: the head of a raw
// capture of an identified receiver.
QByteArray RawCaptureHeader(const QString& portName, int baud, const QString& windowTitle);
