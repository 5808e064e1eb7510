#pragma once
#include <QByteArray>
#include <cstdint>

// Receiver families the identification can tell apart; the value is stored as one byte.
enum ReceiverFamilyCode : uint8_t {
    FamUnknown = 0, FamSiRF = 1, FamUblox = 2, FamUNav = 3, FamMTK = 4, FamTMC = 5, FamCMS = 6,
    FamCM2 = 7, FamSiRF4 = 8, FamSiRF5 = 9, FamAH = 10, FamBCM = 11, FamST = 12, FamUni = 13,
    FamFuruno = 14, FamHED = 15, FamATGM = 16, FamRLT = 17, FamSimpleTec = 18, FamTTT = 19,
    FamRTK_DF = 20, FamTDK_DR = 21, FamMXT = 22, FamAG = 23, FamRTK = 24, FamKorVane = 25,
    FamUser = 29,
};
using ReceiverFamily = uint8_t;
inline constexpr int ReceiverFamilyCount = 30;

// The label shown in status panel 10 ("unknow", "SiRF", "ublox", ...).
const char* ReceiverFamilyLabel(int family);
// Family value from a label compared case-insensitively; -1 when none matches.
int ReceiverFamilyFromLabel(QByteArrayView label);

// Constellation sets a receiver tracks (0..14).
enum ConstellationSetCode : uint8_t {
    CsGPS = 0, CsGLONASS = 1, CsBDS = 2, CsGALILEO = 3, CsIRNSS = 4, CsGPS_GLONASS = 5,
    CsGPS_BDS = 6, CsGLONASS_BDS = 7, CsGPS_GLONASS_BDS = 8, CsGPS_GLONASS_GALILEO = 9,
    CsGPS_BDS_GALILEO = 10, CsGPS_BDS_GALILEO_BDS = 11, CsGPS_BDS_GALILEO_BDS_IRNSS = 12,
    CsALL = 13, CsUnKnown = 14,
};
using ConstellationSet = uint8_t;
const char* ConstellationSetLabel(int set);
// Sets 2, 6, 8 and 9 put the sky plot on the BDS background.
bool UsesBdsSkyBackground(int set);
