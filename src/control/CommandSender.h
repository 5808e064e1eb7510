#pragma once
// The send variants every receiver command goes out by, all over the port's one write.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ReceiverPort;
struct ReceiverModel;

// A command made at run time: body (starting with "$"), "*", the two checksum digits, CR LF.
QByteArray ComposeCommand(QByteArrayView body);

// The text the FM/TMC buttons send: trimmed, cut at the first "(" (a comment) and trimmed
// again, with CR LF; empty when nothing is left.
QByteArray TmcCommandBytes(const QString& text);

class CommandSender {
public:
    CommandSender(ReceiverPort& port, ReceiverModel& model);

    bool PortOpen() const;
    // The bytes as they stand; true when the port took them for sending.
    bool Send(const QByteArray& bytes);
    // The same with its trace in the NMEA monitor (text, or hexadecimal for the binary
    // dialects).
    bool SendAndEcho(const QByteArray& bytes);
    // A UBX or F1 D9 command: the reply window of its dialect opens for 3 s first.
    bool SendUbx(const QByteArray& bytes);
    bool SendF1D9(const QByteArray& bytes);
    // FM/TMC receivers take their commands without a checksum and without any echo.
    bool SendTmcCommand(const QString& text);

private:
    ReceiverPort& port_;
    ReceiverModel& model_;
};
