/*
 * Classifies a headless transfer's source text as an http(s) address or a disk path. It also reads
 * a disk file into memory after checking that the file exists, is a regular file, and is neither
 * empty nor larger than the caller's limit.
 */
#include "assist/AssistSource.h"

#include <QFile>
#include <QFileInfo>

bool AssistSource::IsHttp() const {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QUrl AssistSource::Url() const {
    return QUrl(text, QUrl::StrictMode);
}

bool ReadAssistFile(const QString& path, QByteArray* bytes, QString* error, qint64 maxBytes) {
    const QFileInfo info(path);
    QString problem;
    // The checks run in order and only the first failing one is reported; the file is opened only
    // when every check passes.
    if (!info.exists())
        problem = QStringLiteral("%1 does not exist").arg(path);
    else if (!info.isFile())
        problem = QStringLiteral("%1 is not a file").arg(path);
    else if (info.size() == 0)
        problem = QStringLiteral("%1 is empty").arg(path);
    else if (info.size() > maxBytes)
        problem = QStringLiteral("%1 is too large for assistance data (%2 bytes)")
                      .arg(path)
                      .arg(info.size());
    if (problem.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        else
            *bytes = file.readAll();
    }
    // `error` may be null, in which case the caller gets only the false; `bytes` is written only
    // on a successful open, so it is left untouched on every failure.
    if (!problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    return true;
}
