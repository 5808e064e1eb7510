/*
 * Builds RTCM 3 test frames and epochs, and runs two NTRIP casters on loopback for
 * correction-stream tests. FaultCaster treats each connection as a Client and collects its header
 * block in OnRead. Answer then picks noise, a source table, a 401 or a login. A login starts the
 * client's timer, and Pump writes the configured epoch on each tick, cutting and closing a marked
 * connection once it reaches its byte limit. Lines a client sends after login are kept as timed
 * GGA uploads, along with header blocks, login counts and every streamed byte, for the test to
 * check. Str2StrCaster instead starts str2str with an ntripc output and writes a fresh epoch to
 * its standard input on a timer.
 */
#include "CasterFixtures.h"

#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "TestSupport.h"
#include "sim/SimRtkCorrections.h"

// The message starts with the 12-bit message number and the seed's low 4 bits, followed by
// bodyBytes of a pattern made from type and seed, so frames differ by seed. The header's 10-bit
// length field holds 2 + bodyBytes, which must stay at most 1021.
QByteArray RtcmTestFrame(int type, int bodyBytes, uint8_t seed) {
    QByteArray message;
    // For 1005 (0x3ED) this byte is 0x3E, and the next is 0xD0 combined with the seed's low
    // nibble.
    message.append(char((type >> 4) & 0xFF));
    message.append(char(((type & 0x0F) << 4) | (seed & 0x0F)));
    for (int i = 0; i < bodyBytes; ++i) message.append(char((i * 37 + seed * 11 + type) & 0xFF));
    const int length = int(message.size());
    QByteArray frame;
    // Example: type 1005 with 17 body bytes gives length 19, so the header is D3 00 13.
    frame.append(char(0xD3)).append(char((length >> 8) & 0x03)).append(char(length & 0xFF));
    frame.append(message);
    // The CRC covers the three header bytes and the message, and is appended most significant byte
    // first.
    const uint32_t crc = SimCrc24q(frame);
    frame.append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return frame;
}

QList<int> RtcmTestEpochTypes() {
    return {1005, 1074, 1084, 1094, 1124, 1230};
}

QByteArray RtcmTestEpoch(uint8_t seed) {
    // Sizes near what a real base sends: a short station message, longer MSM4 observations.
    const int sizes[] = {17, 180, 140, 160, 150, 6};
    QByteArray epoch;
    const QList<int> types = RtcmTestEpochTypes();
    // sizes[i] belongs to types[i], and both lists hold six entries. With these sizes an epoch is
    // 701 bytes: 653 body bytes plus 8 per frame for the message number, header and CRC.
    for (int i = 0; i < types.size(); ++i) epoch += RtcmTestFrame(types[i], sizes[i], seed);
    return epoch;
}

quint16 FreeLoopbackPort() {
    QTcpServer probe;
    // Listening on port 0 lets the system pick the port; 0 is returned when even that fails.
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// ---------------------------------------------------------------- FaultCaster

struct FaultCaster::Client {
    QTcpSocket* socket = nullptr;
    // Bytes read but not yet used: the header block before login, and unfinished GGA lines after
    // it.
    QByteArray input;
    bool streaming = false;
    bool chunked = false;
    // Marks this connection as one to be closed once sentHere reaches dropAfterBytes.
    bool dropThis = false;
    // Correction bytes written on this connection, counted against the drop limit.
    qint64 sentHere = 0;
    QTimer timer;
};

FaultCaster::FaultCaster(FaultCasterOptions options)
    : options_(std::move(options)), server_(new QTcpServer(this)) {
    EnsureApplication();
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &FaultCaster::OnConnection);
    // clock_ starts here, so GGA times and ElapsedMs count from construction.
    clock_.start();
}

FaultCaster::~FaultCaster() {
    // Timers are stopped and sockets aborted first, so no Pump or read callback runs on a Client
    // while clients_ and server_ are torn down.
    for (auto& client : clients_) {
        client->timer.stop();
        client->socket->abort();
    }
}

quint16 FaultCaster::Port() const {
    return server_->serverPort();
}

void FaultCaster::OnConnection() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto client = std::make_unique<Client>();
        client->socket = socket;
        Client* c = client.get();
        // The lambdas hold a raw Client pointer. It stays valid because each Client lives on the
        // heap and clients_ never removes one before destruction.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnRead(*c); });
        connect(&c->timer, &QTimer::timeout, this, [this, c] { Pump(*c); });
        connect(socket, &QTcpSocket::disconnected, this, [c] { c->timer.stop(); });
        clients_.push_back(std::move(client));
    }
}

void FaultCaster::OnRead(Client& client) {
    client.input += client.socket->readAll();
    if (!client.streaming) {
        // Nothing is answered until the blank line that ends the header block; bytes after it stay
        // in input for the streaming part below.
        const qsizetype end = client.input.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = client.input.left(end + 4);
        client.input.remove(0, end + 4);
        requests_ << head;
        Answer(client, head);
    }
    // Answer may have just switched to streaming, so the same read goes on to GGA lines that
    // arrived together with the request.
    if (!client.streaming) return;
    // Whatever the client sends while streaming are its GGA lines.
    for (qsizetype end = client.input.indexOf("\r\n"); end >= 0;
         end = client.input.indexOf("\r\n")) {
        // Only complete lines are taken; a line still missing its CRLF waits in input for the next
        // read.
        gga_ << GgaUpload{clock_.elapsed(), client.input.left(end)};
        client.input.remove(0, end + 2);
    }
}

void FaultCaster::Answer(Client& client, const QByteArray& head) {
    QTcpSocket* socket = client.socket;
    // Garbage answers every header block the same way and leaves the connection open.
    if (options_.fault == CasterFault::Garbage) {
        socket->write(QByteArray("\x01\x02garbage from nowhere\xff\xfe\r\nmore noise\r\n\r\n"));
        return;
    }
    // From "GET /MNT HTTP/1.1" the path is "/MNT" and the mount is "MNT"; a request line with no
    // path gives an empty mount.
    const QByteArray firstLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = firstLine.split(' ');
    const QByteArray path = parts.size() > 1 ? parts[1] : QByteArray();
    const QByteArray mount = path.mid(1);
    const bool version2 = head.contains("Ntrip-Version: Ntrip/2.0");
    // An empty or unknown mount gets the source table, with one STR line per configured mount, and
    // the connection closes after it.
    if (mount.isEmpty() || !options_.mountPoints.contains(QString::fromLatin1(mount))) {
        QByteArray table;
        for (const QString& m : options_.mountPoints)
            table += "STR;" + m.toLatin1() +
                     ";Test;RTCM 3.3;1005(10),1074(1);2;GPS;TEST;TWN;"
                     "24.78;121.01;1;0;sim;none;B;N;9600;\r\n";
        table += "CAS;127.0.0.1;2101;Test;none;0;TWN;24.78;121.01;0.0.0.0;0;\r\n";
        if (options_.fault != CasterFault::TableWithoutEnd) table += "ENDSOURCETABLE\r\n";
        socket->write(
            "SOURCETABLE 200 OK\r\nServer: FaultCaster\r\nContent-Type: text/plain\r\n"
            "Content-Length: " +
            QByteArray::number(table.size()) + "\r\n\r\n" + table);
        socket->disconnectFromHost();
        return;
    }
    // The credentials must appear as this exact header line, spelled and cased as here; anything
    // else gets a 401 and a close.
    const QByteArray expected =
        "Authorization: Basic " + (options_.user + ':' + options_.password).toBase64() + "\r\n";
    if (!head.contains(expected)) {
        socket->write("HTTP/1.0 401 Unauthorized\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    ++logins_;
    client.streaming = true;
    // Chunked only when the request asked for NTRIP 2 and the options enable it; version 1 logins
    // get the bare ICY reply.
    client.chunked = version2 && options_.chunked;
    // With DropAfterBytes, the first `drops` successful logins are marked; later logins stream
    // without limit.
    client.dropThis = options_.fault == CasterFault::DropAfterBytes && dropsDone_ < options_.drops;
    if (client.dropThis) ++dropsDone_;
    if (version2)
        socket->write(QByteArray("HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\n") +
                      (client.chunked ? "Transfer-Encoding: chunked\r\n" : "") +
                      "Content-Type: gnss/data\r\n\r\n");
    else
        socket->write("ICY 200 OK\r\n");
    // Stall sends the login reply but never starts the timer.
    if (options_.fault == CasterFault::Stall) return;
    client.timer.start(options_.intervalMs);
    // The first epoch goes out at once instead of one interval later.
    Pump(client);
}

void FaultCaster::Pump(Client& client) {
    // A closed or closing socket stops the timer, so a dropped client is not pumped again.
    if (client.socket->state() != QAbstractSocket::ConnectedState) {
        client.timer.stop();
        return;
    }
    QByteArray data = options_.epoch;
    // Example: with dropAfterBytes 1000 and a 701-byte epoch, the first tick sends 701 and the
    // second only 299, then the connection closes. With 0, nothing is sent and it closes on the
    // first tick.
    if (client.dropThis && client.sentHere + data.size() > options_.dropAfterBytes)
        data.truncate(qMax<qint64>(0, options_.dropAfterBytes - client.sentHere));
    if (!data.isEmpty()) {
        if (client.chunked) {
            // Two chunks an epoch, cut in the middle of a frame.
            const qsizetype half = data.size() / 2;
            for (const QByteArray& piece : {data.left(half), data.mid(half)})
                client.socket->write(QByteArray::number(piece.size(), 16) + ";ext=1\r\n" + piece +
                                     "\r\n");
        } else {
            client.socket->write(data);
        }
        client.sentHere += data.size();
        // sent_ holds payload only, without chunk framing, for all clients in write order.
        sent_ += data;
    }
    if (client.dropThis && client.sentHere >= options_.dropAfterBytes) {
        client.timer.stop();
        // flush pushes the cut epoch out before the close.
        client.socket->flush();
        client.socket->disconnectFromHost();
    }
}

// ---------------------------------------------------------------- str2str

QString Str2StrCaster::Program() {
    return QStandardPaths::findExecutable(QStringLiteral("str2str"));
}

Str2StrCaster::Str2StrCaster(QByteArray user, QByteArray password, QByteArray mount)
    : user_(std::move(user)), password_(std::move(password)), mount_(std::move(mount)) {
    EnsureApplication();
    // Each tick writes a new epoch with the next seed, only while the process runs, and records it
    // in fed_ so tests can compare what comes out of the caster.
    QObject::connect(&feed_, &QTimer::timeout, [this] {
        if (process_.state() != QProcess::Running) return;
        const QByteArray epoch = RtcmTestEpoch(seed_++);
        process_.write(epoch);
        fed_ += epoch;
    });
}

Str2StrCaster::~Str2StrCaster() {
    Stop();
}

bool Str2StrCaster::Start(int intervalMs, QString* error) {
    const QString program = Program();
    if (program.isEmpty()) {
        if (error) *error = QStringLiteral("str2str is not installed (package rtklib)");
        return false;
    }
    // The port is chosen here because it must be known to build the output address passed to
    // str2str.
    port_ = FreeLoopbackPort();
    const QString out = QStringLiteral("ntripc://%1:%2@:%3/%4")
                            .arg(QString::fromLatin1(user_), QString::fromLatin1(password_))
                            .arg(port_)
                            .arg(QString::fromLatin1(mount_));
    // Standard output goes to the test's own output, and standard error is discarded.
    process_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(program, {QStringLiteral("-out"), out});
    if (!process_.waitForStarted(5000)) {
        if (error) *error = QStringLiteral("str2str did not start: ") + process_.errorString();
        return false;
    }
    // The feed starts before the readiness check, so epochs are already flowing while the check
    // runs.
    feed_.start(intervalMs);
    // Ready once it accepts a connection.
    const bool up = WaitUntil(
        [this] {
            // Each probe tries for up to 100 ms and aborts at once; the whole check gives up after
            // 5 s.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            const bool ok = probe.waitForConnected(100);
            probe.abort();
            return ok;
        },
        5000);
    // On time-out the process is left running; Stop, also called by the destructor, ends it.
    if (!up && error) *error = QStringLiteral("str2str does not listen on port %1").arg(port_);
    return up;
}

void Str2StrCaster::Stop() {
    feed_.stop();
    if (process_.state() == QProcess::NotRunning) return;
    // terminate asks the process to end; kill follows if it has not ended within 2 s.
    process_.terminate();
    if (!process_.waitForFinished(2000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}
