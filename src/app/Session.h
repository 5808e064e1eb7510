#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include "app/UserPrompts.h"
#include "link/ReceiverPort.h"
#include "model/Identification.h"
#include "model/ReceiverModel.h"
#include "model/SentenceDispatcher.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/MonitorModel.h"
#include "pipeline/ReceivePipeline.h"
#include "views/StatusBarModel.h"

// Program-wide texts.
inline constexpr const char* kVersionText = "V:0.99d8";
inline constexpr const char* kProductTitle = "KORVANE GPSWisp ";

// Rates offered in the port baud list (cbCOMBR) and the receiver baud list (cbGPSBR).
inline constexpr int kPortBaudList[] = {2400, 4800, 9600, 14400, 19200, 38400, 57600,
                                        115200, 230400, 460800, 921600};
inline constexpr int kReceiverBaudList[] = {4800, 9600, 19200, 38400, 57600, 115200};

// The session: one receiver port, its pipeline, the parser and the receiver model, and the
// connect / pause / disconnect actions with the one-second tick that drives them.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(UserPrompts& prompts, QObject* parent = nullptr);
    ~Session() override;

    // Connect or disconnect (the toolbar button).
    void TBOpenClick();
    bool OpenConnection();
    void CloseConnection();
    void TBPauseClick();

    // One-second tick and what it runs in the NMEA state.
    void OnSecondTick();
    void NmeaStateStep();
    void StartSecondTickIfStopped();
    bool SecondTickRunning() const { return tm1s_.isActive(); }
    void StopPeriodicTimers();
    void StartPeriodicTimers();

    // The identification query when NMEA is first recognised.
    void SendIdentificationQuery();

    // Plug and unplug: the port list is compared on a short timer (and when the open port
    // reports its device gone); changes are listed in the USB information list.
    void StartPortWatch(int intervalMs = 1000);
    void OnDeviceChange();
    void ApplyPortListChange(const QString& oldList, const QString& newList);
    void OnPortLost(const QString& name);
    QString portList;       // the last port list seen
    QStringList usbInfo;    // the USB information window's list

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QString BaseCaption() const;
    // "Open (port,rate bps)" / "Pause (port,rate bps)" of status panel 2.
    QString PortStateText(const char* state) const;
    // The data-blink flag the link indicator alternates on while data flows.
    bool DataBlink() const { return dataBlink_; }

    // Selections of the port list (cbGPSCOM) and the baud list (cbCOMBR).
    QString selectedPort;
    int selectedBaud = 9600;

    UserPrompts& prompts;
    ReceiverPort port;
    MonitorModel monitor;
    StatusBarModel status;
    TwsNMEA nmea;
    ReceiverModel model;
    SentenceDispatcher dispatcher;
    Identification identification;
    ReceivePipeline pipeline;

    // Decoding a file: no port; the caller drives the drain step and the tick.
    bool offline = false;
    void BeginOfflineSession();

    bool portOpen = false;
    bool portRemoved = false;
    bool powerModeQuerySent = false;  // "$ZUVE,200,0" goes once per program run
    bool appendCrLf = true;           // ck_CRLF
    bool logging = false;
    int linkDelayMs = 10;
    qint64 connectedAt = 0;  // tick of the last successful connect

signals:
    void CaptionChanged(const QString& caption);
    void UsbInfoChanged();  // show the USB information window
    void RaiseWindow();
    void ConnectionChanged(bool open);

private:
    void ResetForConnect();

    QString caption_;
    QTimer tm1s_;
    QTimer tmGpsData_;
    QTimer portWatch_;
    bool dataBlink_ = false;
};
