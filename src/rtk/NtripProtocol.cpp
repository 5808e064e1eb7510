/*
 * Builds the NTRIP requests and parses the caster's answers. Requests come in the version 1 form
 * (HTTP/1.0 with a user agent) or the version 2 form (HTTP/1.1 with Host and Ntrip-Version
 * headers), each ending with an empty line. ParseSourceTable takes mount point names from the STR
 * records of a complete source table; ParseLoginReply sorts the first bytes after a login into
 * streaming, refusal, source table or garbage, and says where the stream begins and whether it is
 * chunked. ChunkedDecoder then strips HTTP chunk framing from the stream, keeping its state across
 * calls so the bytes may arrive in pieces of any size.
 */
#include "rtk/NtripProtocol.h"

#include "views/ProgramTexts.h"

namespace {
const QByteArray kCrLf("\r\n");

QByteArray AgentLine() {
    return "User-Agent: NTRIP " + NtripAgentProduct() + kCrLf;
}

QByteArray Version2Headers(const QString& host) {
    return "Host: " + host.toLatin1() + kCrLf + "Ntrip-Version: Ntrip/2.0" + kCrLf + AgentLine();
}

// Lines that end with CR LF (a last line without one is not taken).
QList<QByteArrayView> CrLfLines(QByteArrayView text) {
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // For example "a\r\nb\r\nc" gives "a" and "b"; the unterminated "c" is left out.
    for (qsizetype end = text.indexOf(kCrLf, start); end >= 0; end = text.indexOf(kCrLf, start)) {
        lines << text.sliced(start, end - start);
        start = end + 2;
    }
    return lines;
}
}  // namespace

QByteArray NtripAgentProduct() {
    // The product token is the program version text without its first two characters.
    return "KORVANE_GPSWisp/" + QByteArray(kVersionText).mid(2);
}

QByteArray SourceTableRequest(NtripVersion version, const QString& host) {
    if (version == NtripVersion::V2)
        return "GET / HTTP/1.1" + kCrLf + Version2Headers(host) + "Connection: close" + kCrLf +
               kCrLf;
    return "GET / HTTP/1.0" + kCrLf + AgentLine() + kCrLf;
}

QByteArray MountPointRequest(NtripVersion version, const QString& host, const QString& mountPoint,
                             const QString& user, const QString& password) {
    // Basic authorization is base64 of "user:password" in UTF-8; for example "a:b" becomes "YTpi".
    const QByteArray credentials = (user + u':' + password).toUtf8().toBase64();
    const QByteArray path = "GET /" + mountPoint.trimmed().toLatin1();
    const QByteArray authorization = "Authorization: Basic " + credentials + kCrLf;
    if (version == NtripVersion::V2)
        return path + " HTTP/1.1" + kCrLf + Version2Headers(host) + authorization + kCrLf;
    return path + " HTTP/1.0" + kCrLf + AgentLine() + authorization + kCrLf;
}

SourceTable ParseSourceTable(QByteArrayView reply) {
    SourceTable table;
    // The table counts as complete once ENDSOURCETABLE appears anywhere in the reply; before that
    // no mount point is returned.
    table.complete = reply.indexOf(QByteArrayView("ENDSOURCETABLE")) >= 0;
    if (!table.complete) return table;
    for (const QByteArrayView line : CrLfLines(reply)) {
        // Only stream records: a caster or network record may mention "STR;" in its text.
        const QByteArrayView trimmed = line.trimmed();
        if (!trimmed.startsWith(QByteArrayView("STR;"))) continue;
        const QList<QByteArray> fields = trimmed.toByteArray().split(';');
        // The second field of a record such as "STR;NAME;..." is the mount point; order and
        // duplicates are kept.
        if (fields.size() >= 2 && !fields[1].trimmed().isEmpty())
            table.mountPoints << QString::fromLatin1(fields[1].trimmed());
    }
    return table;
}

LoginReply ParseLoginReply(QByteArrayView received) {
    LoginReply reply;
    const qsizetype firstEnd = received.indexOf(kCrLf);
    if (firstEnd < 0) {
        // A caster's first line is short; a long run without a line end is something else.
        if (received.size() > 256) reply.answer = LoginAnswer::Garbage;
        // Without a first line end the answer is left as constructed, so the caller can keep
        // reading.
        return reply;
    }
    reply.statusLine = received.first(firstEnd).toByteArray();
    const QByteArrayView status = received.first(firstEnd);
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    if (status.startsWith("SOURCETABLE")) {
        reply.answer = LoginAnswer::SourceTable;
        return reply;
    }
    const bool icy = status.startsWith("ICY ");
    const bool http = status.startsWith("HTTP/1.");
    if (!icy && !http) {
        reply.answer = LoginAnswer::Garbage;
        return reply;
    }
    // For example "HTTP/1.1 404 Not Found" gives code 404 and Refused; only "401" is reported as
    // Unauthorized.
    const QList<QByteArray> parts = status.toByteArray().split(' ');
    const QByteArray code = parts.size() > 1 ? parts[1] : QByteArray();
    if (code == "401") {
        reply.answer = LoginAnswer::Unauthorized;
        return reply;
    }
    if (code != "200") {
        reply.answer = LoginAnswer::Refused;
        return reply;
    }
    // Only the exact "ICY 200 OK" prefix is taken at once; for "ICY 200 OK\r\n\r\n" the stream
    // starts at byte 14, and with a single line end at byte 12. Other ICY 200 lines wait for the
    // header end like HTTP.
    if (icy && status.startsWith("ICY 200 OK")) {
        // The stream follows the status line, after an empty line when the caster sends one.
        reply.headerBytes = firstEnd + 2;
        if (received.sliced(firstEnd + 2).startsWith(kCrLf)) reply.headerBytes = firstEnd + 4;
        reply.answer = LoginAnswer::Streaming;
        return reply;
    }
    if (headerEnd < 0) return reply;  // the headers are still coming
    // Cutting at headerEnd + 2 keeps the last header's CR LF, so CrLfLines includes that line.
    for (const QByteArrayView line : CrLfLines(received.first(headerEnd + 2)))
        if (line.toByteArray().toLower().simplified() == "transfer-encoding: chunked")
            reply.chunked = true;
    reply.headerBytes = headerEnd + 4;
    reply.answer = LoginAnswer::Streaming;
    return reply;
}

QByteArray ChunkedDecoder::Feed(QByteArrayView bytes) {
    QByteArray out;
    qsizetype at = 0;
    // Failed and Done are final: later calls return nothing.
    while (at < bytes.size() && state_ != State::Failed && state_ != State::Done) {
        switch (state_) {
            case State::Size:
            case State::Trailer: {
                const char c = bytes[at++];
                if (c != '\n') {
                    line_.append(c);
                    // Size and trailer lines are limited to 256 bytes, so a stream without line
                    // ends cannot grow line_ without limit.
                    if (line_.size() > 256) state_ = State::Failed;
                    continue;
                }
                // A line end must be CR LF; a bare LF fails the decoder.
                if (!line_.endsWith('\r')) {
                    state_ = State::Failed;
                    continue;
                }
                line_.chop(1);
                if (state_ == State::Trailer) {
                    if (line_.isEmpty()) state_ = State::Done;
                    line_.clear();
                    continue;
                }
                // Chunk extensions after ';' are ignored.
                const qsizetype extension = line_.indexOf(';');
                const QByteArray size = (extension < 0 ? line_ : line_.left(extension)).trimmed();
                line_.clear();
                bool ok = false;
                // The size is hexadecimal: "1A" gives 26 data bytes. For "5\r\nhello\r\n0\r\n\r\n"
                // the output is "hello" and the state becomes Done.
                remaining_ = size.toLongLong(&ok, 16);
                if (!ok || size.isEmpty() || remaining_ < 0) {
                    state_ = State::Failed;
                    continue;
                }
                // A zero size starts the trailer, whose lines are skipped until an empty one.
                state_ = remaining_ == 0 ? State::Trailer : State::Data;
                continue;
            }
            case State::Data: {
                // remaining_ carries over between calls, so a chunk may span several reads.
                const qsizetype take = qMin<qint64>(remaining_, bytes.size() - at);
                out.append(bytes.sliced(at, take));
                at += take;
                remaining_ -= take;
                if (remaining_ == 0) state_ = State::DataEnd;
                continue;
            }
            case State::DataEnd: {
                const char c = bytes[at++];
                line_.append(c);
                // The two bytes after the data may arrive in separate calls; anything other than
                // CR LF fails.
                if (line_.size() < 2) continue;
                state_ = line_ == kCrLf ? State::Size : State::Failed;
                line_.clear();
                continue;
            }
            default:
                break;
        }
    }
    return out;
}
