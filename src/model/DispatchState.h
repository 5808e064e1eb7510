#pragma once
// What the sentence dispatcher keeps beside the receiver model: the options it reads, the
// replies and captures other parts arm for it, and the label texts it leaves for the window.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>

// The talker radio group offered for FM/TMC receivers ("GPS", "TMC", "BOTH").
enum class TalkerGroup : uint8_t { Gps, Tmc, Both };

// User options; they outlive a connection.
struct DispatchOptions {
    int layoutMode = 0;  // window layout mode; 5, 6 and 7 are the FM/TMC layouts
    TalkerGroup talkerGroup = TalkerGroup::Both;
    bool timeStampLines = false;  // family 20: "$DFX V0." and "$GPHDT," lines carry the tick
    bool acceptAtAtLines = true;  // lines starting "@@" pass like "$" lines
    bool ttffTrace = false;       // the TTFF trace mode of status panel 17 is on
    bool fmTmcPanelsVisible = false;
    bool debugPanelVisible = false;
};

// Replies and captures other parts arm; the dispatcher clears each when its reply arrives.
struct DispatchRequests {
    bool injQueryPending = false;           // the INJ label was clicked
    bool airohaOutputQueryPending = false;  // "$PAIR001,062" / "$PAIR001,063" are swallowed
    bool airohaAssistReplyAwaited = false;  // the "$PAIR867," setting reply
    bool pkvtverForCommandBox = false;      // a "$PKVTVER," reply goes to the command box
    bool basePositionStorePending = false;  // the next good GGA becomes the EVB's base position
    bool f1d9BaudChangePending = false;     // the next F1 D9 06/00 reply is resent with...
    int f1d9BaudChangeRate = 0;             // ...this rate of the receiver baud list
    int timePulseBatches = 0;               // receive batches still searched for "$PKVR,200,1"
    uint32_t stCalibrationQuiet = 0;        // deadline: ST calibration replies end the stage
    bool stDrMode = false;                  // ST dead-reckoning mode
    // Restart acknowledge capture: armed with the TTFF measurement when a restart goes out.
    bool ttffArmed = false;
    QByteArray ubxAckFrame;   // the UBX acknowledgement the restart command expects
    QByteArray f1d9AckFrame;  // the F1 D9 acknowledgement the restart command expects
    qint64 ubxAckTick = 0;    // when that frame arrived (0 = not seen)
    qint64 f1d9AckTick = 0;
    bool rtkTtffRearmed = false;  // dead-reckoning RTK module: TTFF re-armed while without fix
    // HED: what follows the acknowledgement of a cold or warm start released with a modifier
    // held: 0 nothing, 1 the "HED_AGPS.hex" frame file (Ctrl), 2 "Update HDB on Line" (Alt).
    int hdAgpsUploadMode = 0;
};

// Label texts and visibilities the dispatcher sets; the window paints them.
struct DispatchDisplay {
    QString injLabel;  // "INJ:%s"
    bool antennaDistanceVisible = false;
    QString antennaDistanceText;  // field 3 of "$PKVR,DIST" and "_mm"
    bool headingVisible = false;
    bool courseUpVisible = false;
    bool compassVisible = false;
    QString headingText;  // "$GPHDT" heading and "°"
    int compassHeading = 0;
    QString compassText;  // "MN:%3d°"
    bool dgpsVisible = false;
    bool positionDrColour = false;  // position panel in the dead-reckoning colour
    QByteArray commandBoxText;
    double baselineLength = 0;  // family 24's own baseline ("$dfx[")
    bool baselineValid = false;
    bool airohaAssistOn = false;   // the "$PAIR867," setting
    quint64 gridRefreshCount = 0;  // satellite grid refreshes of this session
    qint64 lastGridInterval = 0;   // ms between the last two refreshes (debug status bar)
};

// NMEA output rates a u-blox receiver reports for port 1 (UBX 06/01), in the order
// GGA, GLL, GSA, GSV, RMC, VTG, ZDA; -1 while not reported, 0 off.
struct UbxNmeaOutputTable {
    static constexpr int Count = 7;
    std::array<int, Count> rates{-1, -1, -1, -1, -1, -1, -1};
    int smallestRate = 0;  // smallest non-zero rate seen; 0 while none
};
