#pragma once
// Reading what the user typed into the command console: hexadecimal byte strings after
// "HEXCMD:", text commands with a comment in parentheses, and a checksum typed by hand.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The entry is a byte string: its first seven characters are "HEXCMD:" in any case.
bool IsHexCommand(const QString& text);
// The digits of a byte string: the text after "HEXCMD:", trimmed, every space removed.
QString HexCommandDigits(const QString& text);

enum class HexError { None, Length, Digit };  // odd or empty / a character that is no hex digit
struct HexCommand {
    HexError error = HexError::None;
    QByteArray bytes;
};
// Two hexadecimal digits (0-9, A-F, a-f) a byte.
HexCommand ParseHexDigits(const QString& digits);

// The command part of a typed line: the trimmed text up to the first "(" (the rest is a
// comment and never sent), trimmed.
QString CommandPart(const QString& text);

// The command carries its own checksum when its first "*" stands at position 6 or later
// (counted from 1).
bool CarriesOwnChecksum(QByteArrayView command);
// That checksum is right: the command ends in "*" and two upper-case hexadecimal digits that
// match the XOR of the characters between the first one and the "*".
bool OwnChecksumValid(QByteArrayView command);
