#pragma once
// The ST dead-reckoning sentences the calibration follows, read field by field (the sentence
// name is field 1): "$PSTMDRCAL,..." the receiver's calibration status, "$PSTMSENMSG,3,..."
// odometer counts, "$PSTMSENMSG,1,..." the UART speed feed, "$PSTMSENMSG,14,..." CAN speed.
#include <QByteArrayView>
#include <QString>
#include <array>
#include <optional>

enum class DrSentenceKind { None, Status, Odometer, UartSpeed, CanSpeed };

// Which of the sentences the line is (by the text it contains, as the dispatcher hands it).
DrSentenceKind DrSentenceKindOf(QByteArrayView line);

// "DRCAL,": fields 2 to 5 as texts (DR, odometer scale, gyro gain, gyro offset), and whether
// each of fields 2, 3, 4, 5, 7 and 8 is "1".
struct DrStatusFields {
    std::array<QString, 4> texts;
    std::array<bool, 6> on{};
};
DrStatusFields ParseDrStatus(QByteArrayView line);

// Field 4 of a sensor sentence as a whole number (odometer count) or a decimal (CAN speed).
std::optional<int> DrOdometerCount(QByteArrayView line);
std::optional<double> DrCanSpeedKmh(QByteArrayView line);

// The UART feed counts only as a whole sentence with a correct checksum.
bool DrSentenceChecksumOk(QByteArrayView line);
