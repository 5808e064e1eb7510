/*
 * Identifies a receiver from the text and binary replies gathered in its receive buffer.
 * RunRecognisers walks a fixed table of recognisers in order. Each gets a fresh result copied from
 * the caller's current identity, flags and features, and the first one that returns true supplies
 * the whole result. A model prefix, antenna report or warning left by earlier rows that did not
 * match is carried into that result. A recogniser that finds its marker but not the rest of the
 * reply returns false, so the same buffer is tried again once more bytes arrive; helpers below
 * build and read SiRF binary frames, read the AXN number and collect checksummed UBX and F1 D9
 * frames.
 */
#include "model/Recognisers.h"

#include <algorithm>

#include "nmea/BinaryFrameChecks.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"

namespace {

// Delimiter sets for splitting version texts: '_' for ST, HED and MediaTek release parts, ',' or
// '-' for the dead-reckoning engine code, ',' or '_' for the number after "AXN_".
constexpr DelimSet kUnderscore{'_'};
constexpr DelimSet kCommaDash{',', '-'};
constexpr DelimSet kCommaUnderscore{',', '_'};

// The text from `from` up to the character before the first '*' at or after it; nothing when no
// '*' follows (the reply is not complete yet).
std::optional<QByteArray> UpToStar(QByteArrayView buffer, qsizetype from) {
    // A start exactly at the buffer end is accepted; it finds no '*' and so gives nothing.
    if (from < 0 || from > buffer.size()) return std::nullopt;
    const qsizetype star = buffer.indexOf('*', from);
    if (star < 0) return std::nullopt;
    // For "$X,AB*12" with from 3 the star is at 5, so the slice is "AB": the checksum is never
    // part of the result.
    return buffer.sliced(from, star - from).toByteArray();
}

// The reply whose marker starts at `at`, from `skip` characters on up to its '*', or up to its
// CR LF when the line ends without one. Nothing while neither has arrived: the reply is still
// coming in over the next drain steps, and reading it now would cut its version short.
struct ArrivedReply {
    QByteArrayView text;
    bool starred = false;  // ended by '*' (the body); else by the line end
};
std::optional<ArrivedReply> ReplyAfterMarker(QByteArrayView buffer, qsizetype at, qsizetype skip) {
    // Without CR LF the line runs to the buffer end, and from is clamped so a skip past the end
    // gives an empty line instead of an out-of-range slice.
    const qsizetype lineEnd = FindBytes(buffer, "\r\n", at);
    const qsizetype end = lineEnd < 0 ? buffer.size() : lineEnd;
    const qsizetype from = std::min(at + skip, end);
    const QByteArrayView line = buffer.sliced(from, end - from);
    if (const qsizetype star = line.indexOf('*'); star >= 0)
        return ArrivedReply{line.first(star), true};
    // Neither '*' nor a line end: the line may still be growing, so nothing is read yet.
    if (lineEnd < 0) return std::nullopt;
    // The line ended without '*', so its whole text after the marker is returned, marked
    // unstarred.
    return ArrivedReply{line, false};
}

QByteArray Field(QByteArrayView text, int n, const DelimSet& set) {
    return NmeaField(n, text, set).toByteArray();
}

// A fixed-size string of a binary payload: up to its first NUL, blanks trimmed.
QByteArray FixedString(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    // Bytes "ABC\0xyz" give "ABC"; a payload with no NUL is taken whole before trimming.
    return Trimmed(nul < 0 ? bytes : bytes.first(nul)).toByteArray();
}

bool ContainsAny(QByteArrayView text, std::initializer_list<const char*> markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](const char* m) { return HasBytes(text, QByteArrayView(m)); });
}

// The leading decimal number of a text ("5.1.6" reads 5.1); 0 when it does not start with one.
double LeadingNumber(QByteArrayView text) {
    qsizetype end = 0;
    bool dot = false;
    // Only the first '.' is let in, so "5.1.6" hands "5.1" to the parser and ".5" is read as well.
    while (end < text.size() && (std::isdigit(uchar(text[end])) || (text[end] == '.' && !dot))) {
        dot = dot || text[end] == '.';
        ++end;
    }
    double value = 0;
    return StrToFloatDot(text.first(end), value) ? value : 0;
}

void SetLanguageFromSystem(const RecogniserInput& in, RecogniserResult& out) {
    // The result asks the window to take its language from the system: the Chinese choice when the
    // system interface is Simplified or Traditional Chinese.
    out.features.languageSet = true;
    out.features.languageGb5 = in.systemLanguageGb5;
}

// ---- 1: dead-reckoning module ("$PINVMVER,R20...") ----
bool RecogniseDrModule(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    // Only replies whose version starts with "R20" count as this module.
    const qsizetype at = FindBytes(buf, "$PINVMVER,R20");
    if (at < 0) return false;
    // The version starts right after "$PINVMVER,"; sizeof counts the terminating NUL, hence the
    // minus one. With no '*' yet the reply is left for a later batch.
    const auto version = UpToStar(buf, at + qsizetype(sizeof "$PINVMVER,") - 1);
    if (!version) return false;
    FirmwareIdentity& id = out.identity;
    id.versionText = *version;
    id.family = FamTDK_DR;
    id.primarySet = CsGPS_BDS;
    // Either RTK marker turns the module into an RTK receiver: the system language, the "RTK"
    // engine text and the NTRIP button follow.
    id.rtk4671 = version->contains("-RTK4671,");
    id.rtk35x = version->contains("RTK35X_");
    const bool rtk = id.rtk4671 || id.rtk35x;
    if (rtk) {
        SetLanguageFromSystem(in, out);
        out.engineText = "RTK";
        out.features.ntripButtonShown = true;
    }
    // The field is compared byte by byte, so "R20190101" sorts before "R20191022" and gives
    // generation 1, while that release or any later one gives 2.
    out.flags.drGeneration =
        NmeaField(1, *version, CommaDelims) < QByteArrayView("R20191022") ? 1 : 2;
    id.commandPanel = true;
    // An IMU sentence seen in the buffer makes the result queue "$ZUVE,MEMS,0" with its checksum
    // and CR LF appended.
    if (HasBytes(buf, "$PINVMIMU,")) out.commands.push_back({WithChecksumCrLf("$ZUVE,MEMS,0"), 0});
    if (!rtk) {
        // The module's GNSS engine: "GL"/"GB" parts are known, others are asked.
        const QByteArray sentence = "$PINVMVER," + *version;
        const QByteArray engine = Left(NmeaField(3, sentence, kCommaDash), 2);
        if (engine == "GL" || engine == "GB") {
            out.engineFamily = FamTTT;
        } else {
            // Other engines are asked for their version, and the result says an engine "$PMTK705"
            // reply is awaited.
            out.commands.push_back({"$PMTK605*31\r\n", 0});
            out.awaitEngineReply = true;
        }
    }
    return true;
}

// ---- 2: ST ----
bool RecogniseSt(const RecogniserInput& in, RecogniserResult& out) {
    static const char* const kMarkers[] = {"$PKVTVER,STGG.B",         "$GPTXT,ST-",
                                           "$PSTMSETPAR,1500,ST-",    "$PSTMSETPAR,1500, ST-",
                                           "$PSTMSETPAR,1500,STGPS_", "$PSTMSETPAR,1500,STG",
                                           "$PSTMSETPAR,1500,STD",    "$PSTMSETPAR,1500,STBB_",
                                           "$PSTMSETPAR,1500,STU",    "$PKVTVER,ST"};
    const QByteArrayView buf = in.buffer;
    qsizetype at = -1;
    // Markers are tried in table order and the first one found fixes where the version line
    // starts.
    for (const char* marker : kMarkers)
        if ((at = FindBytes(buf, QByteArrayView(marker))) >= 0) break;
    if (at < 0) return false;
    const qsizetype comma = buf.indexOf(',', at);
    const qsizetype lineEnd = FindBytes(buf, "\r\n", at + 7);
    // The version runs from the first comma after the marker to CR LF; with no line end yet, or
    // the comma past it, the line is not read.
    if (comma < 0 || lineEnd < 0 || comma >= lineEnd) return false;
    QByteArrayView text = buf.sliced(comma + 1, lineEnd - comma - 1);
    const qsizetype star = text.lastIndexOf('*');
    // Only a '*' within the last three characters counts as the checksum: "ST-ABC*4F" has size 9
    // and its star at 6, so "*4F" is cut; a star further in stays in the text.
    if (star >= 0 && text.size() - star <= 3) text = text.first(star);
    // The "$PSTMSETPAR,1500," forms carry the parameter number as their first field, which is
    // dropped here.
    if (text.startsWith("1500,")) text = text.sliced(5);
    const QByteArray version = Trimmed(text).toByteArray();

    FirmwareIdentity& id = out.identity;
    out.flags.stUsb = HasBytes(version, ".USB");
    // In dead-reckoning mode the first letter of '_' field 2 names the speed source. An unknown
    // letter fails the match but leaves a warning, which RunRecognisers still passes on.
    if (in.stDrMode) {
        SetLanguageFromSystem(in, out);
        out.commands.push_back({"$PSTMHOT\r\n", 100});
        const QByteArrayView source = NmeaField(2, version, kUnderscore);
        const char letter = source.isEmpty() ? '\0' : source[0];
        switch (letter) {
            case 'C':
                out.features.drSensorType = 3;
                break;
            case 'G':
            case 'U':
                out.features.drSensorType = 2;
                break;
            case 'O':
                out.features.drSensorType = 1;
                break;
            default:
                out.warning = QStringLiteral("Can not  Identify DR type !");
                return false;
        }
    }
    id.versionText = version;
    id.family = FamST;
    id.primarySet = CsGPS_GLONASS;
    out.flags.noChecksum = true;
    // One character of the version names the constellations; DR firmware carries it later.
    const qsizetype pos = in.stDrMode ? (in.stDrOdometerOption ? 5 : 4) : 3;
    if (version.size() >= pos) {
        const char c = version[pos - 1];
        // Without dead reckoning c is version[2] itself, so a 'B' there gives the
        // GPS+BDS+GALILEO+BDS set; in dead-reckoning mode version[2] picks between that set and
        // GPS+BDS.
        if (c == 'B')
            id.primarySet = version[2] == 'B' ? CsGPS_BDS_GALILEO_BDS : CsGPS_BDS;
        else if (c == 'G')
            id.primarySet = CsGPS_GLONASS;
    }
    return true;
}

// ---- 3: MXT ----
bool RecogniseMxt(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    qsizetype at = FindBytes(buf, "$PDTINFO,MXT");
    if (at < 0) at = FindBytes(buf, "$PDTINFO,MZ");
    if (at < 0) return false;
    // Adding 9 skips "$PDTINFO,", so the version starts at "MXT" or "MZ".
    const auto version = UpToStar(buf, at + 9);
    if (!version) return false;
    out.identity.versionText = *version;
    out.identity.family = FamMXT;
    out.identity.primarySet = CsGPS_BDS;
    out.identity.antennaReport = true;
    out.flags.noChecksum = true;
    return true;
}

// ---- 4: the module maker's RTK receivers ----
bool RecogniseRtk(const RecogniserInput& in, RecogniserResult& out) {
    enum Form { RtkMh, Ver, RtkxUnderscore, RtkDf, RtkxMxdf, RtkxWrapped };
    static const char* const kMarkers[] = {"$PKVR,RTK_MH",  "$PKVR,VER,",       "$PKVR,RTKX_",
                                           "$PKVR,RTK_DF,", "$PKVR,RTKX_MXDF,", "$PKVR,RTKX,"};
    const QByteArrayView buf = in.buffer;
    int form = -1;
    qsizetype at = -1;
    // Forms are tried in enum order, and the first marker present fixes the form and the position
    // read from.
    for (int f = RtkMh; f <= RtkxWrapped; ++f) {
        at = FindBytes(buf, QByteArrayView(kMarkers[f]));
        if (at < 0) continue;
        // "$PKVR,VER," also starts other receivers' replies, so it counts here only when "RTK"
        // appears somewhere in the buffer.
        if (f == Ver && !HasBytes(buf, "RTK")) continue;
        form = f;
        break;
    }
    if (form < 0) return false;
    const auto text = UpToStar(buf, at + 6);  // after "$PKVR,"
    if (!text) return false;
    FirmwareIdentity& id = out.identity;
    IdentifiedFeatures& ui = out.features;
    if (form == Ver) {
        id.versionText = Field(*text, 3, CommaDelims);
        id.family = FamRTK;
        id.primarySet = CsALL;
        ui.ntripButtonShown = true;
        ui.gnssSelectionShown = true;
        id.airohaEpo = false;
        id.commandPanel = true;
        out.commands.push_back({WithChecksumCrLf("$ZUVE,INJ,1"), 0});
        return true;
    }
    id.versionText = *text;
    id.family = FamRTK_DF;
    id.primarySet = CsGPS_BDS;
    ui.headingLabelsShown = true;
    // These two forms need no command; only the remaining forms get course-up and the distance
    // commands.
    if (form == RtkMh || form == RtkxUnderscore) {
        ui.courseUpShown = false;
        ui.ntripButtonShown = true;
        return true;
    }
    ui.courseUpShown = true;
    const bool wrapped = form == RtkxWrapped;
    out.flags.rtkWrapped = wrapped;
    // A distance of 150 on the wrapped form sends "$ZUVE,COM4,{ZUVE,SETDIST,150}" first; the
    // distance read-back is then queued in either form, wrapped to match.
    if (wrapped && in.antennaDistance > 0)
        out.commands.push_back({WithChecksumCrLf(QByteArray("$ZUVE,COM4,{ZUVE,SETDIST,") +
                                                 QByteArray::number(in.antennaDistance) + "}"),
                                0});
    out.commands.push_back(
        {WithChecksumCrLf(wrapped ? "$ZUVE,COM4,{ZUVE,GETDIST}" : "$ZUVE,GETDIST"), 100});
    return true;
}

// ---- 5: Airoha ----
QByteArray JoinFields(QByteArrayView text, int first, int last) {
    // Fields first to last joined with '_': fields 2 to 4 of "$A,x,y,z" give "x_y_z".
    QByteArray joined;
    for (int n = first; n <= last; ++n) {
        if (n > first) joined += '_';
        joined += NmeaField(n, text, CommaDelims).toByteArray();
    }
    return joined;
}

bool RecogniseAiroha(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    QByteArray version;
    if (const qsizetype at = FindBytes(buf, "$PAIR999,"); at >= 0) {
        // Read from the marker itself, so field 1 is "$PAIR999" and the version is fields 2 to 5.
        const auto text = UpToStar(buf, at);
        if (!text) return false;
        version = JoinFields(*text, 2, 5);
    } else if (const qsizetype at10605 = FindBytes(buf, "$PAIR10605,"); at10605 >= 0) {
        const qsizetype star = buf.indexOf('*', at10605);
        if (star < 0 || star + 3 > buf.size()) return false;  // "*" and both checksum digits
        // The slice stops before '*', so field 6 is the last data field and no checksum gets into
        // the version.
        version = JoinFields(buf.sliced(at10605, star - at10605), 2, 6);
    } else {
        return false;
    }
    out.identity.versionText = version;
    out.identity.family = FamAG;
    out.identity.primarySet = CsALL;
    out.identity.airohaEpo = true;
    out.features.gnssSelectionShown = true;
    // The result asks for the Airoha EASY status query that the tick sends after a match.
    out.airohaEasyQuery = true;
    return true;
}

// ---- 6: MediaTek and the module maker's MediaTek firmware ----
bool RecogniseMediaTek(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    FirmwareIdentity& id = out.identity;
    // "RVANE FW" also matches inside "KORVANE FW", so the longer marker is looked for first and,
    // when present, starts the version text.
    if (HasBytes(buf, "RVANE FW")) {
        qsizetype at = FindBytes(buf, "KORVANE FW");
        if (at < 0) at = FindBytes(buf, "RVANE FW");
        const qsizetype end = FindBytes(buf, "\r\n", at);
        if (end < 0) return false;
        id.versionText = Trimmed(buf.sliced(at, end - at)).toByteArray();
        id.family = FamMTK;
        id.primarySet = CsGPS_BDS;
        // The module's engine is asked for its "$PMTK705" reply, which the result marks to be
        // appended to this version text.
        out.commands.push_back({"$PMTK605*31\r\n", 0});
        out.appendPmtk705 = true;
        out.easyQuery = true;
    } else if (HasBytes(buf, ".CMS")) {
        const qsizetype at = FindBytes(buf, "$PKVR,201");
        if (at < 0) return false;
        // The version begins three characters past the end of "$PKVR,201" and runs to its '*'.
        const auto version = UpToStar(buf, at + 12);
        if (!version) return false;
        id.versionText = *version;
        id.family = FamCM2;
        id.primarySet = CsGPS_GLONASS;
        id.mtkEpo = true;
        id.epoDays = 14;
        out.easyQuery = true;
        out.features.compassShown = true;
        out.features.globeOpen = true;
    } else {
        // A "$PMTK705" reply naming CMS2 is not taken by this recogniser.
        if (HasBytes(buf, "$PMTK705") && HasBytes(buf, "CMS2")) return false;
        const qsizetype at = FindBytes(buf, "$PMTK705");
        if (at < 0) return false;
        // At 9600 baud the reply spans two or three drain steps: wait for its '*' or line end,
        // or a reply cut mid-way would read as "MTK++" or miss the product that names its kind.
        const auto reply = ReplyAfterMarker(buf, at, 9);  // after "$PMTK705,"
        if (!reply) return false;
        // Fields are read only from a reply ended by '*'; a line that ended without one has no
        // body, and its fields stay empty.
        const std::optional<QByteArray> body =
            reply->starred ? std::optional<QByteArray>(reply->text.toByteArray()) : std::nullopt;
        const QByteArray release = body ? Field(*body, 1, CommaDelims) : QByteArray();
        const QByteArray build = body ? Field(*body, 2, CommaDelims) : QByteArray();
        const QByteArray product = body ? Field(*body, 3, CommaDelims) : QByteArray();
        // Product, build and release give "product,build,release"; with no product the text starts
        // "BDS", e.g. "BDS,,".
        const QByteArray reordered =
            (product.isEmpty() ? QByteArray("BDS") : product) + "," + build + "," + release;
        // The branches go by markers anywhere in the buffer, in this order; every named branch
        // needs the starred body before it matches.
        if (HasBytes(buf, "MC-21")) {
            if (!body) return false;
            id.versionText = reordered;
            id.family = FamMTK;
            id.primarySet = CsGPS_BDS;
            if (HasBytes(buf, "ANT,")) id.antennaReport = true;
            // A reply naming QXWZ gets no MediaTek EPO; others get EPO for 14 days.
            if (!reordered.contains("QXWZ")) {
                id.mtkEpo = true;
                id.epoDays = 14;
            }
            out.easyQuery = true;
        } else if (HasBytes(buf, "_3337_")) {
            if (!body) return false;
            id.versionText = release;  // the reply's second field, counting "$PMTK705"
            id.family = FamMTK;
            out.easyQuery = true;
        } else if (ContainsAny(buf, {"MC-GLA", "MT-GG", "MC-GG"})) {
            if (!body) return false;
            id.versionText = reordered;
            id.family = FamMTK;
            // Only "MC-GG_PLUS" or a product containing "MC-GLA" gives GPS+BDS+GALILEO; other
            // products in this branch give GPS+GLONASS.
            id.primarySet = product == "MC-GG_PLUS" || product.contains("MC-GLA")
                                ? CsGPS_BDS_GALILEO
                                : CsGPS_GLONASS;
            id.mtkEpo = true;
            id.epoDays = 14;
            out.easyQuery = true;
        } else if (ContainsAny(buf, {"MC-GB", "AXN_3.60_3333"})) {
            if (!body) return false;
            id.versionText = reordered;
            id.family = FamMTK;
            id.primarySet = CsGPS_BDS;
            if (!reordered.contains("MC-M12")) {
                id.mtkEpo = true;
                id.epoDays = 14;
            }
            // One early BDS release cannot take EPO.
            if (release == "AXN_3.60_3333_14030615" && build == "0026" && product == "MC-BD") {
                out.flags.oldBdsFirmware = true;
                id.mtkEpo = false;
            }
            out.easyQuery = true;
        } else {
            // A reply whose line ended without '*' gets the placeholder text.
            const QByteArray text = body ? *body : QByteArray("MTK++");
            // A reply mentioning URANUS is not taken by this recogniser.
            if (reply->text.contains("URANUS")) return false;
            id.versionText = text;
            // A text naming MC with at least one delimiter gets the reordered version and the
            // MediaTek family; otherwise the family is left as the caller had it.
            if (HasBytes(text, "MC") && CountDelims(text, CommaDelims) >= 1) {
                id.versionText = reordered;
                id.family = FamMTK;
            }
            if (HasBytes(text, "AXN") && !HasBytes(text, "MC-1513(")) id.mtkEpo = true;
            id.epoDays = 7;
            double second = 0;
            // Release "AXN_3.60_3333_14030615" is longer than 7 and its '_' field 2 reads 3.60, at
            // least 2, so it gets 14 days and the EASY query; a release of 7 characters or fewer
            // keeps 7 days.
            if (release.size() > 7 && StrToFloatDot(NmeaField(2, release, kUnderscore), second) &&
                second >= 2) {
                id.epoDays = 14;
                out.easyQuery = true;
            }
        }
    }
    // Runs after every branch: "MC-BD,AXN_3.60_3333" gives 3.6, and a text without "AXN_" gives 0.
    id.axnVersion = AxnVersionOf(id.versionText);
    return true;
}

// ---- 7: SiRF ----
bool RecogniseSirf(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    FirmwareIdentity& id = out.identity;
    if (const qsizetype at = FindBytes(buf, "$PSRF195"); at >= 0) {
        // The version starts after the comma of ",5x" found after "$PSRF195"; a reply without its
        // '*' yet falls through to the checks below.
        if (const qsizetype v5 = FindBytes(buf, ",5x", at); v5 >= 0) {
            if (const auto text = UpToStar(buf, v5 + 1)) {
                id.versionText = "SiRF V: " + *text;
                id.family = FamSiRF5;
                id.primarySet =
                    HasBytes(buf, "A3.GCC+5xpt_5.7.5-A3.KCC") ? CsGPS_BDS : CsGPS_GLONASS;
                // The result opens the window in which a second "$PSRF195" carrying the maker's
                // tag may follow.
                out.sirfTagWindow = true;
                return true;
            }
        }
        if (const qsizetype v4 = FindBytes(buf, ",GSD4e_4", at); v4 >= 0) {
            if (const auto text = UpToStar(buf, v4 + 1)) {
                id.versionText = "SiRF IV: " + *text;
                id.family = FamSiRF4;
                id.primarySet = CsGPS;
                out.sirfTagWindow = true;
                return true;
            }
        }
    }
    // A buffer holding ".TMC" skips this text route, leaving only the binary poll below in this
    // recogniser.
    if (!HasBytes(buf, ".TMC")) {
        if (const qsizetype gs = FindBytes(buf, ",GS"); gs >= 0) {
            if (auto text = UpToStar(buf, gs + 1)) {
                if (!HasBytes(buf, ".CMS")) {
                    id.versionText = "SC-" + *text;
                    id.family = FamSiRF;
                } else {
                    id.versionText = *text;
                    id.family = FamCMS;
                    out.features.compassShown = true;
                    out.features.globeOpen = true;
                }
                // GSD4e firmware is taken as SiRF IV, whether or not ".CMS" chose CMS above.
                if (text->contains("GSD4e_")) {
                    id.sgee = true;
                    out.features.warmStartShown = true;
                    if (text->contains("RPATCH.")) id.vuRuvo = true;
                    // A buffer holding "SR,201," keeps the version without the maker's tag.
                    if (!HasBytes(buf, "SR,201,")) {
                        const qsizetype next = FindBytes(buf, "$PSRF195", gs);
                        // The maker's tag is taken whole or not at all: a line still arriving
                        // would give it cut short.
                        if (next >= 0) {
                            const qsizetype end = FindBytes(buf, "\r\n", next);
                            const QByteArrayView line =
                                buf.sliced(next, (end < 0 ? buf.size() : end) - next);
                            // With version "GSD4e_4.1" and a complete tag line whose field 2 is
                            // "T" the version becomes "GSD4e_4.1,T".
                            if (end >= 0 || CountDelims(line, StarCommaDelims) >= 2)
                                *text += "," + Field(line, 2, StarCommaDelims);
                        }
                    }
                    id.versionText = "SiRF IV: " + *text;
                    id.family = FamSiRF4;
                }
                return true;
            }
        }
    }
    // Receivers that only talk SiRF binary about their version are asked in binary.
    if (in.sirfVersionPoll && HasBytes(buf, "$PSRF15")) {
        const auto version = in.sirfVersionPoll();
        if (!version) return false;
        id.versionText = "SiRF IV: " + *version;
        id.family = FamSiRF4;
        if (version->contains("GSD4e_4.")) {
            id.sgee = true;
            out.features.warmStartShown = true;
        }
        out.flags.sirfSdk = version->contains("_SDK");
        return true;
    }
    return false;
}

// ---- 8: Furuno ----
bool RecogniseFuruno(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    const qsizetype at = FindBytes(buf, "SYS,VER");
    if (at < 0) return false;
    const qsizetype star = buf.indexOf('*', at);
    // The reply is read only once more than 36 characters lie between the marker and its '*'; the
    // version joins fields 3, 4 and 6 with commas.
    if (star < 0 || star - at <= 36) return false;
    const QByteArrayView text = buf.sliced(at, star - at);
    out.identity.versionText = Field(text, 3, CommaDelims) + "," + Field(text, 4, CommaDelims) +
                               "," + Field(text, 6, CommaDelims);
    out.identity.family = FamFuruno;
    out.identity.primarySet = CsGPS_GLONASS;
    // Cleared explicitly because the result starts from the caller's flags, which can hold the
    // option from an earlier identification.
    out.flags.noChecksum = false;
    return true;
}

// ---- 9: HED ----
ConstellationSet HedSetFromPrefix(QByteArrayView prefix) {
    // "X_ABGL-" loses its '-', field 2 is "ABGL", the tail after two characters is "GL", giving
    // GPS+GLONASS; a field of two characters or fewer gives GPS.
    if (prefix.endsWith('-')) prefix.chop(1);
    const QByteArrayView field = NmeaField(2, prefix, kUnderscore);
    const QByteArrayView tail = field.size() > 2 ? field.sliced(2) : QByteArrayView();
    if (tail == QByteArrayView("B")) return CsBDS;
    if (tail == QByteArrayView("L")) return CsGLONASS;
    if (tail == QByteArrayView("GB")) return CsGPS_BDS;
    if (tail == QByteArrayView("GL") || tail == QByteArrayView("GG")) return CsGPS_GLONASS;
    return CsGPS;
}

bool RecogniseHed(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    FirmwareIdentity& id = out.identity;
    // Set even when nothing matches: RunRecognisers carries antennaReportSeen into whatever result
    // the chain returns.
    if (HasBytes(buf, ",ANT_")) {
        out.antennaReportSeen = true;
        id.antennaReport = true;
    }
    if (const qsizetype at = FindBytes(buf, "$PKVR,VER"); at >= 0) {
        const auto text = UpToStar(buf, at);
        // Lines naming ",MC-" are not taken here; others give a version of field 5 then field 3.
        if (text && !text->contains(",MC-")) {
            id.versionText = Field(*text, 5, CommaDelims) + "," + Field(*text, 3, CommaDelims);
            id.family = FamHED;
            id.primarySet = CsGPS;
            id.hdAgps = true;
            out.flags.noChecksum = true;
            return true;
        }
    }
    // Only frames of the listed classes whose Fletcher checksum adds up are returned.
    const auto frames = FindFletcherFrames(buf, 0xF1, 0xD9, {0x01, 0x02, 0x05, 0x06, 0x0A, 0x0B});
    QByteArray prefix = in.flags.modelPrefix;
    for (const FletcherFrame& f : frames) {
        // A model name is taken only when no prefix is known yet, and only the first non-empty
        // one. It goes into the result so the chain keeps it even if no version frame follows.
        if (f.cls != 0x0A || f.id != 0x05 || !prefix.isEmpty()) continue;
        const QByteArray model = FixedString(f.payload);
        if (model.isEmpty()) continue;
        prefix = model + "-";
        out.modelPrefix = prefix;
        out.flags.modelPrefix = prefix;
    }
    for (const FletcherFrame& f : frames) {
        // The 32-byte version payload holds firmware in its first 16 bytes and hardware in the
        // last 16.
        if (f.cls != 0x0A || f.id != 0x04 || f.payload.size() != 32) continue;
        const QByteArray firmware = FixedString(f.payload.first(16));
        const QByteArray hardware = FixedString(f.payload.sliced(16));
        if (!prefix.isEmpty()) {
            id.versionText = prefix + hardware + "_" + firmware;
            id.hdAgps = true;
            id.primarySet = HedSetFromPrefix(prefix);
        } else if (hardware.contains("8040D") || hardware.contains("8041D")) {
            const qsizetype dot = hardware.indexOf('.');
            // Hardware "AB.8040D" gives "8040D_" followed by the firmware text; without a dot the
            // version starts with "_".
            id.versionText = (dot >= 0 ? hardware.mid(dot + 1) : QByteArray()) + "_" + firmware;
            out.flags.part8040D = true;
            id.hdAgps = false;
            id.primarySet = CsGPS_BDS_GALILEO_BDS_IRNSS;
        } else {
            // A version frame without a prefix or an 8040D/8041D part is passed over, and a later
            // one may still match.
            continue;
        }
        id.family = FamHED;
        out.flags.noChecksum = true;
        id.commandPanel = true;
        // The result schedules the F1 D9 06 43 configuration query.
        out.hedConfigQuery = true;
        return true;
    }
    return false;
}

// ---- 10: u-blox and TechToTop (UBX version reply, class 0A id 04) ----
bool RecogniseUblox(const RecogniserInput& in, RecogniserResult& out) {
    // UBX version frames are looked at only while the reply window opened by a UBX send is still
    // open.
    if (!in.ubxWindowOpen) return false;
    const auto frames = FindFletcherFrames(in.buffer, 0xB5, 0x62,
                                           {0x01, 0x02, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0D, 0x21});
    for (const FletcherFrame& f : frames) {
        // At least 30 bytes of software text and 10 of hardware; extension strings of 30 bytes
        // each may follow.
        if (f.cls != 0x0A || f.id != 0x04 || f.payload.size() < 40) continue;
        const QByteArray software = FixedString(f.payload.first(30));
        const QByteArray hardware = FixedString(f.payload.sliced(30, 10));
        QByteArray text = software + "_" + hardware;
        bool qx = software.contains("QX-");
        for (qsizetype at = 40; at + 30 <= f.payload.size(); at += 30) {
            const QByteArray extension = FixedString(f.payload.sliced(at, 30));
            text += "," + extension;
            qx = qx || extension.contains("QX-");
        }
        FirmwareIdentity& id = out.identity;
        // Clones answer with a reply that does not keep u-blox's layout or name themselves.
        if ((f.payload.size() - 40) % 30 != 0 || qx || hardware.contains("TD10")) {
            id.family = FamTTT;
            id.versionText = "TechToTop:" + text;
        } else {
            id.family = FamUblox;
            id.versionText = "ublox:" + software + "_" + hardware;
            // Hardware starting "0008" gives GPS+BDS when BDS satellites were seen in GSV, else
            // GPS+GLONASS; other hardware gives GPS.
            id.primarySet =
                hardware.startsWith("0008") ? (in.bdsGsvSeen ? CsGPS_BDS : CsGPS_GLONASS) : CsGPS;
        }
        return true;
    }
    return false;
}

// ---- 11: FM/TMC receivers ----
bool RecogniseTmc(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    FirmwareIdentity& id = out.identity;
    qsizetype at = buf.indexOf(",\"KVTMC");
    const bool kvtmc = at >= 0;
    if (!kvtmc) at = buf.indexOf(",\"KORVANE,");
    if (at >= 0) {
        // Adding 2 skips the comma and the opening quote; the version runs to the closing quote,
        // and without one the reply is not read yet.
        const qsizetype from = at + 2;
        const qsizetype quote = buf.indexOf('"', from);
        if (quote < 0) return false;
        id.versionText = buf.sliced(from, quote - from).toByteArray();
        id.family = FamTMC;
        out.panel1Text = "TMC Baud Rate :" + QByteArray::number(in.portBaud);
        // Only a KVTMC version containing "_R" names the AR1200 tuner.
        if (kvtmc && id.versionText.contains("_R")) out.features.fmTunerLabel = "AR1200";
        out.flags.fmTuner = true;
        return true;
    }
    // An upper-case copy lets "VURUVO" match in any case; the version itself comes from ",GSW" in
    // the buffer as received.
    const QByteArray upper = in.buffer.toUpper();
    if (!upper.contains(",\"VURUVO") && !upper.contains(",VURUVO")) return false;
    const qsizetype gsw = FindBytes(buf, ",GSW");
    if (gsw < 0) return false;
    const auto text = UpToStar(buf, gsw + 1);
    if (!text) return false;
    id.versionText = "RSC-" + *text;
    id.family = FamSiRF;
    out.flags.fmTuner = true;
    return true;
}

// ---- 12: uNav and AH ----
bool RecogniseUnav(const RecogniserInput& in, RecogniserResult& out) {
    const QByteArrayView buf = in.buffer;
    const qsizetype at = FindBytes(buf, "CFG_R,09");
    if (at < 0) return false;
    // The reply's line, as far as it has arrived; its fields are read only once they are whole.
    const qsizetype lineEnd = FindBytes(buf, "\r\n", at);
    const QByteArrayView line = buf.sliced(at, (lineEnd < 0 ? buf.size() : lineEnd) - at);
    // "CFG_R,09," is 9 characters, so the field runs from index 9 to the next comma.
    const qsizetype comma = line.indexOf(',', 9);  // after "CFG_R,09,"
    if (comma < 0 && lineEnd < 0) return false;
    // A line that ended with no comma after the field gets the placeholder "uNav++".
    const QByteArray field =
        comma < 0 ? QByteArray("uNav++") : line.sliced(9, comma - 9).toByteArray();
    FirmwareIdentity& id = out.identity;
    if (field.contains("UC-") || field.contains("UT-")) {
        // "UC-A-B-C" becomes "B-C,UC-A" and "UC-A-B-C-D" becomes "C-D,UC-A-B"; any other part
        // count fails the match.
        const QList<QByteArray> p = field.split('-');
        if (p.size() == 4)
            id.versionText = p[2] + "-" + p[3] + "," + p[0] + "-" + p[1];
        else if (p.size() == 5)
            id.versionText = p[3] + "-" + p[4] + "," + p[0] + "-" + p[1] + "-" + p[2];
        else
            return false;
        id.family = FamUNav;
        return true;
    }
    // The AH reading needs the whole line, and its field 7 must contain "UBP".
    if (lineEnd < 0) return false;
    const QByteArray seventh = Field(line, 7, StarCommaDelims);
    if (!seventh.contains("UBP")) return false;
    id.versionText = "AH:" + Field(line, 5, StarCommaDelims) + "," +
                     Field(line, 6, StarCommaDelims) + "," + seventh;
    id.family = FamAH;
    return true;
}

// ---- 13: Broadcom ----
bool RecogniseBcm(const RecogniserInput& in, RecogniserResult& out) {
    // Any "$PGLOR" sentence identifies this family; the version text is fixed.
    if (!HasBytes(in.buffer, "$PGLOR")) return false;
    out.identity.versionText = "BCM47511";
    out.identity.family = FamBCM;
    return true;
}

}  // namespace

const std::vector<RecogniserRow>& RecogniserTable() {
    // The row order is the priority: when more than one recogniser would match, the earlier row
    // wins and later rows are not run.
    static const std::vector<RecogniserRow> table = {
        {"TDK_DR", RecogniseDrModule}, {"ST", RecogniseSt},         {"MXT", RecogniseMxt},
        {"RTK", RecogniseRtk},         {"AG", RecogniseAiroha},     {"MTK", RecogniseMediaTek},
        {"SiRF", RecogniseSirf},       {"Furuno", RecogniseFuruno}, {"HED", RecogniseHed},
        {"ublox", RecogniseUblox},     {"TMC", RecogniseTmc},       {"uNav", RecogniseUnav},
        {"BCM", RecogniseBcm},
    };
    return table;
}

// Every recogniser starts from the caller's current values, so a row that fails leaves no partial
// writes behind, and a row only changes what it finds.
RecogniserResult StartResult(const RecogniserInput& in) {
    RecogniserResult r;
    r.identity = in.identity;
    r.flags = in.flags;
    r.features = in.features;
    return r;
}

// Returns the matching row's index, or -1 with the caller's values plus the carried marks. For the
// prefix and the warning the last non-empty one before the match is kept, and the antenna report
// is kept if any row saw it.
int RunRecognisers(const RecogniserInput& in, RecogniserResult& out) {
    QByteArray prefix;
    bool antenna = false;
    QString warning;
    const auto& table = RecogniserTable();
    for (size_t i = 0; i < table.size(); ++i) {
        RecogniserResult r = StartResult(in);
        const bool matched = table[i].fn(in, r);
        if (!r.modelPrefix.isEmpty()) prefix = r.modelPrefix;
        antenna = antenna || r.antennaReportSeen;
        if (!r.warning.isEmpty()) warning = r.warning;
        if (matched) {
            out = std::move(r);
            // A matching row's own prefix and warning take precedence over those carried from
            // earlier rows.
            if (out.modelPrefix.isEmpty()) out.modelPrefix = prefix;
            out.antennaReportSeen = antenna;
            if (out.warning.isEmpty()) out.warning = warning;
            return int(i);
        }
    }
    out = StartResult(in);
    out.modelPrefix = prefix;
    out.antennaReportSeen = antenna;
    out.warning = warning;
    return -1;
}

QByteArray SirfSwitchToNmeaFrame(int baud) {
    static const QByteArray kSettings =
        QByteArray::fromHex("810201010001010105010101000100010001000100");
    // The checksum is always computed: a frame stored for 4800 baud with 01 67 does not add
    // up (the payload sums to 01 66) and a receiver would drop it.
    QByteArray payload = kSettings;
    // The baud rate is appended as three big-endian bytes: 4800 is 0x0012C0, giving 00 12 C0.
    payload.append(char((baud >> 16) & 0xFF))
        .append(char((baud >> 8) & 0xFF))
        .append(char(baud & 0xFF));
    return BuildSirfFrame(payload);
}

std::optional<QByteArray> FindSirfVersionString(QByteArray& buffer) {
    const QByteArrayView buf(buffer);
    for (qsizetype at = FindBytes(buf, "\xA0\xA2"); at >= 0;
         at = FindBytes(buf, "\xA0\xA2", at + 1)) {
        if (at + 4 > buf.size()) break;
        // The length is the two big-endian bytes after the start pair; the frame has 4 bytes
        // before the payload and 4 after it, hence end = at + 8 + length.
        const qsizetype length = (qsizetype(uchar(buf[at + 2])) << 8) | uchar(buf[at + 3]);
        const qsizetype end = at + 8 + length;
        // A frame not complete yet is passed over, and the scan goes on at the next start pair.
        if (end > buf.size()) continue;
        const QByteArrayView frame = buf.sliced(at, end - at);
        if (!IsSirfFrame(frame) || SirfMessageId(frame) != 6) continue;
        // Message 6: id, two length bytes, then the version text up to its NUL.
        const QByteArrayView payload = SirfPayload(frame);
        const QByteArray version =
            payload.size() > 3 ? FixedString(payload.sliced(3)) : QByteArray();
        // Everything up to the end of the frame, including bytes before it, is removed from the
        // buffer so the same reply is not found again.
        buffer.remove(0, end);
        return version;
    }
    return std::nullopt;
}

double AxnVersionOf(QByteArrayView versionText) {
    const qsizetype at = versionText.indexOf("AXN_");
    if (at < 0) return 0;
    // For "MC-BD,AXN_3.60_3333" the text after "AXN_" is "3.60_3333", its field 1 up to ',' or '_'
    // is "3.60", giving 3.6.
    return LeadingNumber(NmeaField(1, versionText.sliced(at + 4), kCommaUnderscore));
}

// Frames are two sync bytes, class, id, a little-endian length, the payload and two checksum bytes
// over class through payload. Length bytes 0x28 0x00 give 40 and an end 48 bytes after the sync.
// The payload views point into the caller's buffer and stay valid only while it is unchanged.
std::vector<FletcherFrame> FindFletcherFrames(QByteArrayView buffer, uint8_t sync1, uint8_t sync2,
                                              std::initializer_list<uint8_t> classes) {
    std::vector<FletcherFrame> frames;
    const char sync[2] = {char(sync1), char(sync2)};
    const QByteArrayView syncView(sync, 2);
    qsizetype at = FindBytes(buffer, syncView);
    while (at >= 0 && at + 8 <= buffer.size()) {
        const uint8_t cls = uchar(buffer[at + 2]);
        const qsizetype length = uchar(buffer[at + 4]) | (qsizetype(uchar(buffer[at + 5])) << 8);
        const qsizetype end = at + 8 + length;
        bool taken = false;
        if (end <= buffer.size() &&
            std::find(classes.begin(), classes.end(), cls) != classes.end()) {
            uint8_t ckA = 0, ckB = 0;
            FletcherChecksum(buffer.sliced(at + 2, length + 4), ckA, ckB);
            if (uchar(buffer[end - 2]) == ckA && uchar(buffer[end - 1]) == ckB) {
                frames.push_back({cls, uchar(buffer[at + 3]), buffer.sliced(at + 6, length)});
                taken = true;
            }
        }
        // After a good frame the scan resumes past its end; otherwise it resumes one byte on, so a
        // false sync pair inside data does not hide a later frame.
        at = FindBytes(buffer, syncView, taken ? end : at + 1);
    }
    return frames;
}
