/*
 * Wraps the receiver port's single write in variants: one adds a checksum, one forces the echo,
 * two open a dialect's reply window first, and one cleans up a TMC command.
 */
#include "control/CommandSender.h"

#include "link/ReceiverPort.h"
#include "model/ReceiverModel.h"
#include "nmea/NmeaChecksum.h"

QByteArray ComposeCommand(QByteArrayView body) {
    return WithChecksumCrLf(body);
}

QByteArray TmcCommandBytes(const QString& text) {
    QString command = text.trimmed();
    const qsizetype comment = command.indexOf(u'(');
    // Example: " AT+X (tune) " becomes "AT+X" with CR LF, while a line that starts with "(" ends
    // up empty.
    if (comment >= 0) command = command.left(comment).trimmed();
    if (command.isEmpty()) return {};
    return command.toLatin1() + "\r\n";
}

CommandSender::CommandSender(ReceiverPort& port, ReceiverModel& model)
    : port_(port), model_(model) {}

bool CommandSender::PortOpen() const {
    return port_.IsOpen();
}

bool CommandSender::Send(const QByteArray& bytes) {
    return port_.SendToReceiver(bytes);
}

bool CommandSender::SendAndEcho(const QByteArray& bytes) {
    // Whoever had the echo on (a transfer saves and restores it) keeps it as it was.
    const bool before = port_.EchoEnabled();
    port_.SetEchoEnabled(true);
    const bool sent = port_.SendToReceiver(bytes);
    port_.SetEchoEnabled(before);
    return sent;
}

bool CommandSender::SendUbx(const QByteArray& bytes) {
    // The reply window opens before the write, so it is already open when the bytes leave.
    model_.OpenUbxReplyWindow();
    return port_.SendToReceiver(bytes);
}

bool CommandSender::SendF1D9(const QByteArray& bytes) {
    model_.OpenF1D9ReplyWindow();
    return port_.SendToReceiver(bytes);
}

bool CommandSender::SendTmcCommand(const QString& text) {
    const QByteArray bytes = TmcCommandBytes(text);
    // Empty bytes are refused without touching the port.
    return !bytes.isEmpty() && port_.SendToReceiver(bytes);
}
