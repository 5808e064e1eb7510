/*
 * Parses the host's rate, baud and port-setting commands for several receiver families and turns
 * each into an outcome. The outcome holds the reply the receiver sends and, when the command is
 * accepted, the new baud rate or output rates. The handlers only read the current port settings;
 * the caller applies what the outcome carries. SimOutputRates::Filter then picks, for each epoch,
 * the sentences whose rate divides it.
 */
#include "sim/SimSettingCommands.h"

#include <QList>
#include <algorithm>
#include <cmath>

#include "sim/SimFraming.h"
#include "sim/SimQueries.h"

namespace {

using S = SimSentence;

constexpr int kStandardBauds[] = {4800,  9600,   14400,  19200,  38400,
                                  57600, 115200, 230400, 460800, 921600};

// The fields of "$NAME,f1,f2,...*hh" after the name.
QList<QByteArray> Fields(QByteArrayView line) {
    // Everything from '*' on is dropped and the name is removed, so "$PMTK251,38400*hh" gives the
    // single field "38400" and an empty line gives no fields.
    const qsizetype star = line.indexOf('*');
    QList<QByteArray> fields = line.first(star < 0 ? line.size() : star).toByteArray().split(',');
    fields.removeFirst();
    return fields;
}

std::optional<int> Number(const QByteArray& field) {
    bool ok = false;
    // Surrounding whitespace is allowed; an empty or non-numeric field gives nullopt.
    const int value = field.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

uint32_t Le32(QByteArrayView bytes, qsizetype at) {
    uint32_t v = 0;
    // Reads four little-endian bytes without bounds checks; callers check the size first.
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

QByteArray PutLe32(QByteArray bytes, qsizetype at, uint32_t value) {
    // Works on a copy and writes the value low byte first.
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray TwoBytes(uint8_t a, uint8_t b) {
    QByteArray out;
    return out.append(char(a)).append(char(b));
}

// Where the rate sits in a family's port-settings frame.
struct PortLayout {
    uint8_t sync1, sync2;
    // Payload length a set command must have.
    qsizetype payloadSize;
    // Offset of the little-endian rate inside the payload.
    qsizetype baudAt;
    QByteArray defaults;  // the payload with the rate field still zero
    qsizetype portAt;     // where the port number is; -1: the frame names no port
    // The port number this receiver answers for.
    uint8_t port;
};

// UBX: UART 1, 8N1, rate, UBX+NMEA+RTCM in, UBX+NMEA out, no flags.
const PortLayout kUbxPort = {
    0xB5, 0x62, 20, 8, QByteArray::fromHex("01 00 0000 d0080000 00000000 0700 0300 0000 0000"),
    0,    1};
// F1 D9: port 0, then the rate.
const PortLayout kHedPort = {0xF1, 0xD9, 8, 4, QByteArray(8, '\0'), -1, 0};

SimCommandOutcome PortConfig(const PortLayout& layout, QByteArrayView frame,
                             const SimPortSettings& now) {
    // Strips the 6 header bytes and the 2 checksum bytes, so the frame must hold at least 8 bytes.
    const QByteArrayView payload = frame.sliced(6, frame.size() - 8);
    const auto reply = [&](uint8_t cls, uint8_t id, QByteArrayView body) {
        return SimFletcherFrame(layout.sync1, layout.sync2, cls, id, body);
    };
    // A payload too short to hold the port byte is taken as addressed to this port.
    const bool ourPort = layout.portAt < 0 || payload.size() <= layout.portAt ||
                         uint8_t(payload[layout.portAt]) == layout.port;
    SimCommandOutcome out;
    out.reply = reply(0x05, 0x00, TwoBytes(0x06, 0x00));  // NAK unless it works out
    if (!ourPort) return out;
    // The poll answer is the family's defaults with the current rate written in.
    if (payload.size() <= 1) {  // a poll
        out.reply = reply(0x06, 0x00, PutLe32(layout.defaults, layout.baudAt, uint32_t(now.baud)));
        return out;
    }
    // Any other length, or a rate that is not standard, keeps the NAK.
    if (payload.size() != layout.payloadSize) return out;
    const int baud = int(Le32(payload, layout.baudAt));
    if (!SimStandardBaud(baud)) return out;
    out.reply = reply(0x05, 0x01, TwoBytes(0x06, 0x00));
    out.baud = baud;
    return out;
}

}  // namespace

std::vector<SimSentence> SimOutputRates::Filter(const std::vector<SimSentence>& order,
                                                qint64 epoch) const {
    std::vector<SimSentence> due;
    for (SimSentence s : order) {
        const int n = every[size_t(s)];
        // A rate n sends the sentence on every nth epoch, so n = 5 gives epochs 0, 5 and 10; 0 or
        // less switches it off. The result keeps the order of `order`.
        if (n > 0 && epoch % n == 0) due.push_back(s);
    }
    return due;
}

bool SimStandardBaud(int baud) {
    // Only the listed rates pass, so 115200 is accepted but 100000 is not.
    return std::find(std::begin(kStandardBauds), std::end(kStandardBauds), baud) !=
           std::end(kStandardBauds);
}

SimCommandOutcome SimMtkSetBaud(QByteArrayView line, const SimPortSettings&) {
    const QList<QByteArray> fields = Fields(line);
    // A missing or non-numeric field gets the same failure reply as a rate that is not listed.
    const std::optional<int> baud = fields.isEmpty() ? std::nullopt : Number(fields[0]);
    SimCommandOutcome out;
    if (!baud || !SimStandardBaud(*baud)) {
        out.reply = SimNmeaSentence("PMTK001,251,2");  // understood, not done
        return out;
    }
    out.reply = SimNmeaSentence("PMTK001,251,3");
    out.baud = *baud;
    return out;
}

SimCommandOutcome SimMtkSetOutput(QByteArrayView line, const SimPortSettings&) {
    static constexpr S kFieldOrder[] = {S::Gll, S::Rmc, S::Vtg, S::Gga, S::Gsa, S::Gsv};
    const QList<QByteArray> fields = Fields(line);
    SimCommandOutcome out;
    // A lone "-1" restores the default rates.
    if (fields.size() == 1 && fields[0] == "-1") {
        out.rates = SimOutputRates{};
        out.reply = SimNmeaSentence("PMTK001,314,3");
        return out;
    }
    SimOutputRates rates;
    // At least six fields are needed, each from 0 to 5, and extra fields are ignored. Any bad
    // field leaves the rates unset and answers ",2".
    bool valid = fields.size() >= qsizetype(std::size(kFieldOrder));
    for (size_t i = 0; valid && i < std::size(kFieldOrder); ++i) {
        const std::optional<int> n = Number(fields[qsizetype(i)]);
        valid = n && *n >= 0 && *n <= 5;
        if (valid) rates.Of(kFieldOrder[i]) = *n;
    }
    if (!valid) {
        out.reply = SimNmeaSentence("PMTK001,314,2");
        return out;
    }
    out.rates = rates;
    out.reply = SimNmeaSentence("PMTK001,314,3");
    return out;
}

SimCommandOutcome SimSirfSetOutput(QByteArrayView line, const SimPortSettings& now) {
    static constexpr S kMessages[] = {S::Gga, S::Gll, S::Gsa, S::Gsv, S::Rmc, S::Vtg};
    const QList<QByteArray> fields = Fields(line);
    SimCommandOutcome out;  // SiRF receivers answer nothing
    if (fields.size() < 3) return out;
    const std::optional<int> message = Number(fields[0]);
    const std::optional<int> mode = Number(fields[1]);
    const std::optional<int> seconds = Number(fields[2]);
    if (!message || *message < 0 || *message >= int(std::size(kMessages))) return out;
    // A non-numeric mode also fails, since an empty optional compares unequal to 0.
    if (mode != 0 || !seconds || *seconds < 0 || *seconds > 255) return out;  // 01 is a query
    SimOutputRates rates = now.rates;
    rates.Of(kMessages[*message]) =
        *seconds == 0 ? 0 : std::max(1, int(std::lround(*seconds * now.rateHz)));
    out.rates = rates;
    return out;
}

SimCommandOutcome SimPairSetBaud(QByteArrayView line, const SimPortSettings&) {
    const QList<QByteArray> fields = Fields(line);
    SimCommandOutcome out;
    // The first two fields must both be 0; a non-numeric one compares unequal and fails.
    const bool uart0 = fields.size() >= 3 && Number(fields[0]) == 0 && Number(fields[1]) == 0;
    const std::optional<int> baud = fields.size() >= 3 ? Number(fields[2]) : std::nullopt;
    if (!uart0 || !baud || !SimStandardBaud(*baud)) {
        out.reply = SimNmeaSentence("PAIR001,864,4");  // parameter error
        return out;
    }
    out.reply = SimNmeaSentence("PAIR001,864,0");
    out.baud = *baud;
    return out;
}

SimCommandOutcome SimUbxPortConfig(QByteArrayView frame, const SimPortSettings& now) {
    return PortConfig(kUbxPort, frame, now);
}

SimCommandOutcome SimHedPortConfig(QByteArrayView frame, const SimPortSettings& now) {
    return PortConfig(kHedPort, frame, now);
}
