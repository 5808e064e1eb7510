#pragma once
// Correction-stream fixtures: RTCM 3 frames made here (with the simulated receiver's own
// CRC-24Q, never the program's), a small NTRIP caster of our own on loopback that can misbehave
// in the ways real casters do, and RTKLIB's str2str run as a real caster.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <memory>

class QTcpServer;
class QTcpSocket;

// One RTCM 3 frame of message `type` with `bodyBytes` bytes after the message number.
QByteArray RtcmTestFrame(int type, int bodyBytes, uint8_t seed = 0);
// One epoch of a base station: 1005, 1074, 1084, 1094, 1124 and 1230.
QByteArray RtcmTestEpoch(uint8_t seed = 0);
// The message numbers of RtcmTestEpoch, in order.
QList<int> RtcmTestEpochTypes();

enum class CasterFault {
    None,
    DropAfterBytes,   // the first stream connections are closed after `dropAfterBytes`
    Stall,            // the login succeeds, then nothing ever comes
    Garbage,          // every answer is noise
    TableWithoutEnd,  // the source table lacks "ENDSOURCETABLE"
};

struct FaultCasterOptions {
    QByteArray user = "user";
    QByteArray password = "pass";
    QStringList mountPoints = {"MNT"};
    CasterFault fault = CasterFault::None;
    qint64 dropAfterBytes = 0;
    int drops = 1;         // how many connections are dropped
    bool chunked = false;  // version 2 logins get a chunked answer
    int intervalMs = 100;  // one epoch of frames this often
    QByteArray epoch = RtcmTestEpoch();
};

// A caster on 127.0.0.1 driven by the test's event loop.
class FaultCaster : public QObject {
public:
    explicit FaultCaster(FaultCasterOptions options = {});
    ~FaultCaster() override;
    quint16 Port() const;

    struct GgaUpload {
        qint64 atMs;  // since the caster started
        QByteArray line;
    };
    const QList<QByteArray>& Requests() const { return requests_; }  // header blocks as received
    const QList<GgaUpload>& GgaUploads() const { return gga_; }
    QByteArray StreamSent() const { return sent_; }  // correction bytes sent, in order
    int Logins() const { return logins_; }           // successful ones
    qint64 ElapsedMs() const { return clock_.elapsed(); }

private:
    struct Client;
    void OnConnection();
    void OnRead(Client& client);
    void Answer(Client& client, const QByteArray& head);
    void Pump(Client& client);

    FaultCasterOptions options_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Client>> clients_;
    QList<QByteArray> requests_;
    QList<GgaUpload> gga_;
    QByteArray sent_;
    int logins_ = 0;
    int dropsDone_ = 0;
    QElapsedTimer clock_;
};

// RTKLIB's str2str as an NTRIP caster on a free loopback port, fed from a pipe at a steady pace.
class Str2StrCaster {
public:
    static QString Program();  // empty when str2str is not installed
    Str2StrCaster(QByteArray user, QByteArray password, QByteArray mount);
    ~Str2StrCaster();
    // Starts it and the feed (one epoch every `intervalMs`); waits until it accepts connections.
    bool Start(int intervalMs = 100, QString* error = nullptr);
    void Stop();
    quint16 Port() const { return port_; }
    QByteArray Fed() const { return fed_; }  // everything written to its input

private:
    QByteArray user_, password_, mount_;
    quint16 port_ = 0;
    QProcess process_;
    QTimer feed_;
    QByteArray fed_;
    uint8_t seed_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
quint16 FreeLoopbackPort();
