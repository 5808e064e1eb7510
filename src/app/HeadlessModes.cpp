#include "app/HeadlessModes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/OfflineDecoder.h"
#include "app/Session.h"
#include "app/SessionReport.h"

namespace {
void PrintReport(const Session& session, QTextStream& out) {
    out << QJsonDocument(SessionReport(session)).toJson(QJsonDocument::Indented);
    out.flush();
}
}  // namespace

int RunDecode(const QString& path, QTextStream& out, QTextStream& err) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        err << "gpswisp: cannot read " << path << ": "
            << (QFileInfo::exists(path) ? file.errorString() : QStringLiteral("no such file"))
            << Qt::endl;
        return 2;
    }
    OfflineDecoder decoder(kDecodeChunkBytes, kDecodeDrainMs);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) {
            err << "gpswisp: read error in " << path << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        if (n == 0) break;
        decoder.Feed(QByteArrayView(chunk.constData(), n));
    }
    decoder.Finish();
    PrintReport(decoder.session, out);
    return 0;
}

int RunHeadless(const HeadlessOptions& options, QTextStream& out, QTextStream& err) {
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
    const QJsonObject report = SessionReport(session);
    if (session.IsConnected()) session.ToggleConnection();
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}
