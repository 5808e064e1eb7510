/*
 * Identifies the receiver on the port while the model is unidentified. SendVersionQueryBurst sends
 * a fixed series of query strings and frames with short waits. ScheduleStep repeats that burst on
 * every second step and gives up once its count passes nine, and RunIdentificationChain hands the
 * received buffer and the model state to RunRecognisers. On a match, Apply writes the result and
 * follow-up deadlines into the model, Complete updates the caption, panels, monitor, features and
 * parser family, and then the recogniser's timed commands go out. DelayWithEvents lets events run,
 * so burstRunning_, pollRunning_ and chainRunning_ keep these exchanges from overlapping; offline,
 * every method here skips its sends.
 */
#include "model/Identification.h"

#include <QLocale>
#include <QSignalBlocker>

#include "app/DelayWithEvents.h"
#include "app/UserPrompts.h"
#include "link/ReceiverPort.h"
#include "model/DispatcherHooks.h"
#include "model/ReceiverFamily.h"
#include "model/ReceiverModel.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/MonitorModel.h"
#include "views/CaptionModel.h"
#include "views/StatusBarModel.h"
#include "model/Recognisers.h"
#include "nmea/NmeaChecksum.h"

namespace {

// UBX poll of the version message (class 0A id 04).
const QByteArray kUbxVersionPoll = QByteArray::fromHex("b5620a0400000e34");
// F1 D9 queries of HED receivers: model (0A 05), version (0A 04), configuration (06 43).
const QByteArray kF1D9ModelQuery = QByteArray::fromHex("f1d90a0500000f37");
const QByteArray kF1D9VersionQuery = QByteArray::fromHex("f1d90a0400000e34");
const QByteArray kF1D9ConfigQuery = QByteArray::fromHex("f1d90643000049e1");
// EASY status queries: MediaTek answers "$PMTK869,2,<on>[,<days>]", Airoha "$PAIR491,...".
const QByteArray kMtkEasyQuery("$PMTK869,0*29\r\n");
const QByteArray kAirohaEasyQuery("$PAIR491*36\r\n");
// SiRF message 132: poll the software version.
const QByteArray kSirfVersionPoll = QByteArray::fromHex("a0a2000284000084b0b3");

constexpr int kSirfPollRate = 38400;
constexpr int kFmTmcLayout = 5;  // the first of the FM/TMC window layouts (5 to 7)
// kSirfPollTries polls are made per attempt, and at most kSirfPollMaxAttempts attempts are made
// until Reset clears the count.
constexpr int kSirfPollTries = 5;
constexpr int kSirfPollMaxAttempts = 3;

const char* ProtocolRadioItem(int family) {
    switch (family) {
        case FamUblox:
            return "ublox";
        case FamMTK:
            return "MTK";
        case FamST:
            return "ST";
        case FamHED:
            return "HED";
        default:
            return "";
    }
}

}  // namespace

// True only for a Chinese system locale in China or Taiwan.
bool SystemLanguageIsGb5() {
    const QLocale locale = QLocale::system();
    if (locale.language() != QLocale::Chinese) return false;
    const QLocale::Territory t = locale.territory();
    return t == QLocale::China || t == QLocale::Taiwan;
}

void ShowVersionCaption(const FirmwareIdentity& identity, CaptionModel& caption) {
    const char* open = identity.family == FamRTK ? " (KORVANE RTK:" : " (";
    caption.ShowWithSuffix(QLatin1String(open) + QString::fromLatin1(identity.versionText) +
                           QLatin1Char(')'));
}

Identification::Identification(ReceiverModel& model, TwsNMEA& nmea, ReceiverPort& port,
                               StatusBarModel& status, MonitorModel& monitor, UserPrompts& prompts,
                               CaptionModel& caption, const DispatcherHooks& hooks,
                               IdentificationHost host)
    : model_(model),
      nmea_(nmea),
      port_(port),
      status_(status),
      monitor_(monitor),
      prompts_(prompts),
      caption_(caption),
      hooks_(hooks),
      host_(std::move(host)) {}

// Clears the burst bookkeeping, the poll attempts, completion and the identified features; the
// identity fields are not reset here.
void Identification::Reset() {
    lastBurstSecond = -1;
    burstCount = 0;
    sirfPollAttempts = 0;
    completed = false;
    matchedBy.clear();
    model_.features = IdentifiedFeatures();
    model_.hedConfigQueryAt = 0;
}

bool Identification::Send(const QByteArray& bytes) {
    return port_.SendToReceiver(bytes);
}

bool Identification::SendF1D9(const QByteArray& frame) {
    model_.OpenF1D9ReplyWindow();
    return Send(frame);
}

void Identification::OnNmeaRecognised() {
    FirmwareIdentity& id = model_.identity;
    // Only the first recognition of a connection starts the schedule; the drain step may see
    // NMEA before the one-second tick runs, and then the first tick in the NMEA state sends it.
    if (id.identified || id.queryCount != 0) return;
    if (!offline && !host_.secondTickRunning()) return;
    SendVersionQueryBurst();
    // Counting this burst makes ScheduleStep start at 1, so its next burst comes at count 2.
    ++id.queryCount;
}

void Identification::ScheduleStep() {
    FirmwareIdentity& id = model_.identity;
    if (id.identified) return;
    // Trace: counts 0, 2, 4, 6 and 8 send a burst, and odd counts only wait. Count 9 shows the
    // unknown caption, and the step after it gives up. A burst that returns early still counts.
    if (id.queryCount < 9) {
        if (id.queryCount % 2 == 0) SendVersionQueryBurst();
        ++id.queryCount;
    } else if (id.queryCount == 9) {
        caption_.ShowWithSuffix(QStringLiteral(" (?\?)"));
        ++id.queryCount;
    } else {
        // Given up until the next connection; the rest of the program runs with family 0.
        id.armed = false;
        id.identified = true;
    }
}

void Identification::SendVersionQueryBurst() {
    FirmwareIdentity& id = model_.identity;
    if (id.identified) return;
    if (!offline && !host_.secondTickRunning()) return;
    // A tick inside the waits of a burst or of the SiRF poll must not start another one.
    if (burstRunning_ || pollRunning_) return;
    // armed lets RunIdentificationChain work, and lastBurstSecond times the HedQueries model and
    // version queries for one and two seconds later.
    id.armed = true;
    lastBurstSecond = model_.sessionSecond;
    ++burstCount;
    if (offline) return;  // decoding a file: replies in it identify, nothing is sent

    burstRunning_ = true;
    ReceiverModel& m = model_;
    // Each wait lets events run, which is why the guard above exists.
    DelayWithEvents(20);
    Send("\r\n$pdtinfo\r\n");
    Send(WithChecksumCrLf("$ZUVE,VER"));
    DelayWithEvents(30);
    model_.OpenUbxReplyWindow();
    Send(kUbxVersionPoll);
    DelayWithEvents(10);
    Send("\r\n$PERDSYS,VERSION*2C\r\n");
    DelayWithEvents(20);
    Send("\r\n" + WithChecksumCrLf("$ZUVE,201"));
    DelayWithEvents(70);
    if (id.queryCount > 1) {
        // ST parts answer the parameter query; not in the first burst, where they are still busy.
        DelayWithEvents(70);
        Send("$PSTMGETPAR,1500\r\n");
        m.idFlags.stParameterReplyExpected = true;
        DelayWithEvents(50);
    }
    Send(WithChecksumCrLf("$PKVTGETSWVER,1"));
    DelayWithEvents(70);
    Send("$PAIR10605*38\r\n");
    DelayWithEvents(30);
    if (Send("\r\n$PMTK605*31\r\n")) DelayWithEvents(20);
    Send("$PLTCM,V\r\n");
    DelayWithEvents(70);
    Send("$PSRF125*21\r\n");
    DelayWithEvents(80);
    Send("\r\n" + WithChecksumCrLf("$ZUVE,GET,VER"));
    DelayWithEvents(10);
    Send("$PUNV,GETCONFIG,09*48\r\n");
    burstRunning_ = false;
}

// engineReply is set by Apply through Deadline(3). Once it has passed and the engine family is not
// FamMTK, the module is marked TD on panel 11, skyBdsForced is set and the sky background hook is
// told.
void Identification::ReplyDeadlines() {
    ReceiverModel& m = model_;
    // A dead-reckoning module whose engine did not answer "$PMTK605" carries a TD engine.
    if (m.windows.engineReply != 0 && m.sessionSecond > m.windows.engineReply) {
        m.windows.engineReply = 0;
        if (m.engineFamily != FamMTK) {
            m.idFlags.engineText = "TD";
            status_.SetPanel(11, QStringLiteral("TD"));
            m.features.skyBdsForced = true;
            if (hooks_.skyBackgroundChanged) hooks_.skyBackgroundChanged();
        }
    }
}

void Identification::HedQueries() {
    ReceiverModel& m = model_;
    if (offline || pollRunning_) return;
    // Until a match completes, the model query goes out one session second after the last burst
    // and the version query two seconds after. The equality test means a skipped second also skips
    // its query.
    if (!completed && lastBurstSecond >= 0) {
        if (int64_t(m.sessionSecond) == lastBurstSecond + 1)
            SendF1D9(kF1D9ModelQuery);
        else if (int64_t(m.sessionSecond) == lastBurstSecond + 2)
            SendF1D9(kF1D9VersionQuery);
    }
    // Clearing the deadline first sends the configuration query once.
    if (m.hedConfigQueryAt != 0 && m.sessionSecond >= m.hedConfigQueryAt) {
        m.hedConfigQueryAt = 0;
        SendF1D9(kF1D9ConfigQuery);
    }
}

// The EASY status queries scheduled after a match; the replies set status panel 11.
void Identification::AirohaQueryDeadlines() {
    ReceiverModel& m = model_;
    // A zero deadline means none is pending. A due deadline is cleared either way, and the query
    // is sent only when live and when the family is FamAG or FamRTK.
    if (m.windows.airohaEasyQuery == 0 || m.sessionSecond < m.windows.airohaEasyQuery) return;
    m.windows.airohaEasyQuery = 0;
    const ReceiverFamily family = m.identity.family;
    if (!offline && (family == FamAG || family == FamRTK)) Send(kAirohaEasyQuery);
}

void Identification::EasyQuery() {
    ReceiverModel& m = model_;
    if (m.windows.easyQuery == 0 || m.sessionSecond < m.windows.easyQuery) return;
    m.windows.easyQuery = 0;
    const ReceiverFamily family = m.identity.family;
    if (!offline && (family == FamMTK || family == FamCM2)) Send(kMtkEasyQuery);
}

bool Identification::RunIdentificationChain(QByteArray& buffer) {
    ReceiverModel& m = model_;
    FirmwareIdentity& id = m.identity;
    // Returns true only when a recogniser matched and its result was applied. chainRunning_ stops
    // nested calls that arrive through event handling during the poll or the command waits.
    if (buffer.isEmpty() || !id.armed || id.identified || chainRunning_) return false;
    chainRunning_ = true;

    RecogniserInput in;
    in.buffer = buffer;
    in.identity = id;
    in.flags = m.idFlags;
    in.features = m.features;
    in.ubxWindowOpen = m.IsOpen(m.windows.ubx);
    in.bdsGsvSeen = nmea_.state.bdsSeen;
    in.stDrMode = stDrMode;
    in.stDrOdometerOption = stDrOdometerOption;
    in.antennaDistance = antennaDistance;
    in.systemLanguageGb5 = SystemLanguageIsGb5();
    in.portBaud = port_.GetPortBaud();
    // The binary version poll is offered only when live, on an open port not at 4800 baud, with
    // fewer than three attempts used. It appends what it reads to the caller's buffer.
    if (sirfBinaryPollEnabled && !offline && port_.IsOpen() && in.portBaud != 4800 &&
        sirfPollAttempts < kSirfPollMaxAttempts)
        in.sirfVersionPoll = [this, &buffer] { return SirfBinaryVersionPoll(buffer); };

    RecogniserResult r;
    const int row = RunRecognisers(in, r);
    // What a recogniser learns on the way is kept even without a match.
    if (!r.modelPrefix.isEmpty()) m.idFlags.modelPrefix = r.modelPrefix;
    if (r.antennaReportSeen) id.antennaReport = true;
    if (!r.warning.isEmpty()) prompts_.ShowError(r.warning);
    // The SiRF poll lets events run: another batch may have identified the receiver meanwhile.
    if (row < 0 || id.identified) {
        chainRunning_ = false;
        return false;
    }
    matchedBy = RecogniserTable()[size_t(row)].name;
    // Apply must run first, because Complete reads the family and flags that Apply writes.
    Apply(r);
    Complete();
    // Decoding a file: nothing goes out, so nothing is waited for either.
    for (const TimedCommand& c : r.commands) {
        if (offline) break;
        // Each command waits its own delay before it is sent.
        if (c.delayMs > 0) DelayWithEvents(c.delayMs);
        Send(c.bytes);
    }
    chainRunning_ = false;
    return true;
}

void Identification::Apply(const RecogniserResult& r) {
    ReceiverModel& m = model_;
    // The antenna report flag is read before the identity is overwritten and then ORed back, so a
    // report seen earlier survives.
    const bool antennaReport = m.identity.antennaReport || r.antennaReportSeen;
    m.identity = r.identity;
    m.identity.identified = true;
    m.identity.displaySet = CsALL;
    m.identity.antennaReport = m.identity.antennaReport || antennaReport;
    m.idFlags = r.flags;
    m.features = r.features;
    if (r.engineFamily) m.engineFamily = *r.engineFamily;
    if (!r.engineText.isEmpty()) {
        m.idFlags.engineText = r.engineText;
        status_.SetPanel(11, QString::fromLatin1(r.engineText));
    }
    if (!r.panel1Text.isEmpty()) status_.SetPanel(1, QString::fromLatin1(r.panel1Text));
    // These deadlines arm the follow-up queries that the deadline methods send once the session
    // second reaches them.
    if (r.easyQuery) m.windows.easyQuery = m.Deadline(2);
    if (r.airohaEasyQuery) m.windows.airohaEasyQuery = m.Deadline(2);
    if (r.awaitEngineReply) m.windows.engineReply = m.Deadline(3);
    if (r.appendPmtk705) {
        m.windows.pmtk705Append = m.Deadline(3);
        m.windows.pmtk705Appended = false;
    }
    if (r.sirfTagWindow) m.windows.sirfTag = m.Deadline(8);
    // HedQueries sends the configuration query in the next session second.
    if (r.hedConfigQuery) m.hedConfigQueryAt = m.sessionSecond + 1;
}

void Identification::Complete() {
    ReceiverModel& m = model_;
    FirmwareIdentity& id = m.identity;
    IdentifiedFeatures& ui = m.features;
    const int family = id.family;
    completed = true;

    ui.protocolRadio = ProtocolRadioItem(family);
    if (family == FamUblox || family == FamHED) m.display.commandBoxText = "HEXCMD:";
    if (family == FamSiRF4 && id.versionText.contains("RPATCH.")) id.vuRuvo = true;

    ui.statusBarShown = true;
    ui.startLoggingEnabled = true;
    ShowVersionCaption(model_.identity, caption_);
    id.armed = false;
    monitor_.SetDrawMode(MonitorModel::DrawMode::Colour);
    // FM/TMC receivers get their own colour table and window layout, where "$PUN" lines show.
    monitor_.SetTmcColours(family == FamTMC);
    m.dispatchOptions.layoutMode = m.idFlags.fmTuner ? kFmTmcLayout : 0;
    if (family != FamUnknown && !offline) Send("\r\n");

    const DispatcherHooks& hooks = hooks_;
    if (hooks.skyBackgroundChanged) hooks.skyBackgroundChanged();
    if (hooks.satelliteGridRefresh) hooks.satelliteGridRefresh();
    // A FamSiRF receiver with an FM tuner shows RSC on panel 10 instead of its family label.
    const bool rsc = family == FamSiRF && m.idFlags.fmTuner;
    status_.SetPanel(
        10, rsc ? QStringLiteral("RSC") : QString::fromLatin1(ReceiverFamilyLabel(family)));

    ui.hedTtffGroup = family == FamHED;
    ui.hdRawOption = family == FamHED;
    ui.warmOnOption = family == FamUblox || family == FamMTK;
    ui.pmtk120Option = family == FamMTK;

    ui.layoutWidth = 1218;
    ui.layoutHeight = m.idFlags.fmTuner ? 692 : 650;
    ui.assistButtonVisible = id.airohaEpo || id.mtkEpo || id.sgee || id.hdAgps;
    nmea_.options.receiverFamily = uint8_t(family);
}

std::optional<QByteArray> Identification::SirfBinaryVersionPoll(QByteArray& buffer) {
    // The attempt is counted before anything can fail, so failed polls also use up the limit.
    ++sirfPollAttempts;
    pollRunning_ = true;
    // Receive handling is suspended and port signals are blocked until the end, so the reads below
    // get the bytes.
    host_.suspendReceiveHandling(true);
    // The bytes of the exchange are read here, not by the receive notification.
    const QSignalBlocker quietPort(&port_);
    std::optional<QByteArray> version;

    DelayWithEvents(100);
    const int baud = port_.GetPortBaud();
    const QByteArray toBinary = WithChecksumCrLf("$PSRF100,0,38400,8,1,0");
    // If the switch command cannot be sent, the failure goes to the monitor, no poll is made and
    // the result stays empty.
    if (!Send(toBinary)) {
        monitor_.AddToMonitor("...[" + toBinary.trimmed() + "]....CMD Fail !!");
    } else {
        DelayWithEvents(250);
        port_.SetPortBaud(kSirfPollRate);
        DelayWithEvents(250);
        // Up to 2048 bytes already waiting after the rate change are read and dropped.
        port_.ReadPort(std::min<qint64>(2048, port_.BytesWaiting()));
        // Each poll appends up to 4096 read bytes to the buffer and searches the whole buffer. The
        // loop stops at the first version found.
        for (int i = 0; i < kSirfPollTries && !version; ++i) {
            Send(kSirfVersionPoll);
            DelayWithEvents(0);
            DelayWithEvents(100);
            buffer += port_.ReadPort(std::min<qint64>(4096, port_.BytesWaiting()));
            version = FindSirfVersionString(buffer);
        }
        // Back to NMEA at the rate the receiver had, whether it answered or not.
        Send(SirfSwitchToNmeaFrame(baud));
        DelayWithEvents(100);
        port_.SetPortBaud(baud);
    }
    host_.suspendReceiveHandling(false);
    pollRunning_ = false;
    return version;
}
