#pragma once
// What one assistance-data transfer came to: the headless report's "assist" object, and what
// the window's last message said.
#include <QJsonObject>
#include <QString>

struct AssistOutcome {
    QString kind;            // "mtk_epo", "airoha_epo", "sirf_sgee", "hd_agps"
    qint64 bytes = 0;        // size of the file
    int packets = 0;         // every packet sent, the closing one included
    int acknowledged = 0;    // packets the receiver acknowledged
    double seconds = 0;      // from the transfer's start to its end
    QString result;          // the message the window shows at the end
    bool ok = false;         // the transfer completed and the receiver took it
    bool finished = false;   // set once, when the transfer has ended either way
    QString validityBefore;  // the receiver's validity text before and after
    QString validityAfter;

    QJsonObject ToJson() const {
        QJsonObject o;
        o["kind"] = kind;
        o["bytes"] = double(bytes);
        o["packets"] = packets;
        o["acknowledged"] = acknowledged;
        o["seconds"] = seconds;
        o["result"] = result;
        o["ok"] = ok;
        o["validity_before"] = validityBefore;
        o["validity_after"] = validityAfter;
        return o;
    }
};
