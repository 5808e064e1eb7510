#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

// A QCoreApplication for the whole test program (created on first use).
void EnsureApplication();
// The first member of a test rig that holds a Session: the application is there before the
// session's timers and sockets are made.
struct ApplicationFirst {
    ApplicationFirst() { EnsureApplication(); }
};

// Runs the event loop until the predicate holds or the time-out passes; returns the predicate.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs);
// Runs the event loop for the given time.
void RunEventsFor(int ms);

// A capture from tests/data/captures with its leading '#' comment lines removed.
QByteArray ReadCapture(const QString& name);
QString CapturePath(const QString& name);
QByteArray ReadTestData(const QString& name);
QString BuildPath(const QString& relative);  // a file in the build directory
// A file of this test process's own, in a folder removed when it exits: tests that ctest runs
// side by side never write the same file.
QString ScratchPath(const QString& name);
// Writes the bytes to ScratchPath(name); returns the path, or nothing when it could not.
QString WriteScratchFile(const QString& name, const QByteArray& bytes);

// An F1 D9 frame (class, id, little-endian length, payload, Fletcher sum over class to payload),
// framed here on its own so the program's framing is checked against it.
QByteArray F1D9Frame(uint8_t cls, uint8_t id, const QByteArray& payload);

#include "app/OfflineDecoder.h"

// The monitor's last lines, one per line, for a failure message.
std::string MonitorTail(const Session& session, size_t count = 40);

// A session without a port, fed from memory the way `gpswisp --decode` feeds a file. The
// application is there before the session is built.
struct OfflineSession : OfflineDecoder {
    explicit OfflineSession(int chunkBytes = 4096)
        : OfflineDecoder((EnsureApplication(), chunkBytes)) {}
};

#include "sim/SimulatedReceiver.h"

// A simulated receiver on a pseudo-terminal and a session connected to it at the receiver's own
// rate. `started` says whether the receiver runs (`error` why not); the session disconnects
// when the rig goes.
struct ConnectedSim {
    explicit ConnectedSim(const SimOptions& options);
    ~ConnectedSim();
    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};
    QString error;
    bool started = false;
};

// The far end of a pseudo-terminal: the program opens SlavePath() as its port, the test reads
// what the program wrote from here.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;
    QString SlavePath() const { return slavePath_; }
    // Everything written so far, waiting until it holds `expected` or the time-out passes.
    QByteArray ReadUntil(const QByteArray& expected, int timeoutMs);
    QByteArray ReadFor(int ms);  // everything that arrives within the time
    // What arrived after the last TakeUntil, up to (without) the marker, which the caller
    // writes after the bytes it checks; "[time-out]" is appended when the marker never came.
    QByteArray TakeUntil(const QByteArray& marker, int timeoutMs);
    void Write(const QByteArray& bytes);  // as if the receiver sent them

private:
    void ReadAvailable();
    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slavePath_;
    QByteArray received_;
    qsizetype taken_ = 0;
};
