#pragma once
#include <QJsonObject>

class DrCalibration;

// The calibration as the headless report gives it: the speed source, the sensor state and
// the countdown as shown, each step's state, the receiver's four flags and the abort message.
QJsonObject DrCalibrationJson(const DrCalibration& dr);
