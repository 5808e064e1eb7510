#pragma once
#include <QByteArrayView>
#include <QString>

// The speed source of an ST dead-reckoning receiver, named by its firmware version: the
// second "_"-field of the version ("STDB_O_1.0": odometer pulses), a leading "1500," (the
// parameter number of the reply) left out.
enum DrSensorType : int {
    DrSensorUnknown = 0,
    DrSensorOdometer = 1,  // 'O'
    DrSensorUart = 2,      // 'G' or 'U'
    DrSensorCan = 3,       // 'C'
};

DrSensorType DrSensorTypeFromVersion(QByteArrayView version);

// The caption of the source button ("UART", "CAN"; "-" otherwise) and the source as the
// report names it ("odometer", "UART", "CAN"; empty when not identified).
QString DrSourceButtonText(int type);
QString DrSourceText(int type);
