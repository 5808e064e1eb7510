#include "model/SentenceDispatcher.h"

#include "app/Clock.h"
#include "app/Session.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/SentenceType.h"

#include <algorithm>

SentenceDispatcher::SentenceDispatcher(Session& session) : s_(session) {}

void SentenceDispatcher::ResetReceiverModel() {
    ReceiverModel& m = s_.model;
    m.sessionSecond = 0;
    quietUntil_ = 5;
    m.identity = FirmwareIdentity();
    m.antennaStatus = AntennaUnknown;
    m.fixValid = false;
    m.usedCount = 0;
    m.typeSeen.fill(false);
    m.dataSeen = false;
    m.lastGgaText.clear();
    m.restartAckTime = TickTime();
    m.idFlags = IdentificationFlags();
    m.windows = ReplyWindows();
    m.satsInView.clear();
    m.validSentences = 0;
    m.typeCounts.fill(0);
}

bool SentenceDispatcher::ScanBufferBeforeLines(QByteArray& buffer) {
    const FirmwareIdentity& id = s_.model.identity;
    if (buffer.isEmpty() || !id.armed || id.identified) return false;
    return s_.identification.RunIdentificationChain(buffer);
}

void SentenceDispatcher::ScanBufferAfterLines(QByteArray& /*buffer*/) {}

void SentenceDispatcher::DispatchSentence(QByteArrayView line, bool identificationResult) {
    if (line.contains("$PUNV,ERR,")) return;
    const bool hasTxt = line.contains("$GPTXT");
    const bool pass = (s_.model.identity.family == FamUblox && hasTxt) ||
                      (hasTxt && line.contains("ANTSTATUS")) ||
                      (!hasTxt && line != QByteArrayView("$PMTK001,-1,0*1F"));
    if (!pass) return;

    if (!s_.pipeline.paused) SpecialSentenceStage(line, identificationResult);

    SentenceType type = 0;
    s_.nmea.ParseStandardSentence(line, type);
    s_.model.fixValid = s_.nmea.state.fixValid;
    if (type != 0) {
        ++s_.model.validSentences;
        ++s_.model.typeCounts[type];
        AfterTypedLine(line, type);
    } else if (IsValidSentence(line)) {
        ++s_.model.validSentences;
        ++s_.model.typeCounts[0];
    }
}

void SentenceDispatcher::AfterTypedLine(QByteArrayView line, int type) {
    ReceiverModel& m = s_.model;
    NmeaState& st = s_.nmea.state;
    if (!IsGsaType(type) && IsGsaType(st.previousType)) m.usedCount = s_.nmea.gsa.count;
    TGsvRecord& gsv = s_.nmea.gsv;
    if (!IsGsvType(type) && (gsv.runState == GsvInProgress || gsv.runState == GsvComplete)) {
        // The run has ended: it becomes the satellites-in-view table.
        if (gsv.runState == GsvComplete)
            m.satsInView.assign(gsv.sats, gsv.sats + std::min<int>(gsv.satelliteCount, MaxSatellites));
        gsv.runState = GsvShown;
    }
    st.previousType = SentenceType(type);
    if (line == QByteArrayView("$GPRMC,,*4B")) {
        st.fixValid = false;
        m.fixValid = false;
        m.satsInView.clear();
    }
    m.typeSeen[type] = true;
    m.dataSeen = true;
}

bool SentenceDispatcher::SpecialSentenceStage(QByteArrayView line, bool /*identificationResult*/) {
    if (line.isEmpty()) return false;
    if (line.size() <= 9 || !line.startsWith('$')) return false;
    return MonitorEcho(line);
}

bool SentenceDispatcher::MonitorEcho(QByteArrayView line) {
    if (quietUntil_ >= s_.model.sessionSecond) {
        static const char* const kQuiet[] = {
            "$PAIR10605,", "$PAIR999,", "$PAIR001,", "inv format*", "$PKVTVER,", "$PSTM",
            "$ZUVE,", "ZUVE,201", "PMTK869", "PMTK705", "PMTK001,353,", "PKVTGETSWVER",
            "PLTCM,V", "PSRF125", "$PSTMGETSWVER", "$PSRF101,0,0", "$PSTMVER", "$PUNV,START",
            "$Fail,0*3E"};
        for (const char* marker : kQuiet)
            if (line.contains(QByteArrayView(marker))) return false;
    }
    return s_.monitor.AddToMonitor(line);
}
