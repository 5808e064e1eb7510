/*
 * Routes a GNSS receiver's receive stream: a scan of the whole buffer before it is split into
 * lines, per-line dispatch, then a scan after the lines. The first scan runs identification on the
 * untouched buffer, then cuts Airoha, F1 D9 and UBX binary out. The F1 D9 frames are kept in
 * keptF1D9_ and decoded only by ScanBufferAfterLines, so the two scans must run in that order
 * around the lines. Each line passes pre-scans, drop rules, Stage (proprietary replies, monitor,
 * log, restart acknowledgement) and the standard NMEA parser, with state kept in the shared
 * ReceiverModel and NmeaState. Outside effects go through hooks and host callbacks.
 */
#include "model/SentenceDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/UserPrompts.h"
#include "link/ReceiverPort.h"
#include "model/Identification.h"
#include "model/ReceiverModel.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/MonitorModel.h"
#include "views/CaptionModel.h"
#include "views/StatusBarModel.h"
#include "model/RestartAck.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"
#include "nmea/SentenceType.h"
#include "pipeline/ArrivalTimes.h"

namespace {

// Two-byte sync patterns, used as a cheap presence test before the frame searches.
const QByteArrayView kUbxSync("\xB5\x62", 2);
const QByteArrayView kAirohaSync("\x04\x24", 2);
const QString kDegree(QChar(0x00B0));

}  // namespace

// Where the '$' of a line are. Almost every line holds a single one at its start, so a marker
// that begins with '$' can only be found there, and a line whose one '$' is not followed by 'P'
// holds none of the "$P..." replies: the ordinary talker sentences skip those checks cheaply.
struct SentenceDispatcher::LineShape {
    // Index of the first '$', or -1 when the line has none.
    qsizetype firstDollar = -1;
    // True when another '$' follows the first, so markers may sit anywhere in the line.
    bool moreDollars = false;

    explicit LineShape(QByteArrayView line) {
        if (line.isEmpty()) return;
        const char* data = line.data();
        // memchr is bounded by the view's size, since the view need not end in a NUL.
        const auto* first = static_cast<const char*>(std::memchr(data, '$', size_t(line.size())));
        if (!first) return;
        firstDollar = first - data;
        const qsizetype from = firstDollar + 1;
        // from is at most the size; when the '$' is the last byte, memchr searches zero bytes and
        // finds nothing.
        moreDollars = std::memchr(data + from, '$', size_t(line.size() - from)) != nullptr;
    }
    // Same answer as HasBytes(line, marker) for a marker that begins with '$'.
    bool Has(QByteArrayView line, QByteArrayView marker) const {
        if (firstDollar < 0) return false;
        if (moreDollars) return HasBytes(line, marker);
        // Example: "$GPGGA,..." has firstDollar 0 and no second '$', so Has("$PUNV,ERR,") becomes
        // a prefix test at 0 that fails at 'G'. With "xx$PKVR,INJ,..." the prefix test starts at
        // index 2.
        return PrefixIs(line.sliced(firstDollar), marker);
    }
    // Whether any "$P..." marker can occur in the line.
    bool MayHaveProprietary(QByteArrayView line) const {
        // A second '$' could open a "$P" anywhere, so the answer is yes. Otherwise only the byte
        // after the single '$' decides.
        return moreDollars ||
               (firstDollar >= 0 && firstDollar + 1 < line.size() && line[firstDollar + 1] == 'P');
    }
};

namespace {

// Whether the line holds "GGA" anywhere. A talker sentence's fields carry no 'G' as a rule,
// so after its address one memchr over the fields usually settles it.
bool HoldsGga(QByteArrayView line) {
    // Example: in "$GNGGA,..." the address loop finds "GGA" at i = 3. In "$GPRMC,..." it fails and
    // the search resumes at index 4, since starts at 1 to 3 were just checked.
    if (line.size() > 7 && line[0] == '$' && line[6] == ',') {
        for (int i = 1; i <= 3; ++i)
            if (line[i] == 'G' && line[i + 1] == 'G' && line[i + 2] == 'A') return true;
        return HasBytes(line.sliced(4), "GGA");
    }
    // Lines not shaped like a talker sentence are searched whole.
    return HasBytes(line, "GGA");
}

bool ContainsAny(QByteArrayView line, std::initializer_list<const char*> markers) {
    for (const char* marker : markers)
        if (HasBytes(line, QByteArrayView(marker))) return true;
    return false;
}

// snprintf returns the length it wanted. The length is clamped to 0..199, so a longer text is cut
// to the 200-byte buffer and an error gives an empty array.
QByteArray Printf(const char* format, auto... args) {
    char text[200];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return QByteArray(text, qBound(0, n, int(sizeof text) - 1));
}

// The text after "marker," up to the first '*' after the marker (to the end when none).
QByteArrayView TextAfterMarker(QByteArrayView line, qsizetype at, qsizetype markerLength) {
    // Example: at 0 and length 8 on "$PMTK705,X1.2*00", from moves past the comma to 9, the star
    // is at 13, and the result is "X1.2". A marker followed directly by '*' gives an empty view.
    qsizetype from = at + markerLength;
    if (from < line.size() && line[from] == ',') ++from;
    const qsizetype star = line.indexOf('*', at);
    const qsizetype to = star >= 0 ? star : line.size();
    return from < to ? line.sliced(from, to - from) : QByteArrayView();
}

// The version text with an earlier recogniser's prefix taken off.
QByteArray WithoutPrefix(const QByteArray& text, QByteArrayView prefix) {
    // Example: "SiRF V: 4.1" with prefix "SiRF V: " gives "4.1", so rebuilding the text does not
    // stack the prefix.
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

double SignedDegrees(QByteArrayView value, QByteArrayView hemisphere, char negative) {
    double x = 0;
    // An unparsable value gives 0, not a partial coordinate.
    if (!StrToFloatDot(value, x)) return 0;
    const double degrees = NmeaToDegrees(x);
    // Only a one-character hemisphere equal to `negative` flips the sign. An empty or longer field
    // leaves it positive.
    return hemisphere.size() == 1 && hemisphere[0] == negative ? -degrees : degrees;
}

// Antenna words of the text sentences, tried in order: the first row with a match wins.
struct AntennaWordRow {
    uint8_t status;
    std::initializer_list<const char*> words;
};
// The first row whose words occur sets the status, so order decides when several words appear. The
// trailing '*' ties most words to the field just before the checksum.
const AntennaWordRow kAntennaWords[] = {
    {AntennaOk, {"US=OK*", "NA OK*", "ANT_OK*"}},
    {AntennaOpen, {"US=OPEN*", "NA OPEN*", "ANT_OPEN*"}},
    {AntennaShort, {"US=SHORT*", "NA SHORT", "ANT_SHORT*"}},
};

// Replies that stay out of the monitor while the version queries are answered.
constexpr const char* kQuietMarkers[] = {
    "$PAIR10605,",  "$PAIR999,",    "$PAIR001,",   "inv format*", "$PKVTVER,",
    "$PSTM",        "$ZUVE,",       "ZUVE,201",    "PMTK869",     "PMTK705",
    "PMTK001,353,", "PKVTGETSWVER", "PLTCM,V",     "PSRF125",     "$PSTMGETSWVER",
    "$PSRF101,0,0", "$PSTMVER",     "$PUNV,START", "$Fail,0*3E"};

}  // namespace

// Holds references only: the model, parser, views, port, prompts and identification must outlive
// the dispatcher. The host callbacks are moved in.
SentenceDispatcher::SentenceDispatcher(ReceiverModel& model, TwsNMEA& nmea, MonitorModel& monitor,
                                       StatusBarModel& status, ReceiverPort& port,
                                       UserPrompts& prompts, CaptionModel& caption,
                                       Identification& identification, DispatcherHooks& dispatcherHooks,
                                       DispatcherHost host)
    : hooks(dispatcherHooks),
      model_(model),
      nmea_(nmea),
      monitor_(monitor),
      status_(status),
      port_(port),
      prompts_(prompts),
      caption_(caption),
      identification_(identification),
      host_(std::move(host)) {}

// Returns the model to a new-session state. With sessionSecond 0 and quietUntil_ at
// QuietWindowSeconds, MonitorEcho hides the quiet replies for that many opening seconds.
void SentenceDispatcher::ResetReceiverModel() {
    ReceiverModel& m = model_;
    m.sessionSecond = 0;
    quietUntil_ = QuietWindowSeconds;
    m.identity = FirmwareIdentity();
    m.antennaStatus = AntennaUnknown;
    m.fixValid = false;
    m.usedCount = 0;
    m.typeSeen.fill(false);
    m.dataSeen = false;
    m.lastGgaText.clear();
    m.restartAckTime = TickTime();
    m.lastGridRefresh = 0;
    m.engineVersion.clear();
    m.engineFamily = 0;
    m.idFlags = IdentificationFlags();
    m.windows = ReplyWindows();
    m.satsInView.clear();
    m.validSentences = 0;
    m.typeCounts.fill(0);
    m.requests = DispatchRequests();
    m.display = DispatchDisplay();
    m.ubxNmeaOutput = UbxNmeaOutputTable();
    // Frames kept from the old session must not be decoded in the new one.
    keptF1D9_.clear();
    if (hooks.clearSatelliteViews) hooks.clearSatelliteViews();
}

void SentenceDispatcher::ShowAndLog(QByteArrayView text) {
    monitor_.AddToMonitor(text);
    // Lines always reach the monitor; they are logged only while logging is on and the hook is
    // set.
    if (logging_ && hooks.logLine) hooks.logLine(text);
}

// Both copies are cleared together, since DispatchSentence copies the parser's flag into the model
// after every parse.
void SentenceDispatcher::ClearFixValid() {
    nmea_.state.fixValid = false;
    model_.fixValid = false;
}

// ---------------------------------------------------------------- buffer scan before lines

bool SentenceDispatcher::ScanBufferBeforeLines(QByteArray& buffer) {
    // Each batch starts without kept frames; step E refills them.
    keptF1D9_.clear();
    if (buffer.isEmpty()) return false;
    ReceiverModel& m = model_;
    const FirmwareIdentity& id = m.identity;

    // A: a u-blox receiver's answers to the NMEA rate polls, wherever they are in the batch.
    if (id.family == FamUblox && HasBytes(buffer, kUbxSync)) {
        // These frames are only read, not cut, so they stay in the buffer for the later steps and
        // the lines.
        for (const BinaryFrame& frame : FindFrames(buffer, FrameSync::Ubx))
            if (frame.checksumOk && frame.cls == 0x06 && frame.id == 0x01)
                RecordUbxRate(frame.Payload());
    }

    // B: time-pulse report, looked for in a few batches after the query.
    if (m.requests.timePulseBatches > 0) {
        // Counts down per batch, so the search stops after the set number of batches even when no
        // report arrives.
        --m.requests.timePulseBatches;
        TimePulseReport(buffer);
    }

    // C: identification, before anything is cut out of the buffer.
    bool identificationResult = false;
    // Runs once armed and until identified, on the uncut buffer, so binary version replies are
    // still present.
    if (id.armed && !id.identified)
        identificationResult = identification_.RunIdentificationChain(buffer);

    // D: Airoha binary replies of an identified AG / RTK receiver.
    if ((id.family == FamAG || id.family == FamRTK) && id.identified &&
        HasBytes(buffer, kAirohaSync)) {
        // The pieces are cut out of `buffer`, so the line splitter never sees them.
        for (const QByteArray& piece : CutAirohaPieces(buffer))
            if (hooks.airohaFrame) hooks.airohaFrame(piece);
    }

    // E: F1 D9 frames wait for the lines to be handled.
    if (id.family == FamUnknown || id.family == FamHED)
        keptF1D9_ = CutFrames(buffer, FrameSync::F1D9);

    // F: UBX replies while a UBX command's reply window is open.
    if (m.IsOpen(m.windows.ubx) && id.identified && HasBytes(buffer, kUbxSync)) {
        // Only while the UBX reply window is open and the receiver is identified. Frames with a
        // bad checksum are cut but not decoded.
        for (const BinaryFrame& frame : CutFrames(buffer, FrameSync::Ubx))
            if (frame.checksumOk) DecodeUbxFrame(frame);
    }
    // The value reports only the identification chain; an empty buffer gives false before anything
    // runs.
    return identificationResult;
}

void SentenceDispatcher::TimePulseReport(QByteArrayView buffer) {
    // Only the first report in the batch is used; it runs to its CR LF, or to the buffer's end.
    const qsizetype at = buffer.indexOf("$PKVR,200,1");
    if (at < 0) return;
    qsizetype end = FindBytes(buffer, "\r\n", at);
    if (end < 0) end = buffer.size();
    const QByteArrayView sentence = buffer.sliced(at, end - at);
    QByteArray text;
    // A reply with exactly three '*' or ',' delimiters is the short form and shows the fixed text.
    // A longer one shows fields 5 and 6 as "[a/b]".
    if (CountDelims(sentence, StarCommaDelims) == 3) {
        text = "[1000/1000]";
    } else {
        text = '[' + NmeaField(5, sentence, StarCommaDelims).toByteArray() + '/' +
               NmeaField(6, sentence, StarCommaDelims).toByteArray() + ']';
    }
    status_.SetPanel(7, QString::fromLatin1(text));
}

void SentenceDispatcher::RecordUbxRate(QByteArrayView payload) {
    const std::optional<UbxNmeaRate> rate = UbxNmeaRateOf(payload);
    // Payloads that UbxNmeaRateOf rejects change nothing.
    if (!rate) return;
    UbxNmeaOutputTable& table = model_.ubxNmeaOutput;
    table.rates[rate->row] = rate->rate;
    // Keeps the smallest non-zero rate. Example: rates 5, then 1, then 0 leave smallestRate at 1;
    // the zero only updates its own row.
    if (rate->rate > 0 && (table.smallestRate == 0 || rate->rate < table.smallestRate))
        table.smallestRate = rate->rate;
}

void SentenceDispatcher::DecodeUbxFrame(const BinaryFrame& frame) {
    ReceiverModel& m = model_;
    const QByteArrayView payload = frame.Payload();
    if (frame.cls == 0x02 && frame.id == 0x11) {
        if (const auto text = UbxSubframeText(payload)) monitor_.AddMarkerToMonitor(*text);
    } else if (frame.cls == 0x06 && frame.id == 0x01) {
        RecordUbxRate(payload);
    } else if (frame.cls == 0x0A && frame.id == 0x04) {
        for (const QByteArray& line : UbxVersionLines(payload)) monitor_.AddToMonitor(line);
    }
    // The restart's acknowledgement frame marks the restart more exactly than the text after it.
    DispatchRequests& r = m.requests;
    // The tick is taken only while armed and before an acknowledgement time is held, and only for
    // a frame byte-identical to the expected acknowledgement. CaptureRestartAck then prefers it
    // for UbxFrame rows.
    if (r.ttffArmed && !m.restartAckTime.IsHeld() && m.identity.family == FamUblox &&
        !r.ubxAckFrame.isEmpty() && frame.bytes == r.ubxAckFrame)
        r.ubxAckTick = Clock::Instance().TickMs();
}

// ---------------------------------------------------------------- buffer scan after lines

void SentenceDispatcher::ScanBufferAfterLines(QByteArray& /*buffer*/) {
    if (keptF1D9_.empty()) return;
    // Moved out and cleared first, so keptF1D9_ ends empty on every return path; a moved-from
    // vector is only valid-but-unspecified, hence the clear.
    const std::vector<BinaryFrame> frames = std::move(keptF1D9_);
    keptF1D9_.clear();
    const ReceiverModel& m = model_;
    // Kept frames are dropped unread when no F1 D9 window is open or the receiver is not yet
    // identified.
    if (!m.IsOpen(m.windows.f1d9) || !m.identity.identified) return;
    for (const BinaryFrame& frame : frames)
        if (frame.checksumOk) DecodeF1D9Frame(frame);
}

void SentenceDispatcher::DecodeF1D9Frame(const BinaryFrame& frame) {
    ReceiverModel& m = model_;
    if (frame.cls == 0x05) {
        if (hooks.hdAgpsReply) hooks.hdAgpsReply(frame);
    } else if (frame.cls == 0x06 && frame.id == 0x00 && frame.bytes.size() == 16) {
        F1D9BaudChange(frame);
    } else if (frame.cls == 0x0A && frame.id == 0x05) {
        // The first model text stays; later ones do not overwrite it.
        if (m.idFlags.modelPrefix.isEmpty()) {
            m.idFlags.modelPrefix = F1D9ModelText(frame.Payload());
            m.display.commandBoxText = m.idFlags.modelPrefix;
        }
    } else {
        for (const QByteArray& line : F1D9ReportLines(frame)) monitor_.AddToMonitor(line);
    }
    DispatchRequests& r = m.requests;
    // As with UBX, the acknowledgement frame's tick is recorded once per arming, and the fix is
    // cleared at that moment.
    if (r.ttffArmed && !m.restartAckTime.IsHeld() && m.identity.family == FamHED &&
        !r.f1d9AckFrame.isEmpty() && frame.bytes == r.f1d9AckFrame) {
        r.f1d9AckTick = Clock::Instance().TickMs();
        ClearFixValid();
    }
}

void SentenceDispatcher::F1D9BaudChange(const BinaryFrame& frame) {
    DispatchRequests& r = model_.requests;
    // One-shot: the flag drops before sending, so a repeated reply frame sends nothing.
    if (!r.f1d9BaudChangePending) return;
    r.f1d9BaudChangePending = false;
    const int rate = r.f1d9BaudChangeRate;
    // The command is built from the received frame with the new rate, and the reply window reopens
    // for the receiver's answer.
    port_.SendToReceiver(F1D9WithBaudRate(frame, uint32_t(rate)));
    model_.OpenF1D9ReplyWindow();
    DelayWithEvents(30);  // the receiver switches once the frame has left
    // The port changes rate only after the pause; then the host and status panel 1 follow.
    port_.SetPortBaud(rate);
    host_.rateSelected(rate);
    status_.SetPanel(1, QStringLiteral("Baud Rate :%1").arg(rate));
}

// ---------------------------------------------------------------- per line

QByteArrayView SentenceDispatcher::PreScans(QByteArrayView line, QByteArray& unwrapped) {
    ReceiverModel& m = model_;
    // The engine inside a dead-reckoning module answers "$PMTK605" with its version.
    if (m.IsOpen(m.windows.engineReply)) {
        // The '*' test skips a reply still cut short. Example: a version holding "MC-GLA" selects
        // GPS+BDS+Galileo, any other GPS+BDS. Setting the window to 0 takes one reply only.
        const qsizetype at = line.indexOf("$PMTK705");
        if (at >= 0 && line.indexOf('*', at) >= 0) {
            m.engineVersion = TextAfterMarker(line, at, 8).toByteArray();
            m.engineFamily = FamMTK;
            m.idFlags.engineText = "MTK";
            status_.SetPanel(11, QStringLiteral("MTK"));
            m.identity.primarySet =
                HasBytes(m.engineVersion, "MC-GLA") ? CsGPS_BDS_GALILEO : CsGPS_BDS;
            m.windows.engineReply = 0;
            if (hooks.skyBackgroundChanged) hooks.skyBackgroundChanged();
        }
    }
    // The maker's firmware on a MediaTek chip wraps replies in "$PRCR" and tells the chip's own
    // version in the first "$PMTK705" reply.
    if (m.IsOpen(m.windows.pmtk705Append)) {
        if (PrefixIs(line, "$PRCR")) {
            // The wrapper's field 3 gets a '$' in front. The caller's `unwrapped` owns the bytes,
            // so the returned view stays valid through the dispatch.
            unwrapped = '$' + NmeaField(3, line, CommaDelims).toByteArray();
            line = unwrapped;
        }
        const qsizetype at = line.indexOf("$PMTK705");
        // Appends once per window. Example: version "V1" and reply "$PMTK705,X2*00" give "V1-X2".
        if (!m.windows.pmtk705Appended && at >= 0) {
            m.windows.pmtk705Appended = true;
            m.identity.versionText += '-' + TextAfterMarker(line, at, 8).toByteArray();
            ShowVersionCaption(model_.identity, caption_);
            if (hooks.qcVersionCheck) hooks.qcVersionCheck();
        }
    }
    return line;
}

bool SentenceDispatcher::PassesDropRules(QByteArrayView line, const LineShape& shape) const {
    // "$PUNV,ERR," lines are always dropped. Lines without "$GPTXT" pass unless they equal the
    // exact "$PMTK001,-1,0*1F". "$GPTXT" lines pass only for u-blox, or when they carry
    // "ANTSTATUS".
    if (shape.Has(line, "$PUNV,ERR,")) return false;
    if (!shape.Has(line, "$GPTXT")) return line != QByteArrayView("$PMTK001,-1,0*1F");
    return model_.identity.family == FamUblox || HasBytes(line, "ANTSTATUS");
}

void SentenceDispatcher::DispatchSentence(QByteArrayView line, bool /*identificationResult*/) {
    ReceiverModel& m = model_;
    QByteArray unwrapped;
    // PreScans runs only while one of its windows is set. `unwrapped` lives here because `line`
    // may end up pointing into it.
    if (m.windows.engineReply != 0 || m.windows.pmtk705Append != 0)
        line = PreScans(line, unwrapped);
    const LineShape shape(line);
    if (!PassesDropRules(line, shape)) {
        // A "$GPTXT" line is not shown, but it is how HED and ATGM receivers say they restarted.
        if (!paused_ && m.requests.ttffArmed && !m.restartAckTime.IsHeld() &&
            shape.Has(line, "$GPTXT"))
            CaptureRestartAck(line);
        return;
    }

    // Stage is skipped entirely while paused. Its result only decides whether the FM/TMC hook sees
    // the line; the standard parser runs either way.
    if (!paused_ && Stage(line, shape) && m.dispatchOptions.fmTmcPanelsVisible &&
        hooks.fmTmcLine)
        hooks.fmTmcLine(line);

    SentenceType type = 0;
    nmea_.ParseStandardSentence(line, type);
    // The model's fix flag is refreshed after every parse, typed or not.
    m.fixValid = nmea_.state.fixValid;

    // A dead-reckoning RTK module measures from the moment it reports no fix.
    if (m.identity.rtk4671 && !m.fixValid) {
        // Every line without a fix re-arms. Only the RTK4671 acknowledgement clears the flag
        // again, in CaptureRestartAck.
        m.requests.rtkTtffRearmed = true;
        if (hooks.ttffRearm) hooks.ttffRearm();
    }
    if (type == StGGA) {
        if (hooks.ggaUpload) hooks.ggaUpload(line);
        if (m.identity.family == FamST || m.identity.family == FamTDK_DR)
            m.display.positionDrColour = nmea_.state.deadReckoning;
    }
    if (type != 0) {
        ++m.validSentences;
        ++m.typeCounts[type];
        AfterTypedLine(line, type);
    } else {
        // Untyped lines count as valid only after IsValidSentence, and under type 0. Antenna words
        // are looked for only in untyped lines.
        if (IsValidSentence(line)) {
            ++m.validSentences;
            ++m.typeCounts[0];
        }
        AntennaWords(line);
    }
}

void SentenceDispatcher::AfterTypedLine(QByteArrayView line, int type) {
    ReceiverModel& m = model_;
    NmeaState& st = nmea_.state;
    // The used count is copied at the first non-GSA sentence after a GSA, when that group is over.
    if (!IsGsaType(type) && IsGsaType(st.previousType)) m.usedCount = nmea_.gsa.count;
    const TGsvRecord& gsv = nmea_.gsv;
    // A GSV run ends at the first typed sentence that is not GSV, whether complete or still in
    // progress.
    if (!IsGsvType(type) && (gsv.runState == GsvInProgress || gsv.runState == GsvComplete))
        SatelliteGroupEnded();
    st.previousType = SentenceType(type);
    if ((type == StRMC || type == StGGA) && hooks.timeDisplay) hooks.timeDisplay(type);
    // Only this exact empty RMC counts as a loss: the fix is cleared and the satellite table
    // emptied.
    if (type == StRMC && line == QByteArrayView("$GPRMC,,*4B")) {
        ClearFixValid();
        m.satsInView.clear();
        // The satellite views show the table, so they empty with it.
        if (hooks.clearSatelliteViews) hooks.clearSatelliteViews();
    }
    m.typeSeen[type] = true;
    if (hooks.ttffSentence) hooks.ttffSentence(type);
    m.dataSeen = true;
}

void SentenceDispatcher::SatelliteGroupEnded() {
    ReceiverModel& m = model_;
    TGsvRecord& gsv = nmea_.gsv;
    // The run has ended: it becomes the satellites-in-view table.
    if (gsv.runState == GsvComplete)
        m.satsInView.assign(gsv.sats, gsv.sats + std::min<int>(gsv.satelliteCount, MaxSatellites));
    gsv.runState = GsvShown;
    if (hooks.postProcessGsvGroup) hooks.postProcessGsvGroup();
    if (paused_) return;
    // However fast the groups come, the grid and bars repaint at most every 800 ms.
    const qint64 now = Clock::Instance().TickMs();
    // The first refresh always runs. Example with 800 ms: after a refresh at 1000 ms, a group at
    // 1500 is skipped; one at 1900 refreshes and records an interval of 900.
    if (m.display.gridRefreshCount != 0 && now - m.lastGridRefresh < GridRefreshIntervalMs) return;
    m.display.lastGridInterval = now - m.lastGridRefresh;
    m.lastGridRefresh = now;
    ++m.display.gridRefreshCount;
    if (hooks.satelliteGridRefresh) hooks.satelliteGridRefresh();
}

void SentenceDispatcher::AntennaWords(QByteArrayView line) {
    ReceiverModel& m = model_;
    // Only receivers whose identity reports an antenna, and only these four families.
    if (!m.identity.antennaReport) return;
    const ReceiverFamily family = m.identity.family;
    if (family != FamMTK && family != FamHED && family != FamATGM && family != FamMXT) return;
    for (const AntennaWordRow& row : kAntennaWords) {
        if (ContainsAny(line, row.words)) {
            m.antennaStatus = row.status;
            return;
        }
    }
}

// ---------------------------------------------------------------- special sentence stage

bool SentenceDispatcher::SpecialSentenceStage(QByteArrayView line, bool /*identificationResult*/) {
    // The public entry builds its own LineShape; DispatchSentence passes the one it already has.
    return Stage(line, LineShape(line));
}

bool SentenceDispatcher::Stage(QByteArrayView line, const LineShape& shape) {
    if (line.isEmpty()) return false;
    ReceiverModel& m = model_;
    FirmwareIdentity& id = m.identity;
    DispatchRequests& r = m.requests;
    DispatchDisplay& d = m.display;
    // Steps 1 to 11 run for any non-empty line, step 12 on only for sentences. False means the
    // line is taken or is no sentence; true means it passed.
    const bool proprietary = shape.MayHaveProprietary(line);

    // 1: the answer to the INJ label's query.
    if (r.injQueryPending && shape.Has(line, "$PKVR,INJ,")) {
        d.injLabel =
            QStringLiteral("INJ:") +
            QString::fromLatin1(Trimmed(NmeaField(3, line, StarCommaDelims)).toByteArray());
        r.injQueryPending = false;
        // Shown and logged here, since returning false keeps it out of the later monitor step.
        ShowAndLog(line);
        return false;
    }
    // 2: the acknowledgements of the Airoha NMEA-output query are swallowed.
    if (r.airohaOutputQueryPending &&
        (shape.Has(line, "$PAIR001,062") || shape.Has(line, "$PAIR001,063")))
        return false;
    // 3: the RTK receiver's own baseline length.
    if (id.family == FamRTK && nmea_.state.ggaQuality >= 1 && nmea_.state.ggaQuality <= 5 &&
        shape.Has(line, "$dfx[")) {
        // The value before the first blank in field 5 (split on '=') is used. A failed parse keeps
        // the previous baseline.
        const QByteArrayView field = Trimmed(NmeaField(5, line, DelimSet{'='}));
        const qsizetype blank = field.indexOf(' ');
        double length = 0;
        if (StrToFloatDot(blank >= 0 ? field.first(blank) : field, length)) {
            d.baselineLength = length;
            d.baselineValid = true;
        }
    }
    // 4: the Airoha assistance-data setting.
    if (r.airohaAssistReplyAwaited && shape.Has(line, "$PAIR867,")) {
        r.airohaAssistReplyAwaited = false;
        // Field 2 equal to exactly "1" means on; any other value means off.
        d.airohaAssistOn = NmeaField(2, line, StarCommaDelims) == QByteArrayView("1");
    }
    // 5: antenna distance and heading of the RTK receivers.
    if (id.family == FamRTK_DF || id.family == FamRTK) {
        if (shape.Has(line, "$PKVR,DIST")) {
            d.antennaDistanceVisible = true;
            d.antennaDistanceText =
                QString::fromLatin1(NmeaField(3, line, StarCommaDelims).toByteArray()) +
                QStringLiteral("_mm");
        }
        if (shape.Has(line, "$GPHDT,")) {
            const QByteArrayView heading = NmeaField(2, line, StarCommaDelims);
            d.headingVisible = true;
            d.courseUpVisible = true;
            // An empty heading hides the compass and clears the text. Rounding goes to the nearest
            // degree, e.g. 123.6 gives 124.
            d.compassVisible = !heading.isEmpty();
            d.headingText = heading.isEmpty()
                                ? QString()
                                : QString::fromLatin1(heading.toByteArray()) + kDegree;
            double value = 0;
            if (StrToFloatDot(heading, value)) d.compassHeading = int(std::lround(value));
        }
    }
    // 6: the ST calibration command's replies.
    if (m.IsOpen(r.stCalibrationQuiet) &&
        ContainsAny(line,
                    {"SUSPEND", "$PSTMNVMITEMINV", "$PSTMSETPAR", "$PSTMSAVEPAR", "$PSTMVER,"}))
        return false;
    // 7: dead-reckoning module sentences.
    if (id.family == FamTDK_DR && proprietary) {
        // "$PINVMIMU," is taken here; the other two module sentences go to the hook and continue
        // down the stage.
        if (shape.Has(line, "$PINVMIMU,")) {
            if (hooks.drSentence) hooks.drSentence(line);
            if (hooks.openAttitudeWindow) hooks.openAttitudeWindow();
            ShowAndLog(line);
            return false;
        }
        if ((shape.Has(line, "$PINVMVGS,") || shape.Has(line, "$PINVMINR,")) && hooks.drSentence)
            hooks.drSentence(line);
    }
    // 8: ST dead-reckoning sensor sentences.
    if (r.stDrMode) {
        // The first four sensor messages are taken; messages 30 and 31 go to the hook and
        // continue.
        if (ContainsAny(line, {"SENMSG,14,", "DRCAL,", "SENMSG,3,", "SENMSG,1,"})) {
            if (hooks.stDrSentence) hooks.stDrSentence(line);
            ShowAndLog(line);
            return false;
        }
        if (ContainsAny(line, {"SENMSG,30,", "SENMSG,31,"}) && hooks.stDrSentence)
            hooks.stDrSentence(line);
    }
    // 9, 10: the maker's tag completes a SiRF version.
    if ((id.family == FamSiRF5 || id.family == FamSiRF4) && m.IsOpen(m.windows.sirfTag) &&
        shape.Has(line, "$PSRF195"))
        SirfTagCompletion(line);
    // 11: assistance-data replies.
    if (proprietary) {
        bool result = false;
        // Only the MTK assistance hook can end the stage here, with its own answer.
        if (AssistanceReplies(line, result)) return result;
    }
    // 12: only sentences from here on.
    const bool atAt = m.dispatchOptions.acceptAtAtLines && PrefixIs(line, "@@");
    // Lines of 9 bytes or fewer, and lines not starting with '$' (or "@@" when allowed), end here.
    if (line.size() <= 9 || (line[0] != '$' && !atAt)) return false;
    // 13: "$PUN" sentences belong to the FM/TMC layouts.
    const int layout = m.dispatchOptions.layoutMode;
    // "$PUN" lines outside layouts 5 to 7 are swallowed, after the restart acknowledgement check.
    if ((layout < 5 || layout > 7) && PrefixIs(line, "$PUN")) {
        // A uNav receiver says it restarted with "$PUNV,START": that still counts for the TTFF.
        if (r.ttffArmed && !m.restartAckTime.IsHeld()) CaptureRestartAck(line);
        return false;
    }
    // 14: compass and 3D sentences.
    if (line.size() >= 16 && PrefixIs(line, "$PKVR,24")) CompassSentence(line);
    // 15: the talker radio group of FM/TMC receivers.
    const TalkerGroup talkers = m.dispatchOptions.talkerGroup;
    if (talkers != TalkerGroup::Both) {
        const bool gp = line.size() >= 3 && line[1] == 'G' && line[2] == 'P';
        // With one group selected, a line of the other group returns true at once, before the
        // monitor, GGA, log and acknowledgement steps.
        if ((talkers == TalkerGroup::Gps) != gp) return true;
    }
    // 16: the monitor.
    QByteArray shownText;
    // shownText stays null unless the line was stamped; the log then writes the same text the
    // monitor showed.
    const bool shown = MonitorEcho(line, shownText);
    // 17: GGA lines.
    if (HoldsGga(line)) GgaLine(line);
    // 18: the log.
    if (shown && logging_ && hooks.logLine)
        hooks.logLine(shownText.isNull() ? line : QByteArrayView(shownText));
    // 19: the "$PKVTVER," reply asked for from the command box.
    if (r.pkvtverForCommandBox && id.identified && shape.Has(line, "$PKVTVER,")) {
        // The text runs from index 9, just after "$PKVTVER,", to the first '*' at or after index
        // 19. A line shorter than 20 bytes gives the whole tail.
        const qsizetype star = line.size() >= 20 ? line.indexOf('*', 19) : -1;
        const qsizetype end = star >= 0 ? star : line.size();
        d.commandBoxText = line.sliced(9, end - 9).toByteArray();
        r.pkvtverForCommandBox = false;
    }
    // 20: the restart acknowledge for the TTFF measurement.
    if (r.ttffArmed && !m.restartAckTime.IsHeld()) CaptureRestartAck(line);
    return true;
}

void SentenceDispatcher::SirfTagCompletion(QByteArrayView line) {
    ReceiverModel& m = model_;
    FirmwareIdentity& id = m.identity;
    const QByteArray tag = NmeaField(2, line, StarCommaDelims).toByteArray();
    if (id.family == FamSiRF5) {
        // Lines without the maker's words are ignored and leave the window open. Example: "SiRF V:
        // 4.1" with tag "KV_A" becomes "SiRF V: KV_A,4.1"; the SiRF IV tag goes at the end
        // instead.
        if (!HasBytes(line, "KV_") && !HasBytes(line, "Korvane_")) return;
        id.versionText = "SiRF V: " + tag + ',' + WithoutPrefix(id.versionText, "SiRF V: ");
    } else {
        if (!HasBytes(line, "KORVANE")) return;
        id.versionText = "SiRF IV: " + WithoutPrefix(id.versionText, "SiRF IV: ") + ',' + tag;
    }
    // Closing the window stops later "$PSRF195" lines from adding the tag again.
    m.windows.sirfTag = 0;  // completed once
    ShowVersionCaption(model_.identity, caption_);
    if (hooks.qcVersionCheck) hooks.qcVersionCheck();
    // The flag follows the finished SiRF5 text.
    if (id.family == FamSiRF5) id.vuRuvo = HasBytes(id.versionText, "KV_");
}

bool SentenceDispatcher::AssistanceReplies(QByteArrayView line, bool& result) {
    const ReceiverFamily family = model_.identity.family;
    if (ContainsAny(line, {"$PMTK707", "$PMTK001,127,3*34"}) && hooks.mtkEpoReply) {
        // A hook that returns no value lets the line go on through the other checks.
        if (const std::optional<bool> consumed = hooks.mtkEpoReply(line)) {
            result = *consumed;
            return true;
        }
    }
    if (HasBytes(line, "$PMTK869,2,0")) {
        status_.SetPanel(11, QStringLiteral("EASY:Off"));
        if (hooks.easyStatus) hooks.easyStatus(false);
    } else if (HasBytes(line, "$PMTK869,2,1")) {
        // "$PMTK869,2,1,<days>*hh": the days, when the reply carries them.
        QByteArrayView days = NmeaField(4, line.sliced(line.indexOf("$PMTK869,2,1")), CommaDelims);
        if (const qsizetype star = days.indexOf('*'); star >= 0) days = days.first(star);
        status_.SetPanel(
            11,
            days.isEmpty()
                ? QStringLiteral("EASY:On")
                : QStringLiteral("EASY:On(%1)").arg(QString::fromLatin1(days.data(), days.size())));
        if (hooks.easyStatus) hooks.easyStatus(true);
    }
    if (family == FamAG || family == FamRTK) {
        if (ContainsAny(line, {"$PAIR470,", "$PAIR001,472,0*3A"}) && hooks.airohaEpoReply)
            hooks.airohaEpoReply(line);
        if (HasBytes(line, "$PAIR491,") && hooks.airohaEasyReply) hooks.airohaEasyReply(line);
    }
    if (HasBytes(line, "$PSRF156,") && hooks.sgeeReply) hooks.sgeeReply(line);
    // Apart from the MTK hook's answer, this reports false, so the line goes on through the stage.
    return false;
}

void SentenceDispatcher::CompassSentence(QByteArrayView line) {
    // The kind is the digit after "$PKVR,24"; kinds outside '2' to '9' are ignored.
    const char kind = line[8];
    if (kind < '2' || kind > '9') return;
    const qsizetype comma = line.indexOf(',', 9);
    // The byte after the first comma from index 9, or '\0' when there is none.
    const char sub = comma >= 0 && comma + 1 < line.size() ? line[comma + 1] : '\0';
    if (kind == '5' && sub == '1') {
        if (line.size() < 32) return;
        DispatchDisplay& d = model_.display;
        const QByteArrayView field = NmeaField(4, line, CommaDelims);
        int32_t whole = 0;
        double real = 0;
        // An integer heading prints as "MN:%3d", any other number with one decimal. An unparsable
        // field returns without calling the globe hook.
        if (StrToIntStrict(field, whole)) {
            d.compassText = QString::asprintf("MN:%3d", int(whole)) + kDegree;
            d.compassHeading = whole;
        } else if (StrToFloatDot(field, real)) {
            d.compassText = QString::asprintf("MN:%3.1f", real) + kDegree;
            d.compassHeading = int(std::lround(real));
        } else {
            return;
        }
        if (hooks.globeSentence) hooks.globeSentence(line);
    } else if (kind == '3' || kind == '7') {
        return;
    } else if ((kind == '5' && sub == '2') || sub == '1') {
        if (hooks.globeSentence) hooks.globeSentence(line);
    }
}

bool SentenceDispatcher::MonitorEcho(QByteArrayView line, QByteArray& shownText) {
    const ReceiverModel& m = model_;
    // While sessionSecond is at most quietUntil_, lines holding a quiet marker are not shown, and
    // therefore not logged.
    if (quietUntil_ >= m.sessionSecond) {
        for (const char* marker : kQuietMarkers)
            if (HasBytes(line, QByteArrayView(marker))) return false;
    }
    // With stamping on, RTK_DF receivers get the current tick appended to these lines; the
    // monitor's answer is still returned.
    if (m.identity.family == FamRTK_DF && m.dispatchOptions.timeStampLines &&
        ContainsAny(line, {"$DFX V0.", "$GPHDT,"})) {
        shownText =
            line.toByteArray() + Printf("          @%lld", (long long)Clock::Instance().TickMs());
        return monitor_.AddToMonitor(shownText);
    }
    return monitor_.AddToMonitor(line);
}

void SentenceDispatcher::GgaLine(QByteArrayView line) {
    ReceiverModel& m = model_;
    DispatchRequests& r = m.requests;
    int32_t quality = 0;
    // An unparsable quality stays 0.
    StrToIntStrict(NmeaField(7, line, CommaDelims), quality);
    // One-shot base store, only for qualities 1, 2 and 4. The height is the altitude plus field
    // 12, and the ECEF result is sent as a checksummed "$ZUVE,SETBASEXYZ".
    if (r.basePositionStorePending && (quality == 1 || quality == 2 || quality == 4)) {
        const double lat =
            SignedDegrees(NmeaField(3, line, CommaDelims), NmeaField(4, line, CommaDelims), 'S');
        const double lon =
            SignedDegrees(NmeaField(5, line, CommaDelims), NmeaField(6, line, CommaDelims), 'W');
        double altitude = 0, separation = 0;
        StrToFloatDot(NmeaField(10, line, CommaDelims), altitude);
        StrToFloatDot(NmeaField(12, line, CommaDelims), separation);
        double x = 0, y = 0, z = 0;
        Wgs84::GeodeticToEcef(lat, lon, altitude + separation, x, y, z);
        port_.SendToReceiver(
            WithChecksumCrLf(Printf("$ZUVE,SETBASEXYZ,%.3f,%.3f,%.3f", x, y, z)));
        r.basePositionStorePending = false;
        prompts_.ShowInformation(QStringLiteral("Base Location was stored into the EVB !"));
        m.display.commandBoxText.clear();
    }
    // The last GGA text is kept only while the fix is valid.
    if (nmea_.state.fixValid) m.lastGgaText = line.toByteArray();
    // Once identified, any quality of 1 or more shows the DGPS indicator.
    if (m.identity.identified) m.display.dgpsVisible = quality >= 1;
}

void SentenceDispatcher::CaptureRestartAck(QByteArrayView line) {
    ReceiverModel& m = model_;
    DispatchRequests& r = m.requests;
    const ReceiverFamily family = m.identity.family;
    AckContext context;
    context.fixValid = nmea_.state.fixValid;
    context.rtk4671 = m.identity.rtk4671;
    context.engineFamily = m.engineFamily;
    const AckMatch match = MatchRestartAck(family, line, context);
    if (match.matched) {
        const Clock& clock = Clock::Instance();
        const qint64 now = clock.TickMs();
        // The acknowledgement counts from its arrival, not from when the drain step cut it.
        qint64 tick = ArrivalOrNow(host_.lineArrivalTick ? host_.lineArrivalTick() : 0, now);
        if (match.time == AckTime::UbxFrame && r.ubxAckTick != 0) tick = r.ubxAckTick;
        if (match.time == AckTime::F1D9Frame && r.f1d9AckTick != 0) tick = r.f1d9AckTick;
        m.restartAckTime.tick = tick;
        // The wall time is shifted by the same offset: a tick 200 ms before now gives a time 200
        // ms ago.
        m.restartAckTime.when = clock.LocalNow().addMSecs(tick - now);
        if (match.clearsRtkRearm) r.rtkTtffRearmed = false;
        if (match.nmea) {
            if (host_.restartAckedInNmea) host_.restartAckedInNmea();
        }
        if (family == FamHED && hooks.hdAgpsAfterRestart) hooks.hdAgpsAfterRestart();
    }
    // Every caller shown checks that no time is held, so the rest runs only right after a match in
    // this call.
    if (!m.restartAckTime.IsHeld()) return;
    if (m.dispatchOptions.ttffTrace && (family == FamTTT || family == FamTDK_DR || family == FamAG))
        ShowAndLog(Printf("        TTFF_T0:%lld", (long long)m.restartAckTime.tick));
    if (hooks.clearSatelliteViews) hooks.clearSatelliteViews();
    // RTK4671 modules keep their fix flag here; their re-arm follows the fix state line by line in
    // DispatchSentence.
    if (!m.identity.rtk4671) ClearFixValid();
    if (hooks.restartAcknowledged) hooks.restartAcknowledged();
}
