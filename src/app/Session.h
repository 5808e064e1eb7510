#pragma once
#include <QObject>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "app/SecondTickSlots.h"
#include "app/UserPrompts.h"
#include "assist/AssistServers.h"
#include "assist/AirohaEpoUpdate.h"
#include "assist/MtkEpoUpdate.h"
#include "assist/HdAgpsUpload.h"
#include "assist/SgeeUpdate.h"
#include "control/AssistDispatch.h"
#include "control/CommandConsole.h"
#include "control/AirohaWindowModel.h"
#include "control/CommandSender.h"
#include "control/SlasPage.h"
#include "control/ReceiverRestart.h"
#include "control/TtffCampaign.h"
#include "control/TtffMeasurement.h"
#include "dr/DrCalibration.h"
#include "link/ReceiverPort.h"
#include "model/DispatcherHooks.h"
#include "model/Identification.h"
#include "model/ReceiverModel.h"
#include "model/SentenceDispatcher.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/MonitorModel.h"
#include "record/LogRecorder.h"
#include "rtk/CorrectionInjection.h"
#include "rtk/NtripClient.h"
#include "pipeline/ReceivePipeline.h"
#include "views/CaptionModel.h"
#include "views/NavigationDisplay.h"
#include "views/ProgramTexts.h"
#include "views/SatelliteViews.h"
#include "views/StatusBarModel.h"

// Rates offered in the port baud list (cbCOMBR) and the receiver baud list (cbGPSBR).
inline constexpr int kPortBaudList[] = {2400, 4800, 9600, 14400, 19200, 38400, 57600,
                                        115200, 230400, 460800, 921600};
inline constexpr int kReceiverBaudList[] = {4800, 9600, 19200, 38400, 57600, 115200};

// The session: one receiver port, its pipeline, the parser and the receiver model, and the
// connect / pause / disconnect actions with the one-second tick that drives them. It composes
// the parts and hands each the few things it needs; no part holds the session.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(UserPrompts& prompts, QObject* parent = nullptr);
    ~Session() override;

    // Connect when closed, disconnect when open (the toolbar's connect button).
    void ToggleConnection();
    // Pause or continue: while paused, lines are parsed but not shown or handed on.
    void TogglePause();
    bool IsConnected() const { return portOpen_; }
    bool IsPaused() const { return paused_; }

    // The port and rate chosen in the port list (cbGPSCOM) and the baud list (cbCOMBR).
    void SelectPort(const QString& name, int baud);
    void SelectBaud(int baud) { selectedBaud_ = baud; }
    QString SelectedPort() const { return selectedPort_; }
    int SelectedBaud() const { return selectedBaud_; }

    // One-second tick and what it runs in the NMEA state.
    void OnSecondTick();
    void NmeaStateStep();
    bool SecondTickRunning() const { return tm1s_.isActive(); }
    // The features' duties in the tick, each at its place in the order.
    SecondTickSlots& TickSlots() { return tickSlots_; }
    // "bypass no data": a silent link is not reopened.
    void SetBypassNoData(bool on) { bypassNoData_ = on; }
    void StopPeriodicTimers();
    void StartPeriodicTimers();

    // Plug and unplug: the port list is compared on a short timer (and when the open port
    // reports its device gone); changes are listed in the USB information list.
    void StartPortWatch(int intervalMs = 1000);
    void OnDeviceChange();
    void ApplyPortListChange(const QString& oldList, const QString& newList);
    void OnPortLost(const QString& name);
    const QStringList& UsbInfo() const { return usbInfo_; }  // the USB information window's list
    bool PortRemoved() const { return portRemoved_; }

    QString Caption() const { return caption_.Text(); }
    // "Open (port,rate bps)" / "Pause (port,rate bps)" of status panel 2.
    QString PortStateText(const char* state) const;
    // The data-blink flag the link indicator alternates on while data flows.
    bool DataBlink() const { return dataBlink_; }
    int LinkDelayMs() const { return linkDelayMs_; }

    // What the window and the JSON report read.
    const StatusBarModel& Status() const { return status_; }
    const MonitorModel& Monitor() const { return monitor_; }
    const ReceiverModel& Model() const { return model_; }
    const TwsNMEA& Nmea() const { return nmea_; }
    const ReceivePipeline& Pipeline() const { return pipeline_; }
    const ReceiverPort& Port() const { return port_; }
    const Identification& Ident() const { return identification_; }
    void SetMonitorFilter(QByteArrayView filter) { monitor_.SetFilter(filter); }

    // The parts, for the features composed into the session (their hooks and settings) and
    // for tests that drive one part directly.
    ReceiverPort& Port() { return port_; }
    ReceivePipeline& Pipeline() { return pipeline_; }
    SentenceDispatcher& Dispatcher() { return dispatcher_; }
    Identification& Ident() { return identification_; }
    DispatcherHooks& Hooks() { return hooks_; }
    ReceiverModel& Model() { return model_; }
    TwsNMEA& Nmea() { return nmea_; }
    MonitorModel& Monitor() { return monitor_; }
    StatusBarModel& Status() { return status_; }
    // The navigation panel, its gauges and the speed chart.
    const NavigationDisplay& Navigation() const { return navigation_; }
    NavigationDisplay& Navigation() { return navigation_; }
    // The satellite views (sky plot, signal bars, grid, constellation switches).
    const SatelliteViews& Satellites() const { return satelliteViews_; }
    SatelliteViews& Satellites() { return satelliteViews_; }
    // Commands: the send variants, the console, the restarts and "update AGPS data".
    CommandSender& Sender() { return sender_; }
    const CommandConsole& Console() const { return console_; }
    CommandConsole& Console() { return console_; }
    ReceiverRestart& Restart() { return restart_; }
    const ReceiverRestart& Restart() const { return restart_; }
    AssistDispatch& Assist() { return assist_; }
    // The MediaTek "AGPS Data Update" window's model.
    MtkEpoUpdate& MtkEpo() { return *mtkEpo_; }
    // The EPO page of the Airoha window.
    AirohaEpoUpdate& AirohaEpo() { return *airohaEpo_; }
    // The receiver's UTC date-time while it reports a valid fix.
    std::optional<QDateTime> ReceiverUtc() const;
    // SiRF SGEE: the status, the download and the transfer behind the "SiRF AGPS Process" window.
    SgeeUpdate& Sgee() { return *sgee_; }
    const SgeeUpdate& Sgee() const { return *sgee_; }
    // HD AGPS: the HDB downloads and uploads of HED receivers.
    HdAgpsUpload& HdAgps() { return *hdAgps_; }
    const HdAgpsUpload& HdAgps() const { return *hdAgps_; }
    // Which restart buttons the connected receiver offers (all off until it is identified).
    RestartButtons RestartButtonsOffered() const;
    // The restart of a campaign or a button: the tag is the kind's.
    bool RestartReceiver(RestartKind kind, RestartModifiers modifiers = {});
    // Stop and restart of the live-data timers around command sequences and transfers.
    void PauseLiveTimers();
    void ResumeLiveTimers();
    bool LiveTimersPaused() const { return liveTimersPaused_; }
    // A note in the monitor that also goes to the log while one is recorded.
    void ShowAndLog(QByteArrayView text);

    // The text log and the raw capture.
    const LogRecorder& Recorder() const { return recorder_; }
    LogRecorder& Recorder() { return recorder_; }
    // The program folder is on read-only media: no logs.
    void SetReadOnlyMedia(bool readOnly) { readOnlyMedia_ = readOnly; }
    // The assistance-data download addresses from the settings file, and that file's path
    // (named in the message when an address is missing).
    void SetAssistServers(const AssistServers& servers, const QString& settingsPath) {
        assistServers_ = servers;
        settingsPath_ = settingsPath;
    }
    const AssistServers& AssistServersSet() const { return assistServers_; }
    const QString& SettingsPath() const { return settingsPath_; }

    // The time to first fix after each restart, and campaigns of restarts.
    const TtffMeasurement& Ttff() const { return ttff_; }
    TtffMeasurement& Ttff() { return ttff_; }
    const TtffCampaign& Campaign() const { return campaign_; }
    TtffCampaign& Campaign() { return campaign_; }

    // The dead-reckoning calibration panel's model. ST receivers are taken as dead-reckoning
    // receivers when the ST DR mode is on (it must be set before connecting).
    const DrCalibration& Dr() const { return dr_; }
    DrCalibration& Dr() { return dr_; }
    void SetStDrMode(bool on);
    bool StDrMode() const { return stDrMode_; }
    // RTK corrections: the NTRIP client, the rule for every correction chunk, and the Airoha
    // window (its mode, the SLAS page) that the window shows.
    NtripClient& Ntrip() { return ntrip_; }
    const NtripClient& Ntrip() const { return ntrip_; }
    CorrectionInjection& Injection() { return injection_; }
    const CorrectionInjection& Injection() const { return injection_; }
    SlasPage& Slas() { return slas_; }
    const AirohaWindowModel& AirohaWindow() const { return airohaWindow_; }
    // The NTRIP fields of the settings file, filled into the page when it opens empty.
    void SetStoredNtrip(const NtripSettings& settings) { storedNtrip_ = settings; }
    // Switches the Airoha window's mode (SwitchAG_SLAS / _EPO / _NTRIP) and asks the window to
    // show it; the window reports whether it is showing.
    void SwitchAirohaWindow(AirohaMode mode);
    void SetAirohaWindowShowing(bool showing);
    bool AirohaWindowShowing() const { return airohaShowing_; }

    // Decoding a file: no port; the caller drives the drain step and the tick.
    void BeginOfflineSession();
    bool IsOffline() const { return offline_; }

signals:
    void CaptionChanged(const QString& caption);
    void UsbInfoChanged();  // show the USB information window
    void RaiseWindow();
    void ConnectionChanged(bool open);
    void PauseChanged(bool paused);
    // The Airoha window: show it in its current mode (modal for the NTRIP page), or hide it.
    void AirohaWindowRequested(AirohaMode mode);
    void AirohaWindowHideRequested();

private:
    bool OpenConnection();
    void CloseConnection();
    void Connect();
    void Disconnect();
    void ResetForConnect();
    void ResetIdentificationShown();
    void StartSecondTickIfStopped();
    void SetPaused(bool paused);
    QString ElapsedText() const;
    // Reopens a silent link, and gives up with a message; false when the connection changed.
    bool NoDataSupervision();
    void LogLine(QByteArrayView text);
    // The host callbacks of the composed parts.
    LogRecorderHost RecorderHost();
    ConsoleHost ConsoleHostOf();
    ReceiverRestartHost RestartHostOf();
    TtffHost TtffHostOf();
    TtffCampaignHost CampaignHostOf();
    DrCalibrationHost DrHostOf();
    void FollowDrIdentification();
    NtripHost NtripHostOf();
    AssistHost AssistHostOf();
    void CorrectionsOnConnectionChange(bool open);
    void CorrectionsTick();
    MtkEpoHost MtkEpoHostOf();
    MtkEpoTransferHost MtkEpoTransferHostOf();
    AirohaEpoHost AirohaEpoHostOf();
    void ComposeAssistance();
    SgeeUpdateHost SgeeHostOf();
    HdAgpsHost HdAgpsHostOf();
    void StRestartCleanup();
    void FollowCommandBoxText();

    UserPrompts& prompts_;
    ReceiverPort port_;
    MonitorModel monitor_;
    StatusBarModel status_;
    CaptionModel caption_;
    TwsNMEA nmea_;
    ReceiverModel model_;
    DispatcherHooks hooks_;
    Identification identification_;
    SentenceDispatcher dispatcher_;
    ReceivePipeline pipeline_;
    NavigationDisplay navigation_;
    SatelliteViews satelliteViews_{nmea_, model_};
    bool readOnlyMedia_ = false;
    AssistServers assistServers_;
    QString settingsPath_;
    LogRecorder recorder_;
    CommandSender sender_{port_, model_};
    CommandConsole console_;
    ReceiverRestart restart_;
    AssistDispatch assist_;
    std::unique_ptr<MtkEpoUpdate> mtkEpo_;
    std::unique_ptr<AirohaEpoUpdate> airohaEpo_;
    TtffMeasurement ttff_;
    TtffCampaign campaign_;
    DrCalibration dr_;
    bool stDrMode_ = false;
    bool drIdentificationSeen_ = false;  // the calibration knows this connection's receiver
    CorrectionInjection injection_{[this](const QByteArray& bytes) {
        return port_.SendToReceiver(bytes);
    }};
    NtripClient ntrip_{injection_, prompts_, NtripHostOf()};
    NtripSettings storedNtrip_;
    AirohaWindowModel airohaWindow_;
    bool airohaShowing_ = false;
    bool linkMarkPhase_ = false;
    SlasPage slas_{[this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); },
                   [this] { return model_.sessionSecond; }};
    std::unique_ptr<SgeeUpdate> sgee_;
    std::unique_ptr<HdAgpsUpload> hdAgps_;
    // Steps the campaign even while the second tick is stopped (a silent or closed link), so a
    // run waiting for the receiver still times out.
    QTimer campaignTimer_;
    bool liveTimersPaused_ = false;
    QByteArray shownCommandBoxText_;  // the command box text last taken from the model
    uint32_t stCleanupAt_ = 0;  // the ST restart clean-up runs at this session second (0: none)

    QString selectedPort_;
    int selectedBaud_ = 9600;
    QString portList_;  // the last port list seen
    QStringList usbInfo_;
    bool offline_ = false;
    bool portOpen_ = false;
    bool paused_ = false;
    bool portRemoved_ = false;
    int linkDelayMs_ = 10;
    qint64 connectedAt_ = 0;  // tick of the last successful connect
    SecondTickSlots tickSlots_;
    bool bypassNoData_ = false;
    int noDataSeconds_ = 0;     // seconds in a row without a byte
    int noDataReconnects_ = 0;  // reopenings of the silent link so far
    QTimer tm1s_;
    QTimer tmGpsData_;
    QTimer portWatch_;
    bool dataBlink_ = false;
};
