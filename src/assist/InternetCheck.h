#pragma once
// Whether the machine is on a network before a download is tried. The system's network
// information is asked when it has a backend; otherwise a network interface other than
// loopback that is up and has an address counts as connected.
#include <QUrl>

enum class InternetState { Connected, Disconnected, Unknown };

InternetState CurrentInternetState();

// False only when the machine is known to be off every network and `url` is not on this
// machine: then the download is not tried and the user gets "Please connect to Internet
// first !". When the state cannot be told the download is tried and reports its own error.
bool DownloadMayStart(const QUrl& url);

inline constexpr const char* kConnectToInternetText = "Please connect to Internet first !";
