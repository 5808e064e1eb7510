#pragma once
#include <QByteArrayView>
#include <cstdint>

// Sentence type codes found by substring search in the sentence-name table.
enum SentenceTypeCode : uint8_t {
    StOther = 0, StEcho = 1, StRMC = 2, StGGA = 3, StGLL = 4,
    StGPGSA = 5, StGNGSA = 6, StGLGSA = 7, StBDGSA = 8, StGBGSA = 9, StGAGSA = 10,
    StGNGSV = 11, StQZGSV = 12, StGPGSV = 13, StGLGSV = 14, StBDGSV = 15, StGBGSV = 16,
    StGAGSV = 17, StGIGSV = 18, StVTG = 19, StMSS = 20, StPKV = 21, StTTQ = 22, StTTM = 23,
    StTTR = 24, StTCH = 25, StPLT = 26, StGNS = 27,
};
inline constexpr int SentenceTypeCount = 28;

using SentenceType = uint8_t;
inline bool IsGsaType(int t) { return t >= StGPGSA && t <= StGAGSA; }
inline bool IsGsvType(int t) { return t >= StGNGSV && t <= StGIGSV; }

// The table text of a code ("RMC", "GNS,", ...); empty for 0.
const char* SentenceTypeText(int code);
// First table entry (codes 1..27 in order) whose text occurs anywhere in the line; 0 if none.
SentenceType SentenceTypeOf(QByteArrayView line);
