#pragma once
#include <cstdint>

// What the receive pipeline currently takes the stream to be.
enum ProtocolStateCode : uint8_t {
    PsNull = 0, PsUnknown = 1, PsSirf = 2, PsNmea = 3, PsAscii = 4, PsBinary = 5, PsAuto = 6,
    PsAutoProtocol = 7,
};
using ProtocolState = uint8_t;
// "NULL", "UNKNOW", "SiRF", "NMEA", "ASCII", "BINARY", "AUTO", "AutoProtocol".
const char* ProtocolStateName(int state);
