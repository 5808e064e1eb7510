#include "nmea/NmeaText.h"
#include "pipeline/ReceivePipeline.h"

#include <cstring>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/UserPrompts.h"
#include "link/ReceiverPort.h"
#include "pipeline/LineConsumer.h"
#include "views/StatusBarModel.h"
#include "nmea/BinaryFrameChecks.h"
#include "nmea/NmeaChecksum.h"

namespace {
constexpr int kTrimUnknown = 180;  // unrecognised stream: keep this much while searching
constexpr int kTrimSirf = 128;
constexpr int kMaxUncut = 1024;  // no complete line in this much text: drop it
constexpr qint64 kScanSettleMs = 150;
constexpr qint64 kScanDwellMs = 2000;
constexpr int kDetectGiveUp = 8;

const QByteArray kSirfStart("\xA0\xA2", 2);
const QByteArray kSirfEnd("\xB0\xB3", 2);
const QByteArray kSirfIdle("\xA0\xA2\x00\x09\x09", 5);

// SiRF message 129: switch to NMEA at 9600 baud.
const QByteArray kSirfToNmea9600 = QByteArray::fromHex(
    "A0A2001881020101010101010101010101010001000100010000258001" "37B0B3");

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

bool HasNmeaPrefix(QByteArrayView text) {
    return HasBytes(text, "$GP") || HasBytes(text, "$GN") || HasBytes(text, "$GL") ||
           HasBytes(text, "$ZU");
}

void KeepLast(QByteArray& text, int n) {
    if (text.size() > n) text.remove(0, text.size() - n);
}
}  // namespace

const char* ProtocolStateName(int state) {
    static const char* const names[] = {"NULL", "UNKNOW", "SiRF", "NMEA",
                                        "ASCII", "BINARY", "AUTO", "AutoProtocol"};
    return state >= 0 && state < 8 ? names[state] : "";
}

const std::vector<SignatureRow>& SignatureTable(int probeRate) {
    // Rows 1-5 were taken from receivers on the bench. The rows after them are what the
    // start of an NMEA burst after an idle line ("$G...") looks like to a standard UART that
    // samples mid-bit and takes a low stop bit as the next start bit: they catch the same
    // streams on bridges that frame the garbage differently.
    static const std::vector<SignatureRow> probe19200 = {
        {Hex("008080F800F8"), Hex("00F88000F80078"), 4800},
        {Hex("008080F800F8"), Hex("00F88000F80078"), 4800},
        {Hex("60786000E6"), Hex("0086808680"), 9600},
        {Hex("60867E9800"), Hex("007E067E00"), 9600},
        {Hex("244750"), Hex("A0A2000909"), 19200},
        {Hex("001EF0C0F8001E0F"), {}, 4800},
        {Hex("60867E98"), {}, 9600},
    };
    static const std::vector<SignatureRow> probe115200 = {
        {Hex("00E0FC00FC1C"), Hex("00FCE0FC001C001C00"), 38400},
        {Hex("00E0F0FC00FC"), Hex("00FCE080FC00"), 38400},
        {Hex("60786000E6"), Hex("0086808680"), 57600},
        {Hex("60867E9800E6"), Hex("007E067E00"), 57600},
        {Hex("244750"), Hex("A0A2000909"), 115200},
        {Hex("00E070FE001C"), {}, 38400},
        {Hex("60867E98"), {}, 57600},
    };
    return probeRate == 115200 ? probe115200 : probe19200;
}

bool MatchSignature(int probeRate, QByteArrayView buffer, ProtocolState& protocol, int& rate) {
    // At 19200 the SiRF pattern of a row is tried first, at 115200 the NMEA pattern.
    const bool sirfFirst = probeRate != 115200;
    for (const SignatureRow& row : SignatureTable(probeRate)) {
        const QByteArray* order[2] = {&row.sirf, &row.nmea};
        if (!sirfFirst) std::swap(order[0], order[1]);
        for (const QByteArray* pattern : order) {
            if (pattern->isEmpty() || !HasBytes(buffer, QByteArrayView(*pattern))) continue;
            protocol = pattern == &row.sirf ? PsSirf : PsNmea;
            rate = row.trueRate;
            return true;
        }
    }
    return false;
}

ReceivePipeline::ReceivePipeline(ReceiverPort& port, StatusBarModel& status, UserPrompts& prompts,
                                 PipelineHost host)
    : port_(port), status_(status), prompts_(prompts), host_(std::move(host)) {
    timerC_.setInterval(35);
    connect(&timerC_, &QTimer::timeout, this, &ReceivePipeline::DrainStep);
    ResetRing();
}

void ReceivePipeline::ResetRing() {
    ring_.assign(RingSize, 0);
    writeIndex_ = readIndex_ = 1;
    busy_ = false;
}

void ReceivePipeline::OnPortData(qint64 count) {
    // A binary exchange (the SiRF version poll) reads the port itself meanwhile.
    if (receiveHandlingSuspended) return;
    if (busy_) {
        ++reentryCount;
        return;
    }
    busy_ = true;
    PushToRing(port_.ReadPort(count));
    busy_ = false;
}

void ReceivePipeline::PushToRing(QByteArrayView bytes) {
    qsizetype n = bytes.size();
    if (n == 0) return;
    arrivals_.Mark(n, Clock::Instance().TickMs());
    const char* src = bytes.data();
    const int w = writeIndex_ - 1, r = readIndex_ - 1;
    const int room = (r - w - 1 + RingSize) % RingSize;  // bytes that fit before the reader
    const bool overran = n > room;
    if (n > RingSize - 1) {  // only the newest RingSize - 1 bytes can be kept
        src += n - (RingSize - 1);
        n = RingSize - 1;
    }
    const qsizetype first = qMin<qsizetype>(n, RingSize - w);
    std::memcpy(ring_.data() + w, src, size_t(first));
    std::memcpy(ring_.data(), src + first, size_t(n - first));
    writeIndex_ = int((w + n) % RingSize) + 1;
    if (overran) {
        // The ring is full: give up the oldest bytes rather than the whole ring, so the
        // reader keeps the newest RingSize - 1 bytes.
        readIndex_ = writeIndex_ == RingSize ? 1 : writeIndex_ + 1;
        ++overrunCount;
    }
}

qint64 ReceivePipeline::LineArrivalTick() const {
    return lineLastKnown_ ? arrivals_.TickOf(lineLast_) : 0;
}

QByteArray ReceivePipeline::TakeRingBytes() {
    if (RingEmpty()) return {};
    const QByteArray chunk = TakeRingChunk();
    totalBytes += chunk.size();
    if (captureRaw) captureRaw(chunk);
    return chunk;
}

QByteArray ReceivePipeline::TakeRingChunk() {
    QByteArray chunk;
    const int r = readIndex_ - 1, w = writeIndex_ - 1;
    const char* base = reinterpret_cast<const char*>(ring_.data());
    if (w > r) {
        chunk = QByteArray(base + r, w - r);
    } else {
        chunk.reserve(RingSize - r + w);
        chunk.append(base + r, RingSize - r);
        chunk.append(base, w);
    }
    readIndex_ = writeIndex_;
    return chunk;
}

void ReceivePipeline::DrainStep() {
    ++drainCount;
    const qint64 now = Clock::Instance().TickMs();
    if (RingEmpty()) {
        if (++idleTicks >= 20) host_.startSecondTick();
        if (dataArrived) {
            if (scanActive && now - scanStart > kScanDwellMs) BaudScanStep();
            host_.startSecondTick();
            dataArrived = false;
        }
        return;
    }
    const QByteArray chunk = TakeRingChunk();
    bytesThisSecond += chunk.size();
    totalBytes += chunk.size();
    // The capture keeps every received byte, those of a baud scan's settle time included.
    if (captureRaw) captureRaw(chunk);
    if (scanActive && now - scanStart <= kScanSettleMs) return;  // the rate just changed
    if (port_.GetPortBaud() == 4800) host_.startSecondTick();
    if (receiveSuspend) return;
    dataArrived = true;
    rxTextBuffer += chunk;
    textEnd_ = arrivals_.Received();  // the ring gives up all it holds, the newest byte last
    idleTicks = 0;
    if (state_ == PsNmea) {
        const bool wasRunning = timerC_.isActive();
        timerC_.stop();
        ExtractSentences();
        if (wasRunning && host_.connected()) timerC_.start();
    } else if (!rxTextBuffer.isEmpty()) {
        if (HasNmeaPrefix(rxTextBuffer)) RecogniseNmea();
        host_.startSecondTick();
    }
    if (dataArrived && scanActive && now - scanStart > kScanDwellMs) BaudScanStep();
}

void ReceivePipeline::RecogniseNmea() {
    if (scanActive) {
        // NMEA seen while scanning is the scan's success at this rate: stop here, or the
        // scan would move on from the right rate when the next batch holds only a line tail.
        StopBaudScan();
        host_.rateSelected(port_.GetPortBaud());
    }
    SetProtocolState(PsNmea);
    nmeaSince = Clock::Instance().TickMs();
    status_.SetPanel(1, QStringLiteral("Baud Rate :%1").arg(port_.GetPortBaud()));
    host_.nmeaRecognised();
}

void ReceivePipeline::ExtractSentences() {
    // Work on a buffer of our own: handlers may process events (and receive more) meanwhile.
    QByteArray work = std::move(rxTextBuffer);
    rxTextBuffer = QByteArray();
    const bool identificationResult = lines_->ScanBufferBeforeLines(work);
    const char* data = work.constData();
    const qsizetype size = work.size();
    // The buffer ends with the newest byte drained, so a line end's place in the received
    // stream is counted back from there (binary frames the scan took out behind a line make
    // it look a little later than it was, never earlier).
    const quint64 workEnd = textEnd_;
    const bool positionsKnown = workEnd >= quint64(size);
    qsizetype start = 0;
    bool cut = false;
    qsizetype from = 0;  // where to look for the next LF
    while (from < size) {
        const char* lf = static_cast<const char*>(std::memchr(data + from, '\n', size_t(size - from)));
        if (!lf) break;
        const qsizetype pos = lf - data;
        from = pos + 1;
        if (pos == start || data[pos - 1] != '\r') continue;  // a lone LF belongs to the line
        const QByteArrayView line(data + start, pos - 1 - start);
        if (line.size() > 100) ++longLineCount;
        ++lineCount;
        lineLastKnown_ = positionsKnown;
        lineLast_ = workEnd - quint64(size - pos);
        lines_->DispatchSentence(line, identificationResult);
        start = pos + 1;
        cut = true;
    }
    lines_->ScanBufferAfterLines(work);
    if (cut) {
        work.remove(0, start);
    } else if (work.size() > kMaxUncut) {
        work.clear();
    }
    if (!rxTextBuffer.isEmpty()) work += rxTextBuffer;  // arrived while lines were handled
    rxTextBuffer = std::move(work);
}

void ReceivePipeline::SetProtocolState(ProtocolState state) {
    state_ = state;
    status_.SetPanel(3, QString::fromLatin1(ProtocolStateName(state)));
}

void ReceivePipeline::ClearBuffers() {
    rxTextBuffer.clear();
}

void ReceivePipeline::AcceptNmeaAfterRestart() {
    SetProtocolState(PsNmea);
    StopBaudScan();
    scanIndex = 0;
    scanPasses = 0;
}

void ReceivePipeline::ArmScanAfterRestart() {
    SetProtocolState(PsUnknown);
    scanIndex = 0;
    scanPasses = 0;
    scanActive = true;
    scanStart = Clock::Instance().TickMs();
}

bool ReceivePipeline::FindValidSentence() {
    KeepLast(rxTextBuffer, kTrimUnknown);
    if (HasBytes(rxTextBuffer, "@@Eq")) return false;
    qsizetype start = 0, lastEnd = -1;
    for (;;) {
        const qsizetype pos = rxTextBuffer.indexOf("\r\n", start);
        if (pos < 0) break;
        if (IsValidSentence(QByteArrayView(rxTextBuffer).sliced(start, pos - start))) {
            rxTextBuffer.remove(0, start);
            return true;
        }
        lastEnd = pos + 2;
        start = lastEnd;
    }
    if (lastEnd > 0) rxTextBuffer.remove(0, lastEnd);
    return false;
}

void ReceivePipeline::ProtocolStateStep() {
    switch (state_) {
    case PsUnknown:
        if (FindValidSentence()) {
            RecogniseNmea();
        } else {
            if (HasBytes(rxTextBuffer, kSirfIdle)) SetProtocolState(PsSirf);
            KeepLast(rxTextBuffer, kTrimSirf);
        }
        break;
    case PsSirf:
        SirfPrompt();
        break;
    case PsNmea:
        host_.nmeaStateStep();
        break;
    case PsAscii:
        SetProtocolState(PsUnknown);
        break;
    case PsAuto:
        if (detectSkip) {
            detectSkip = false;
            rxTextBuffer.clear();
            break;
        }
        AutoDetectStep();
        break;
    default:
        break;
    }
}

void ReceivePipeline::SirfPrompt() {
    host_.stopPeriodicTimers();
    const bool yes = prompts_.AskYesNo(
        QStringLiteral("GPS is in SiRF Binary mode.\r\n\r\nDo you want to switch to NMEA mode ?"));
    if (!yes) {
        if (offline) {
            // Decoding a file: nothing to close; keep looking for NMEA further on.
            SetProtocolState(PsUnknown);
            KeepLast(rxTextBuffer, kTrimSirf);
            return;
        }
        host_.closeConnection();
        return;
    }
    host_.startPeriodicTimers();
    DelayWithEvents(20);
    if (port_.SendToReceiver(kSirfToNmea9600)) {
        DelayWithEvents(150);
        DelayWithEvents(150);
        rxTextBuffer.clear();
        StartBaudScan();
    }
}

void ReceivePipeline::StartBaudScan() {
    autoSyncPressed = true;
    scanActive = true;
    scanStart = Clock::Instance().TickMs();
    scanIndex = 0;
    scanPasses = 0;
    status_.SetPanel(1, QStringLiteral("GPS Baud Rate Detection"));
    SetProtocolState(PsAutoProtocol);
}

void ReceivePipeline::StopBaudScan() {
    autoSyncPressed = false;
    scanActive = false;
}

void ReceivePipeline::BaudScanStep() {
    if (rxTextBuffer.isEmpty()) return;
    KeepLast(rxTextBuffer, kTrimUnknown);
    const QByteArrayView text(rxTextBuffer);
    if (HasBytes(text, "$GP") || HasBytes(text, "$GN") || HasBytes(text, "$GL") ||
        HasBytes(text, "$GB") || HasBytes(text, "$BD")) {
        StopBaudScan();
        host_.rateSelected(port_.GetPortBaud());
        SetProtocolState(PsUnknown);
        return;
    }
    if (HasBytes(text, kSirfStart) || HasBytes(text, kSirfEnd)) {
        SetProtocolState(PsSirf);
        StopBaudScan();
        host_.rateSelected(port_.GetPortBaud());
        return;
    }
    ++scanIndex;
    status_.AppendPanel(1, QStringLiteral("."));
    if (scanIndex > 6) {
        if (scanPasses > 7) {
            status_.SetPanel(1, QStringLiteral("can not find GPS Data"));
            scanActive = false;
            rxTextBuffer.clear();
            if (host_.connected()) host_.closeConnection();
            return;
        }
        status_.SetPanel(1, QStringLiteral("GPS Baud Rate Detection"));
        ++scanPasses;
        scanIndex = 1;
    }
    ProbeRate(BaudScanTable[scanIndex]);
    // Each rate gets its own settle time and dwell, counted from the change.
    scanStart = Clock::Instance().TickMs();
}

void ReceivePipeline::StartAutoDetect() {
    if (!port_.IsOpen()) {
        status_.SetPanel(1, QStringLiteral(" COM Port not Open !!"));
        return;
    }
    status_.SetPanel(1, QStringLiteral("GPS Baud Rate Detection"));
    if (state_ == PsAuto) return;
    probeRate = 19200;
    SetProtocolState(PsAuto);
    detectedRate = 0;
    ProbeRate(probeRate);
    DelayWithEvents(30);
    rxTextBuffer.clear();
}

void ReceivePipeline::ProbeRate(int rate) {
    port_.SetPortBaud(rate);
    // What came in before the change was sent at the old rate: judged at the new one, a busy
    // receiver's clean NMEA would name the wrong rate. A raw capture still keeps it.
    QByteArray stale = RingEmpty() ? QByteArray() : TakeRingChunk();
    stale += port_.ReadPort(port_.BytesWaiting());
    port_.PurgeInput();
    if (captureRaw && !stale.isEmpty()) captureRaw(stale);
    totalBytes += stale.size();
    rxTextBuffer.clear();
}

void ReceivePipeline::AutoDetectStep() {
    if (detectedRate != 0) return;
    ProtocolState protocol = PsNull;
    int rate = 0;
    if (MatchSignature(probeRate, rxTextBuffer, protocol, rate)) {
        SetProtocolState(protocol);
        detectedRate = rate;
        rxTextBuffer.clear();
        AfterSignatureMatch();
        return;
    }
    ++detectTries;
    status_.AppendPanel(1, QStringLiteral("."));
    if (detectTries >= kDetectGiveUp) {
        detectTries = 0;
        SetProtocolState(PsNull);
        const QString name = port_.GetPortName();
        if (host_.connected()) host_.closeConnection();
        status_.SetPanel(1, QString());
        prompts_.ShowInformation(QStringLiteral("%1 can not find GPS Data !!").arg(name));
        return;
    }
    if (detectTries % 2 == 0) {
        probeRate = probeRate == 19200 ? 115200 : 19200;
        DelayWithEvents(30);
        rxTextBuffer.clear();
        DelayWithEvents(20);
        ProbeRate(probeRate);
    }
}

void ReceivePipeline::AfterSignatureMatch() {
    detectTries = 0;
    host_.rateSelected(detectedRate);
    status_.SetPanel(1, QStringLiteral("Baud Rate :%1").arg(detectedRate));
    DelayWithEvents(30);
    port_.SetPortBaud(detectedRate);
    autoSyncPressed = false;
    DelayWithEvents(30);
    if (!powerModeQuerySent) {
        QByteArray cmd = QByteArray("$ZUVE,200,0") + NmeaChecksumText("$ZUVE,200,0");
        if (appendCrLf) cmd += "\r\n";
        port_.SendToReceiver(cmd);
        powerModeQuerySent = true;
    }
}

void ReceivePipeline::BaudDetectionButton() {
    if (HasBytes(rxTextBuffer, "$EPEP")) {
        port_.SendToReceiver(WithChecksumCrLf("$ZUVE,NMEA,ON"));
        return;
    }
    autoSyncPressed = true;
    if (host_.receiverIsUblox()) {
        status_.SetPanel(1, port_.IsOpen()
                                  ? QStringLiteral("GPS Baud Rate :%1").arg(host_.selectedRate())
                                  : QString());
    } else if (state_ == PsNull || state_ == PsUnknown) {
        StartAutoDetect();
    }
    autoSyncPressed = false;
}
