#pragma once
// What goes over the wire to an NTRIP caster and how its answers are read: the requests of
// both protocol versions, the source table, the answer to a mount-point login and the chunked
// transfer encoding of version 2. Pure functions and one small decoder; no sockets.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

enum class NtripVersion { V1 = 1, V2 = 2 };

// "KORVANE_GPSWisp/" and the program version without its "V:" ("0.99d8").
QByteArray NtripAgentProduct();

// The source table request: "GET / HTTP/1.0" (version 1) or an HTTP/1.1 request with the
// "Ntrip-Version: Ntrip/2.0" header (version 2). `host` is "address:port" for the Host header.
QByteArray SourceTableRequest(NtripVersion version, const QString& host);
// The login to a mount point with HTTP Basic authentication of "user:password".
QByteArray MountPointRequest(NtripVersion version, const QString& host, const QString& mountPoint,
                             const QString& user, const QString& password);

struct SourceTable {
    bool complete = false;    // "ENDSOURCETABLE" was found
    QStringList mountPoints;  // the second ';' field of every "STR;" line, in order
};
// Reads a source table answer (headers included; version 2 bodies already de-chunked).
SourceTable ParseSourceTable(QByteArrayView reply);

enum class LoginAnswer {
    Incomplete,    // the header has not all arrived yet
    Streaming,     // "ICY 200 OK" or an HTTP 200 answer: the corrections follow
    Unauthorized,  // 401
    SourceTable,   // the caster does not know the mount point and sends its table instead
    Refused,       // any other status line
    Garbage,       // not an answer of a caster at all
};
struct LoginReply {
    LoginAnswer answer = LoginAnswer::Incomplete;
    bool chunked = false;       // "Transfer-Encoding: chunked" (version 2)
    qsizetype headerBytes = 0;  // where the stream starts in what was received
    QByteArray statusLine;      // the first line, for the monitor
};
// Reads the start of the caster's answer to a login.
LoginReply ParseLoginReply(QByteArrayView received);

// Undoes HTTP/1.1 chunked transfer encoding fed in pieces cut anywhere. A stream that breaks
// the encoding (a size that is not hexadecimal, a missing line end) sets Failed() and yields
// nothing more.
class ChunkedDecoder {
public:
    QByteArray Feed(QByteArrayView bytes);
    bool Failed() const { return state_ == State::Failed; }
    bool Finished() const { return state_ == State::Done; }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done, Failed };
    State state_ = State::Size;
    QByteArray line_;
    qint64 remaining_ = 0;
};
