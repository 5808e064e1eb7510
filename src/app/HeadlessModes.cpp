#include "app/HeadlessModes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/OfflineDecoder.h"
#include "app/Session.h"
#include "app/SessionReport.h"
#include "link/ReceiverPort.h"

int RunDecode(const QString& path, QTextStream& out, QTextStream& err) {
    const QFileInfo info(path);
    QFile file(path);
    QString problem;
    if (!info.exists())
        problem = QStringLiteral("no such file");
    else if (info.isDir())
        problem = QStringLiteral("it is a directory");
    else if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    if (!problem.isEmpty()) {
        err << "gpswisp: cannot read " << path << ": " << problem << Qt::endl;
        return 2;
    }
    OfflineDecoder decoder(kDecodeChunkBytes, kDecodeDrainMs);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 fileBytes = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) {
            err << "gpswisp: read error in " << path << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        if (n == 0) break;
        fileBytes += n;
        decoder.Feed(QByteArrayView(chunk.constData(), n));
    }
    decoder.Finish();
    QJsonObject report = SessionReport(decoder.session);
    // The pipeline also counts the CRs given back to a log saved with bare LF line ends.
    report["bytes"] = double(fileBytes);
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}

int RunHeadless(const HeadlessOptions& options, QTextStream& out, QTextStream& err) {
    if (!(options.seconds >= 0 && options.seconds <= kMaxHeadlessSeconds)) {
        err << "gpswisp: --seconds must be from 0 to " << kMaxHeadlessSeconds << Qt::endl;
        return 2;
    }
    if (!IsUsablePortBaud(options.baud)) {
        err << "gpswisp: --baud must be from " << kMinPortBaud << " to " << kMaxPortBaud
            << Qt::endl;
        return 2;
    }
    if (!QFileInfo::exists(options.port)) {
        err << "gpswisp: no such port: " << options.port << Qt::endl;
        return 2;
    }
    ScriptedPrompts prompts;
    prompts.defaultAnswer = options.answerYes;
    Session session(prompts);
    session.SelectPort(options.port, session.SelectedBaud());
    session.SelectBaud(options.baud);
    session.ToggleConnection();
    if (!session.IsConnected()) {
        err << "gpswisp: cannot open " << options.port << " at " << options.baud << " baud"
            << Qt::endl;
        return 3;
    }
    if (options.start == HeadlessOptions::Start::Scan) {
        // The scan judges what arrives at each rate it sets: nothing received before it
        // started may decide it.
        session.Port().PurgeInput();
        session.Pipeline().rxTextBuffer.clear();
        session.Pipeline().StartBaudScan();
    }
    if (options.start == HeadlessOptions::Start::Detect) session.Pipeline().StartAutoDetect();
    DelayWithEvents(int(options.seconds * 1000));
    // Drain what is still waiting so the report holds everything received.
    if (session.IsConnected()) session.Pipeline().DrainStep();
    QJsonObject report = SessionReport(session);
    if (session.IsConnected()) session.ToggleConnection();
    // After closing, so messages still waiting then count among the failures.
    report["bytes_sent"] = double(session.Port().BytesSent());
    report["write_failures"] = double(session.Port().WriteFailures());
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}
