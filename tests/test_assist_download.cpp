// Downloads of assistance files from a real HTTP server on loopback: a good file, a missing
// one, a short body, a stalled server and a dropped line each end as the user must be told.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "assist/AssistDownload.h"
#include "assist/AssistSource.h"
#include "assist/InternetCheck.h"

namespace {

// Deterministic bytes: (i * 37 + 11) & 0xFF gives 11 for i = 0 and 270 & 0xFF = 14 for i = 7.
// Because 37 is odd, each aligned run of 256 bytes holds every value once.
QByteArray FileBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

// Each case uses a fresh download object and a loopback route that is served, missing, cut short,
// dropped or stalled. Successes must return the body and report progress up to its size; failures
// must give a non-empty error box text.
TEST(AssistDownload, EachServerFaultEndsWithItsMessage) {
    EnsureApplication();
    TestHttpServer server;
    // 64512 bytes, so the short body is expected at half, 32256 bytes.
    const QByteArray file = FileBytes(64512);
    using Mode = TestHttpServer::Mode;
    const QDateTime stamp(QDate(2026, 12, 1), QTime(6, 30, 5), Qt::UTC);
    server.SetRoute("/good.dat", {Mode::Serve, file, stamp});
    server.SetRoute("/short.dat", {Mode::ShortBody, file, {}});
    server.SetRoute("/drop.dat", {Mode::CloseMidBody, file, {}});
    server.SetRoute("/stall.dat", {Mode::Stall, file, {}});

    struct Case {
        const char* path;
        bool ok;
        qsizetype size;
        const char* boxText;  // the error box's text; empty when ok
    };
    const Case cases[] = {
        {"/good.dat", true, file.size(), ""},
        {"/missing.dat", false, 0, "The AGPS data is not available !"},
        // Without a length the short file arrives whole as far as HTTP can tell: the file
        // checks of each kind judge its size.
        {"/short.dat", true, file.size() / 2, ""},
        {"/drop.dat", false, 0, nullptr},
        {"/stall.dat", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AssistDownload download;
        // Collects each progress count; the last one must equal the body size.
        QList<qint64> progress;
        QObject::connect(&download, &AssistDownload::Progress,
                         [&](qint64 received, qint64) { progress.append(received); });
        const DownloadResult result = download.RunToEnd(server.Url(c.path), false, 1500, 10000);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_EQ(result.body.size(), c.size);
        if (c.ok) {
            EXPECT_TRUE(result.error.isEmpty());
            // For the short case this is the first 32256 bytes, for the good case the whole file.
            EXPECT_EQ(result.body, file.left(c.size));
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_EQ(progress.last(), c.size);
        } else {
            EXPECT_FALSE(DownloadErrorBoxText(result).isEmpty());
            // A null boxText checks only that the text is not empty, because drop and stall texts
            // are not fixed here.
            if (c.boxText) {
                EXPECT_EQ(DownloadErrorBoxText(result), c.boxText);
            }
        }
    }
    // The stall is reported as such.
    AssistDownload download;
    // The same object runs twice here, once stalled and once dropped, so a finished download must
    // be reusable.
    const DownloadResult stalled = download.RunToEnd(server.Url("/stall.dat"), false, 800, 10000);
    EXPECT_TRUE(stalled.timedOut);
    // The error names the host and the server's port.
    EXPECT_EQ(stalled.error, QStringLiteral("Time out: no answer from 127.0.0.1:%1").arg(server.Port()));
    // A drop in the middle is never a short success.
    const DownloadResult dropped = download.RunToEnd(server.Url("/drop.dat"));
    EXPECT_FALSE(dropped.ok);
    EXPECT_TRUE(dropped.body.isEmpty());
}

// With the second argument true, the server must see a HEAD and then a GET, in that order, and the
// Last-Modified stamp must match in UTC.
TEST(AssistDownload, HeadFirstReadsTheServerTimeStamp) {
    EnsureApplication();
    TestHttpServer server;
    const QDateTime stamp(QDate(2026, 12, 1), QTime(6, 30, 5), Qt::UTC);
    server.SetRoute("/HDAgps/file_gnss_aid_eph.hdb", {TestHttpServer::Mode::Serve, FileBytes(900), stamp});
    AssistDownload download;
    const DownloadResult result =
        download.RunToEnd(server.Url("/HDAgps/file_gnss_aid_eph.hdb"), true);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.lastModified.toUTC(), stamp);
    EXPECT_EQ(server.Requests(), (QStringList{"HEAD /HDAgps/file_gnss_aid_eph.hdb",
                                              "GET /HDAgps/file_gnss_aid_eph.hdb"}));
    // A missing file stops at the HEAD.
    const DownloadResult missing = download.RunToEnd(server.Url("/HDAgps/none.hdb"), true);
    // notFound is set and the GET never follows.
    EXPECT_TRUE(missing.notFound);
    EXPECT_EQ(DownloadErrorBoxText(missing), "The AGPS data is not available !");
}

TEST(AssistDownload, AbortAndBadAddresses) {
    EnsureApplication();
    TestHttpServer server;
    server.SetRoute("/stall.dat", {TestHttpServer::Mode::Stall, {}, {}});
    AssistDownload download;
    QList<DownloadResult> finished;
    QObject::connect(&download, &AssistDownload::Finished,
                     [&](const DownloadResult& r) { finished.append(r); });
    // Start returns at once; the result arrives only through the Finished signal.
    download.Start(server.Url("/stall.dat"));
    EXPECT_TRUE(download.IsRunning());
    RunEventsFor(200);
    // Aborted after 200 ms against a stalled server, so no body was ever sent.
    download.Abort();
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 5000));
    const DownloadResult result = finished.first();
    EXPECT_TRUE(result.aborted);
    EXPECT_FALSE(result.ok);

    // Refused before any connection: the scheme is checked first.
    const DownloadResult notHttp = download.RunToEnd(QUrl("ftp://127.0.0.1/x"));
    EXPECT_FALSE(notHttp.ok);
    EXPECT_TRUE(notHttp.error.startsWith("Not an http:// address"));
    // Nobody listens on this port any more: a socket error, reported with its own text.
    quint16 closedPort = 0;
    {
        TestHttpServer gone;
        closedPort = gone.Port();
    }
    const DownloadResult refused = download.RunToEnd(
        QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), false, 3000);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    // Loopback addresses never wait for the machine's network state.
    EXPECT_TRUE(DownloadMayStart(QUrl("http://127.0.0.1:8/x")));
    EXPECT_TRUE(DownloadMayStart(QUrl("http://localhost:8/x")));
}

// ReadAssistFile must accept a normal file and refuse an empty file, a missing path, a directory
// and a file over the given size limit, each with its own message.
TEST(AssistSource, FilesAreReadOrRefusedClearly) {
    QTemporaryDir dir;
    const QString good = dir.filePath("EPO.DAT");
    const QString empty = dir.filePath("empty.dat");
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FileBytes(2304));
    }
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadAssistFile(good, &bytes, &error));
    EXPECT_EQ(bytes, FileBytes(2304));
    EXPECT_FALSE(ReadAssistFile(empty, &bytes, &error));
    EXPECT_EQ(error, empty + " is empty");
    EXPECT_FALSE(ReadAssistFile(dir.filePath("none"), &bytes, &error));
    EXPECT_EQ(error, dir.filePath("none") + " does not exist");
    // A directory fails; its message is not checked.
    EXPECT_FALSE(ReadAssistFile(dir.path(), &bytes, &error));
    // 2304 bytes against a 1000-byte limit.
    EXPECT_FALSE(ReadAssistFile(good, &bytes, &error, 1000));
    EXPECT_TRUE(error.contains("too large"));

    EXPECT_TRUE((AssistSource{"http://127.0.0.1:80/EPO.DAT"}).IsHttp());
    EXPECT_TRUE((AssistSource{"HTTPS://host/x"}).IsHttp());
    EXPECT_FALSE((AssistSource{"/tmp/http://x"}).IsHttp());
}

}  // namespace
