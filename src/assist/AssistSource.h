#pragma once
// Where a headless assistance transfer takes its file from: a path on disk or an http(s)://
// address.
#include <QByteArray>
#include <QString>
#include <QUrl>

struct AssistSource {
    QString text;  // as given
    bool IsHttp() const;
    QUrl Url() const;
};

// Reads an assistance file from disk; false with a clear message when it cannot be read, is
// empty, or exceeds `maxBytes` (no assistance file is anywhere near that).
bool ReadAssistFile(const QString& path, QByteArray* bytes, QString* error,
                    qint64 maxBytes = 16 * 1024 * 1024);
