#include "rtk/NtripStates.h"

#include <array>

namespace {
constexpr std::array<const char*, 3> kModeNames = {"None", "Reload Source Table", "Receiver RTCM"};
constexpr std::array<const char*, 16> kStateNames = {
    "Create",
    "Connecting",
    "Connected",
    "Query Source Table",
    "Receive Source Table",
    "Find \"ENDSOURCETABLE\"",
    "not Find \"ENDSOURCETABLE\"",
    "Valid \"ENDSOURCETABLE\"",
    "Mount Point Updated",
    "Log in",
    "wait for ICY_200_OK",
    "find ICY_200_OK",
    "not find for ICY_200_OK",
    "connection was abort",
    "exit Ntrip",
    "None",
};
constexpr std::array<const char*, 6> kLinkNames = {"idle",       "failed",    "connected",
                                                   "connecting", "receiving", "read failure"};

template <size_t N>
QString NameOf(const std::array<const char*, N>& names, int index) {
    if (index < 0 || size_t(index) >= N) return QString();
    return QString::fromLatin1(names[size_t(index)]);
}
}  // namespace

QString NtripRunModeName(int mode) {
    return NameOf(kModeNames, mode);
}
QString NtripRunStateName(int state) {
    return NameOf(kStateNames, state);
}
QString NtripLinkStateName(int state) {
    return NameOf(kLinkNames, state);
}
