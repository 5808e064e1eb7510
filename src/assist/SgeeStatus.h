#pragma once
// What a SiRF receiver says about its SGEE data ("$PSRF114,1a,1" is answered by "$PSRF156"):
// how long it stays valid, and whether an update is offered.
#include <QByteArrayView>
#include <QString>
#include <optional>

inline constexpr const char* kSgeeStatusQuery = "$PSRF114,1a,1*42";

// The status as the window shows it.
struct SgeeStatusView {
    int result = 0;             // 0 none yet, 1 failed or not supported, 2 received
    qint64 validSeconds = -99;  // -99 none yet, -1 the receiver has no GPS time
    QString text;               // the status line
    QString utcLabel;           // the hidden "gSGEE_Valid_Sec: %d" label
    bool updateEnabled = false;
    bool changesUpdate = false;  // the reply says whether "Update" is offered
};

// The handling of one "$PSRF156" line; nullopt when it is not a status reply.
std::optional<SgeeStatusView> SgeeStatusReply(QByteArrayView line, bool sirf5);

// The pair of values the receiver reports (start and end of its data, hex seconds).
SgeeStatusView SgeeValidityOf(QByteArrayView first, QByteArrayView second);
