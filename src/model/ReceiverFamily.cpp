#include "model/ReceiverFamily.h"

#include <array>

namespace {
constexpr std::array<const char*, ReceiverFamilyCount> kFamilyLabels = {
    "unknow", "SiRF", "ublox", "uNav", "MTK", "TMC", "CMS", "CM2", "SiRF4", "SiRF5",
    "AH", "BCM", "ST", "Uni", "Furuno", "HED", "ATGM", "RLT", "SimpleTec", "TTT",
    "RTK_DF", "TDK_DR", "MXT", "AG", "RTK", "KorVane", "", "", "", "User",
};
constexpr std::array<const char*, 15> kSetLabels = {
    "GPS", "GLONASS", "BDS", "GALILEO", "IRNSS", "GPS+GLONASS", "GPS+BDS", "GLONASS+BDS",
    "GPS+GLONASS+BDS", "GPS+GLONASS+GALILEO", "GPS+BDS+GALILEO", "GPS+BDS+GALILEO+BDS",
    "GPS+BDS+GALILEO+BDS+IRNSS", "ALL", "UnKnown",
};
}  // namespace

const char* ReceiverFamilyLabel(int family) {
    if (family < 0 || family >= ReceiverFamilyCount) return "";
    return kFamilyLabels[family];
}

int ReceiverFamilyFromLabel(QByteArrayView label) {
    for (int i = 0; i < ReceiverFamilyCount; ++i)
        if (*kFamilyLabels[i] && QByteArrayView(kFamilyLabels[i]).compare(label, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const char* ConstellationSetLabel(int set) {
    if (set < 0 || set >= int(kSetLabels.size())) return "";
    return kSetLabels[set];
}

bool UsesBdsSkyBackground(int set) { return set == 2 || set == 6 || set == 8 || set == 9; }
