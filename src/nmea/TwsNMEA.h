#pragma once
#include <QByteArrayView>

#include "nmea/NmeaRecords.h"

// What the parser needs to know of the rest of the program.
struct NmeaParserOptions {
    uint8_t receiverFamily = 0;  // ReceiverFamily value
    // The HED receivers' option to keep BDS numbers: their GSV numbers stay as sent.
    bool keepBdsNumbers = false;
    // Constellation display filter boxes ("ALL", "GP", "GL", "GB", "GA").
    bool viewAll = true, viewGps = false, viewGlonass = false, viewBds = false, viewGalileo = false;
};

// The standard sentence parser: one record per sentence kind plus the shared current values.
class TwsNMEA {
public:
    TwsNMEA();

    // Tests, classifies and parses one line. False when invalid, untyped, or dropped by the
    // constellation display filter.
    bool ParseStandardSentence(QByteArrayView line, SentenceType& type);

    void ParseGga(QByteArrayView line, TGgaRecord& rec);
    void ParseGll(QByteArrayView line, TGllRecord& rec);
    void ParseGsa(QByteArrayView line, TGsaRecord& rec);
    bool ParseGsv(QByteArrayView line, TGsvRecord& rec);  // true when accepted
    void ParseRmc(QByteArrayView line, TRmcRecord& rec);
    void ParseVtg(QByteArrayView line, TVtgRecord& rec);
    void ParseMss(QByteArrayView line, TMssRecord& rec);

    // Clears every record and list, the accumulated counts and the latch; DOPs to 99.9.
    void ResetNmeaState();

    NmeaParserOptions options;
    NmeaState state;
    TGgaRecord gga;
    TGllRecord gll;
    TGsaRecord gsa;
    TGsvRecord gsv;
    TRmcRecord rmc;
    TVtgRecord vtg;
    TMssRecord mss;
    // Lists filled by the satellite views from the GSV record (the parser only clears them).
    TSatList viewSats;
    TSatList viewSatsPrevious;

private:
    // The GSA and GSV rules depend on the talker; the dispatcher path already knows the type.
    void ParseGsaOfType(QByteArrayView line, TGsaRecord& rec, SentenceType type);
    bool ParseGsvOfType(QByteArrayView line, TGsvRecord& rec, SentenceType type);
    bool GsvPassesViewFilter(SentenceType type) const;
};
