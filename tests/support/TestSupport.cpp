/*
 * Shared test helpers: a process-wide QCoreApplication, event-loop polling until a condition
 * holds, paths into the capture, test-data and build directories fixed at compile time, and a
 * per-process scratch folder. It also builds F1 D9 frames independently of the program and
 * provides a simulated receiver rig. A pseudo-terminal peer reads what the program wrote by
 * polling inside WaitUntil.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps the argc and argv it is given, so they are static; the application is
    // never deleted.
    static int argc = 1;
    static char name[] = "gpswisp-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    EnsureApplication();
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        // The predicate is checked once more at the deadline, so a condition met during the last
        // events still counts. With timeoutMs 0 it is checked twice, with no events run.
        if (deadline.hasExpired()) return predicate();
        // Events run for at most 5 ms per pass, and the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void RunEventsFor(int ms) {
    // The predicate never holds, so this always runs the full time and returns false.
    WaitUntil([] { return false; }, ms);
}

QString CapturePath(const QString& name) {
    return QStringLiteral(GPSWISP_CAPTURES_DIR) + "/" + name;
}

QByteArray ReadCapture(const QString& name) {
    QFile f(CapturePath(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray out;
    bool header = true;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        // Only leading '#' lines are dropped; one later in the capture is kept. A file that cannot
        // be opened gives empty bytes.
        if (header && line.startsWith('#')) continue;
        header = false;
        out += line;
    }
    return out;
}

QByteArray ReadTestData(const QString& name) {
    QFile f(QStringLiteral(GPSWISP_TEST_DATA_DIR) + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString BuildPath(const QString& relative) {
    return QStringLiteral(GPSWISP_BINARY_DIR) + "/" + relative;
}

QString ScratchPath(const QString& name) {
    // Created on first use and removed with its contents when the program exits.
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/gpswisp-test-XXXXXX"));
    return dir.filePath(name);
}

QString WriteScratchFile(const QString& name, const QByteArray& bytes) {
    const QString path = ScratchPath(name);
    QFile f(path);
    // A short write counts as a failure, so callers get an empty path rather than a partial file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray F1D9Frame(uint8_t cls, uint8_t id, const QByteArray& payload) {
    QByteArray f = QByteArray::fromHex("f1d9");
    f += char(cls);
    f += char(id);
    f += char(payload.size() & 0xFF);
    f += char(payload.size() >> 8);
    f += payload;
    uint8_t a = 0, b = 0;
    // The sums start at index 2, after the F1 D9 sync bytes. Example: class 0x0A, id 0x01 and an
    // empty payload feed 0A 01 00 00, ending with a = 0x0B and b = 0x2B.
    for (qsizetype i = 2; i < f.size(); ++i) {
        a = uint8_t(a + uint8_t(f[i]));
        b = uint8_t(b + a);
    }
    return f + char(a) + char(b);
}

ConnectedSim::ConnectedSim(const SimOptions& options) : sim(options) {
    started = sim.Start(&error);
    // If the receiver fails to start, the session is never connected and error says why.
    if (!started) return;
    session.SelectPort(sim.SlavePath(), options.baud);
    session.ToggleConnection();
}

ConnectedSim::~ConnectedSim() {
    // Toggling again disconnects, so the session is not left open on the receiver's port.
    if (session.IsConnected()) session.ToggleConnection();
}

std::string MonitorTail(const Session& session, size_t count) {
    std::string text;
    const size_t n = session.Monitor().Count();
    for (size_t i = n > count ? n - count : 0; i < n; ++i)
        text += session.Monitor().Line(i).toStdString() + "\n";
    return text;
}

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer() {
    char name[256] = {};
    // On failure both descriptors stay -1 and SlavePath is empty.
    if (openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0) return;
    termios t{};
    tcgetattr(slaveFd_, &t);
    // Raw mode on the slave lets bytes pass unchanged, with no line editing or newline
    // translation.
    cfmakeraw(&t);
    tcsetattr(slaveFd_, TCSANOW, &t);
    // A non-blocking master lets ReadAvailable return as soon as nothing is waiting.
    fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPeer::~PtyPeer() {
    if (masterFd_ >= 0) close(masterFd_);
    if (slaveFd_ >= 0) close(slaveFd_);
}

void PtyPeer::ReadAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(masterFd_, buffer, sizeof buffer);
        // Stops at end of data or on an error, including EAGAIN when nothing more is waiting.
        if (n <= 0) break;
        received_.append(buffer, n);
    }
}

QByteArray PtyPeer::ReadUntil(const QByteArray& expected, int timeoutMs) {
    WaitUntil(
        [&] {
            ReadAvailable();
            return received_.contains(expected);
        },
        timeoutMs);
    // Returns every byte received so far, not only up to expected, and does so on time-out too.
    return received_;
}

QByteArray PtyPeer::TakeUntil(const QByteArray& marker, int timeoutMs) {
    qsizetype at = -1;
    WaitUntil(
        [&] {
            ReadAvailable();
            // Searching from taken_ skips what earlier calls already took.
            at = received_.indexOf(marker, taken_);
            return at >= 0;
        },
        timeoutMs);
    // On time-out taken_ does not move, so a later call sees the same bytes again.
    if (at < 0) return received_.mid(taken_) + "[time-out]";
    const QByteArray out = received_.mid(taken_, at - taken_);
    taken_ = at + marker.size();
    return out;
}

QByteArray PtyPeer::ReadFor(int ms) {
    RunEventsFor(ms);
    ReadAvailable();
    return received_;
}

void PtyPeer::Write(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(masterFd_, bytes.constData() + at, size_t(bytes.size() - at));
        // Partial writes are continued. A write error or a full non-blocking buffer stops the
        // loop, and the rest is not written.
        if (n <= 0) break;
        at += n;
    }
}
