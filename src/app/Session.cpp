#include "app/Session.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <utility>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/SystemTimeSetter.h"
#include "link/PortDiscovery.h"
#include "model/ReceiverFamily.h"

namespace {
// No byte for more than this many seconds: the link is reopened, twice, then given up.
constexpr int kNoDataSeconds = 5;
constexpr int kNoDataReconnects = 2;
// A receive buffer without typed data is kept to this much.
constexpr qsizetype kUncutTextLimit = 512;
}  // namespace

Session::Session(UserPrompts& userPrompts, QObject* parent)
    : QObject(parent),
      prompts_(userPrompts),
      identification_(model_, nmea_, port_, status_, monitor_, prompts_, caption_, hooks_,
                      IdentificationHost{
                          [this] { return tm1s_.isActive(); },
                          [this](bool on) { pipeline_.receiveHandlingSuspended = on; },
                      }),
      dispatcher_(model_, nmea_, monitor_, status_, port_, prompts_, caption_, identification_,
                  hooks_,
                  DispatcherHost{
                      [this] { pipeline_.AcceptNmeaAfterRestart(); },
                      [this](int rate) { selectedBaud_ = rate; },
                      [this] { return pipeline_.LineArrivalTick(); },
                  }),
      pipeline_(port_, status_, prompts_,
                PipelineHost{
                    [this] { return portOpen_; },
                    [this] { StartSecondTickIfStopped(); },
                    [this] { StopPeriodicTimers(); },
                    [this] { StartPeriodicTimers(); },
                    [this] {
                        if (portOpen_) ToggleConnection();
                    },
                    [this] { NmeaStateStep(); },
                    [this] {
                        if (!model_.identity.identified) identification_.OnNmeaRecognised();
                    },
                    [this](int rate) { selectedBaud_ = rate; },
                    [this] { return model_.identity.family == FamUblox; },
                    [this] { return selectedBaud_; },
                }),
      navigation_(nmea_, model_,
                  NavigationHost{
                      [this] { return paused_; },
                      [this](const QString& text) { monitor_.AddToMonitor(text.toLatin1()); },
                      &SetSystemClockUtc,
                  }),
      recorder_(monitor_, status_, prompts_, RecorderHost()),
      console_(model_, sender_, monitor_, status_, prompts_, ConsoleHostOf()),
      restart_(model_, status_, sender_, RestartHostOf()),
      assist_(model_, monitor_, AssistHostOf()),
      ttff_(model_, nmea_, status_, TtffHostOf()),
      campaign_(CampaignHostOf()),
      dr_(prompts_, DrHostOf()) {
    pipeline_.SetLineConsumer(&dispatcher_);
    hooks_.timeDisplay = [this](int type) { navigation_.OnTimeDisplay(type); };
    tickSlots_.refreshNavigation = [this] {
        if (model_.identity.identified) navigation_.RefreshNavigation();
    };
    tickSlots_.dgpsLabelTimeout = [this] { navigation_.DgpsLabelDuty(); };
    tickSlots_.satelliteGridColumns = [this] { satelliteViews_.SatelliteGridRefresh(); };
    tickSlots_.stRestartCleanup = [this] { StRestartCleanup(); };
    tickSlots_.ttffTimer = [this] { ttff_.OnTtffTick(); };
    tickSlots_.logFlush = [this] { recorder_.HandOverIfFull(); };
    hooks_.logLine = [this](QByteArrayView line) { recorder_.AddLogLine(line); };
    pipeline_.captureRaw = [this](QByteArrayView chunk) { recorder_.CaptureRaw(chunk); };
    hooks_.ttffSentence = [this](int type) { ttff_.OnTtffSentence(type); };
    hooks_.restartAcknowledged = [this] { ttff_.OnRestartAcknowledged(); };
    // The campaign is stepped by a timer of its own: the second tick stops when the link goes
    // quiet or closes, and a run waiting for the receiver must still time out then.
    campaignTimer_.setInterval(1000);
    connect(&campaignTimer_, &QTimer::timeout, this, [this] { campaign_.OnSecondTick(); });
    connect(&campaign_, &TtffCampaign::Changed, this, [this] {
        if (campaign_.IsRunning() && !campaignTimer_.isActive()) campaignTimer_.start();
        if (!campaign_.IsRunning()) campaignTimer_.stop();
    });
    tm1s_.setInterval(1000);
    tmGpsData_.setInterval(200);
    connect(&tm1s_, &QTimer::timeout, this, &Session::OnSecondTick);
    connect(&tmGpsData_, &QTimer::timeout, this, [this] { dataBlink_ = !dataBlink_; });
    connect(&port_, &ReceiverPort::DataWaiting, &pipeline_, &ReceivePipeline::OnPortData);
    port_.SetEchoSink([this](const QByteArray& echo) { monitor_.AddToMonitor(echo); });
    port_.SetFamilySource([this] { return int(model_.identity.family); });
    connect(&port_, &ReceiverPort::PortLost, this, &Session::OnPortLost);
    // A command the port could not take in time (output suspended, adapter stuck).
    connect(&port_, &ReceiverPort::WriteFailed, this, [this](const QString& reason) {
        monitor_.AddMarkerToMonitor(QStringLiteral("Send failed: %1").arg(reason).toLatin1());
    });
    connect(&portWatch_, &QTimer::timeout, this, &Session::OnDeviceChange);
    connect(&caption_, &CaptionModel::Changed, this, &Session::CaptionChanged);
    pipeline_.SetProtocolState(PsUnknown);

    // Satellite views: a GSV group ended, the grid and bars, a reset; the sky background.
    hooks_.postProcessGsvGroup = [this] { satelliteViews_.PostProcessGsvGroup(); };
    hooks_.satelliteGridRefresh = [this] { satelliteViews_.SatelliteGridRefresh(); };
    hooks_.clearSatelliteViews = [this] { satelliteViews_.ClearSatelliteViews(); };
    hooks_.skyBackgroundChanged = [this] { satelliteViews_.RefreshSky(); };

    // Dead-reckoning calibration: the ST sensor sentences, its deadlines and its steps.
    hooks_.stDrSentence = [this](QByteArrayView line) { dr_.OnSentence(line); };
    tickSlots_.deadReckoningDeadlines = [this] { FollowDrIdentification(); };
    tickSlots_.deadReckoningCalibration = [this] { dr_.OnSecondTick(); };
    // RTK corrections: the GGA for the caster, the SLAS frames, the supervision each second.
    hooks_.ggaUpload = [this](QByteArrayView line) {
        injection_.SetReceiver(model_.identity.family, model_.identity.rtk4671);
        ntrip_.OnGga(line, nmea_.state.fixValid);
    };
    hooks_.airohaFrame = [this](const QByteArray& piece) { slas_.ShowSlasFrame(piece); };
    tickSlots_.ntripCaster = [this] { CorrectionsTick(); };
    ComposeAssistance();
    // SiRF SGEE: the status replies, the status deadline in the tick, the headless load.
    sgee_ = std::make_unique<SgeeUpdate>(prompts_, SgeeHostOf());
    hooks_.sgeeReply = [this](QByteArrayView line) { sgee_->OnStatusReply(line); };
    {
        auto before = std::move(tickSlots_.assistanceDownloads);
        tickSlots_.assistanceDownloads = [this, before] {
            if (before) before();
            sgee_->OnSecondTick();
        };
    }
    assist_.Host().sirfSgeeFrom = [this](const QString& source) { sgee_->LoadFrom(source); };

    // HD AGPS: the acknowledgement frames, the upload after a restart with Ctrl or Alt held,
    // the toolbar's download and upload (no window of its own) and the headless load.
    hdAgps_ = std::make_unique<HdAgpsUpload>(prompts_, HdAgpsHostOf());
    hooks_.hdAgpsReply = [this](const BinaryFrame& frame) { hdAgps_->OnAckFrame(frame); };
    hooks_.hdAgpsAfterRestart = [this] {
        const int mode = std::exchange(model_.requests.hdAgpsUploadMode, 0);  // used once
        if (mode != 0) hdAgps_->AfterRestart(mode);
    };
    assist_.Host().hedHdb = [this] { hdAgps_->UpdateFromServer(); };
    assist_.Host().hedHdbFrom = [this](const QString& source) { hdAgps_->LoadFrom(source); };
}

DrCalibrationHost Session::DrHostOf() {
    DrCalibrationHost h;
    h.send = [this](const QByteArray& bytes) { sender_.Send(bytes); };
    h.delay = [](int ms) { DelayWithEvents(ms); };
    h.hasFix = [this] { return nmea_.state.fixValid; };
    h.gnssSpeedKmh = [this] { return nmea_.rmc.speedKnots * 1.852; };
    h.isTdkDrModule = [this] { return model_.identity.family == FamTDK_DR; };
    h.setStatusText = [this](const QString& text) { status_.SetPanel21(text); };
    h.quietCalibrationReplies = [this] {
        model_.requests.stCalibrationQuiet = model_.sessionSecond + 5;
    };
    return h;
}

void Session::SetStDrMode(bool on) {
    stDrMode_ = on;
    identification_.stDrMode = on;
    model_.requests.stDrMode = on;
}

void Session::FollowDrIdentification() {
    const FirmwareIdentity& id = model_.identity;
    if (drIdentificationSeen_ || !id.identified) return;
    const int type = model_.features.drSensorType;
    if (id.family == FamST && stDrMode_ && type != 0) {
        drIdentificationSeen_ = true;
        dr_.OnReceiverIdentified(type, model_.features.languageGb5, true);
    } else if (id.family == FamTDK_DR) {
        drIdentificationSeen_ = true;
        dr_.OnReceiverIdentified(0, model_.features.languageGb5, false);
    }
}

AssistHost Session::AssistHostOf() {
    AssistHost h;
    // The Airoha receivers' EPO page lives in the Airoha window.
    h.airohaEpo = [this] {
        airohaEpo_->Open();
        SwitchAirohaWindow(AirohaMode::Epo);
    };
    return h;
}

NtripHost Session::NtripHostOf() {
    NtripHost h;
    h.sessionSecond = [this] { return model_.sessionSecond; };
    h.windowShowing = [this] {
        return airohaShowing_ && airohaWindow_.Mode() == AirohaMode::Ntrip;
    };
    h.closeWindow = [this] {
        SetAirohaWindowShowing(false);
        emit AirohaWindowHideRequested();
    };
    h.note = [this](const QByteArray& text) { monitor_.AddMarkerToMonitor(text); };
    return h;
}

void Session::CorrectionsTick() {
    injection_.SetReceiver(model_.identity.family, model_.identity.rtk4671);
    ntrip_.NtripSupervise();
    // Panel 12: the link state; while receiving, its mark moves at every repaint.
    linkMarkPhase_ = !linkMarkPhase_;
    status_.SetPanel(12, ntrip_.StatusText(linkMarkPhase_));
    // The SLAS page greys its values one second after SLAS_OFF.
    slas_.OnSecondTick();
}

void Session::CorrectionsOnConnectionChange(bool open) {
    // NtripReset: a new receiver (or none) ends the stream and any pending base request.
    injection_.SetLinkOpen(open);
    ntrip_.NtripReset();
    status_.SetPanel(12, ntrip_.StatusText());
    model_.requests.basePositionStorePending = false;
}

void Session::SwitchAirohaWindow(AirohaMode mode) {
    airohaWindow_.Switch(mode);
    if (mode == AirohaMode::Ntrip) ntrip_.FillFromSettings(storedNtrip_);
    emit AirohaWindowRequested(mode);
}

void Session::SetAirohaWindowShowing(bool showing) {
    airohaShowing_ = showing;
    // SLAS reports are taken while the window shows, whichever page it is on.
    slas_.SetShowing(showing);
}

HdAgpsHost Session::HdAgpsHostOf() {
    HdAgpsHost h;
    h.send = [this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); };
    // Each frame sent keeps the F1 D9 answers read for two more seconds.
    h.openReplyWindow = [this] {
        model_.windows.f1d9 = std::max(model_.windows.f1d9, model_.Deadline(2));
    };
    h.monitor = [this](const QByteArray& text) { ShowAndLog(text); };
    h.hdbBaseUrl = [this] { return assistServers_.hdbBaseUrl; };
    h.settingsPath = [this] { return settingsPath_; };
    h.programFolder = [] { return QCoreApplication::applicationDirPath(); };
    h.report = [this](const AssistOutcome& outcome) { assist_.Report(outcome); };
    return h;
}

SgeeUpdateHost Session::SgeeHostOf() {
    SgeeUpdateHost h;
    SgeeTransferHost& t = h.transfer;
    t.send = [this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); };
    t.takeReceived = [this] { return pipeline_.TakeRingBytes(); };
    t.portOpen = [this] { return portOpen_ && port_.IsOpen(); };
    t.portBaud = [this] { return int(port_.GetPortBaud()); };
    t.setPortBaud = [this](int rate) { port_.SetPortBaud(rate); };
    t.pauseLiveTimers = [this] { PauseLiveTimers(); };
    t.resumeLiveTimers = [this] { ResumeLiveTimers(); };
    t.clearRxText = [this] { pipeline_.rxTextBuffer.clear(); };
    t.echo = [this] { return port_.EchoEnabled(); };
    t.setEcho = [this](bool on) { port_.SetEchoEnabled(on); };
    t.setNmeaOutput = [this](bool on) { restart_.SetSirfNmeaOutput(on); };
    t.delay = [](int ms) { DelayWithEvents(ms); };
    h.sessionSecond = [this] { return model_.sessionSecond; };
    h.sirf5 = [this] { return model_.identity.family == FamSiRF5; };
    h.highSpeed = [this] {
        return model_.idFlags.sirfSdk || model_.identity.versionText.contains("_SDK");
    };
    h.sgeeUrl = [this] { return assistServers_.sgeeUrl; };
    h.settingsPath = [this] { return settingsPath_; };
    h.report = [this](const AssistOutcome& outcome) { assist_.Report(outcome); };
    return h;
}

LogRecorderHost Session::RecorderHost() {
    LogRecorderHost h;
    h.portName = [this] { return port_.GetPortName(); };
    h.portBaud = [this] { return int(port_.GetPortBaud()); };
    h.connected = [this] { return portOpen_; };
    h.identified = [this] { return model_.identity.identified; };
    h.windowTitle = [this] { return caption_.Text(); };
    h.readOnlyMedia = [this] { return readOnlyMedia_; };
    h.defaultFolder = QCoreApplication::applicationDirPath();
    h.loggingChanged = [this](bool on) { dispatcher_.SetLogging(on); };
    return h;
}

ConsoleHost Session::ConsoleHostOf() {
    ConsoleHost h;
    h.logLine = [this](QByteArrayView line) { LogLine(line); };
    h.windowTitle = [this] { return caption_.Text(); };
    h.clearIdentification = [this] {
        identification_.Reset();
        ResetIdentificationShown();
    };
    h.sendVersionQueryBurst = [this] { identification_.SendVersionQueryBurst(); };
    // A module that carries its maker's own firmware tag sits in forward mode until escaped.
    h.inForwardMode = [this] { return model_.identity.identified && model_.identity.vuRuvo; };
    h.armBasePosition = [this] {
        monitor_.AddMarkerToMonitor("  <SETBASE: the next fix is stored as the base position>");
    };
    h.airohaWindowShowing = [this] { return airohaShowing_; };
    h.hideAirohaWindow = [this] {
        SetAirohaWindowShowing(false);
        emit AirohaWindowHideRequested();
    };
    h.showSlasPage = [this] { SwitchAirohaWindow(AirohaMode::Slas); };
    return h;
}

ReceiverRestartHost Session::RestartHostOf() {
    ReceiverRestartHost h;
    h.portOpen = [this] { return portOpen_; };
    h.warning = [this](const QString& text) { prompts_.ShowWarning(text); };
    // Just before the command goes out.
    h.armTtff = [this](RestartKind kind, const QString& tag) { ttff_.ArmTtff(int(kind), tag); };
    h.pauseLiveTimers = [this] { PauseLiveTimers(); };
    h.resumeLiveTimers = [this] { ResumeLiveTimers(); };
    h.clearRxText = [this] { pipeline_.rxTextBuffer.clear(); };
    // After a factory restart the stream is recognised again from the start.
    h.restartProtocolDetection = [this] { pipeline_.ArmScanAfterRestart(); };
    h.armStRestartCleanup = [this] { stCleanupAt_ = model_.sessionSecond + 2; };
    return h;
}

TtffHost Session::TtffHostOf() {
    TtffHost h;
    h.showAndLog = [this](const QByteArray& text) { ShowAndLog(text); };
    h.finished = [this](const TtffResult& result) { campaign_.OnMeasurementFinished(result); };
    h.connectionOpen = [this] { return portOpen_; };
    h.lineArrivalTick = [this] { return pipeline_.LineArrivalTick(); };
    return h;
}

TtffCampaignHost Session::CampaignHostOf() {
    TtffCampaignHost h;
    h.restart = [this](int kind) { return RestartReceiver(RestartKind(kind)); };
    h.portOpen = [this] { return portOpen_; };
    h.identified = [this] { return model_.identity.identified; };
    return h;
}

std::optional<QDateTime> Session::ReceiverUtc() const {
    if (!nmea_.state.fixValid) return std::nullopt;
    const TRmcRecord& rmc = nmea_.rmc;
    const QDate date(2000 + rmc.date.year % 100, rmc.date.month, rmc.date.day);
    const int ms = int(rmc.time.seconds * 1000.0 + 0.5);
    const QTime time(rmc.time.hour, rmc.time.minute, ms / 1000, ms % 1000);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

MtkEpoHost Session::MtkEpoHostOf() {
    MtkEpoHost h;
    h.send = [this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); };
    h.epoDays = [this] { return model_.identity.epoDays; };
    h.servers = [this] { return assistServers_; };
    h.settingsPath = [this] { return settingsPath_; };
    h.receiverUtc = [this] { return ReceiverUtc(); };
    h.scheduleEasyQuery = [this] { model_.windows.easyQuery = model_.Deadline(2); };
    h.report = [this](const AssistOutcome& outcome) { assist_.Report(outcome); };
    return h;
}

MtkEpoTransferHost Session::MtkEpoTransferHostOf() {
    MtkEpoTransferHost h;
    h.send = [this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); };
    h.portBaud = [this] { return int(port_.GetPortBaud()); };
    h.setPortBaud = [this](int rate) { port_.SetPortBaud(rate); };
    h.pauseLiveTimers = [this] { PauseLiveTimers(); };
    h.resumeLiveTimers = [this] { ResumeLiveTimers(); };
    h.takeReceived = [this] { return pipeline_.TakeRingBytes(); };
    h.discardReceived = [this] { pipeline_.DiscardRingBytes(); };
    h.clearRxText = [this] { pipeline_.rxTextBuffer.clear(); };
    h.echoEnabled = [this] { return port_.EchoEnabled(); };
    h.setEcho = [this](bool on) { port_.SetEchoEnabled(on); };
    h.delay = [](int ms) { DelayWithEvents(ms); };
    h.saveFailedReply = [](const QByteArray& reply) {
        QFile file(QStringLiteral("gsRx3.bin"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(reply);
    };
    return h;
}

AirohaEpoHost Session::AirohaEpoHostOf() {
    AirohaEpoHost h;
    // Called from the upload thread too: the port's writer takes any thread.
    h.send = [this](const QByteArray& bytes) { return port_.SendToReceiver(bytes); };
    h.servers = [this] { return assistServers_; };
    h.settingsPath = [this] { return settingsPath_; };
    h.receiverUtc = [this] { return ReceiverUtc(); };
    h.scheduleEasyQuery = [this] { model_.windows.airohaEasyQuery = model_.Deadline(2); };
    h.setEasyPanel = [this](const QString& text) { status_.SetPanel(11, text); };
    h.report = [this](const AssistOutcome& outcome) { assist_.Report(outcome); };
    return h;
}

void Session::ComposeAssistance() {
    mtkEpo_ = std::make_unique<MtkEpoUpdate>(prompts_, MtkEpoHostOf(), MtkEpoTransferHostOf());
    hooks_.mtkEpoReply = [this](QByteArrayView line) { return mtkEpo_->OnStatusReply(line); };
    // After the pipeline has put the bytes into the receive ring (connected before this).
    connect(&port_, &ReceiverPort::DataWaiting, mtkEpo_.get(),
            [this] { mtkEpo_->Transfer().OnDataArrived(); });
    hooks_.easyStatus = [this](bool on) { mtkEpo_->OnEasyStatus(on); };
    assist_.Host().mtkEpoFrom = [this](const QString& source) { mtkEpo_->UpdateFrom(source); };
    airohaEpo_ = std::make_unique<AirohaEpoUpdate>(prompts_, AirohaEpoHostOf());
    hooks_.airohaEpoReply = [this](QByteArrayView line) { airohaEpo_->OnEpoReply(line); };
    hooks_.airohaEasyReply = [this](QByteArrayView line) { airohaEpo_->OnEasyReply(line); };
    assist_.Host().airohaEpoFrom = [this](const QString& source) { airohaEpo_->UpdateFrom(source); };
    // A transfer cut off by the connection closing ends at once.
    connect(this, &Session::ConnectionChanged, this, [this](bool open) {
        if (!open) {
            mtkEpo_->Abort();
            airohaEpo_->Abort();
        }
    });
}

Session::~Session() {
    ntrip_.Shutdown(200);
    StopPeriodicTimers();
    port_.ClosePort();
}

void Session::SelectPort(const QString& name, int baud) {
    selectedPort_ = name;
    selectedBaud_ = baud;
}

void Session::ResetIdentificationShown() {
    // What identification showed belongs to the receiver of that connection.
    model_.identity = FirmwareIdentity();
    nmea_.options.receiverFamily = 0;
    monitor_.SetTmcColours(false);
    model_.dispatchOptions.layoutMode = 0;
    caption_.ShowBase();
    status_.SetPanel(10, QString());
    status_.SetPanel(11, QString());
}

void Session::ResetForConnect() {
    // The parser is reset before and after the receiver model, as the displays between them
    // may have refilled it.
    nmea_.ResetNmeaState();
    dispatcher_.ResetReceiverModel();
    identification_.Reset();
    ResetIdentificationShown();
    nmea_.ResetNmeaState();
    nmea_.state.fixValid = false;
    nmea_.state.seenGsv = 0;
    nmea_.state.bdsSeen = false;
    nmea_.state.galileoSeen = false;
    satelliteViews_.ResetSwitches();
    status_.SetPanel(1, QString());
    status_.SetPanel(5, QString());
    status_.SetPanel(6, QString());
    navigation_.ClearPanel();
    // The receiver model's requests were cleared with it: the DR mode is the user's.
    model_.requests.stDrMode = stDrMode_;
    drIdentificationSeen_ = false;
    dr_.Reset();
}

void Session::BeginOfflineSession() {
    offline_ = true;
    pipeline_.offline = true;
    identification_.offline = true;
    ResetForConnect();
    pipeline_.ResetRing();
    pipeline_.ClearBuffers();
    pipeline_.SetProtocolState(PsUnknown);
    monitor_.SetDrawMode(MonitorModel::DrawMode::Plain);
    connectedAt_ = Clock::Instance().TickMs();
    // As if the version queries had gone out at connect: replies in the file identify.
    model_.identity.armed = true;
}

void Session::ToggleConnection() {
    if (offline_) return;
    if (portOpen_) {
        Disconnect();
    } else {
        noDataSeconds_ = 0;
        noDataReconnects_ = 0;
        Connect();
    }
    DelayWithEvents(50);
}

void Session::Disconnect() {
    ttff_.Disarm();
    console_.SetConnected(false);
    CloseConnection();
    CorrectionsOnConnectionChange(false);
    SetPaused(false);
    StopPeriodicTimers();
    identification_.Reset();
    ResetIdentificationShown();
    emit ConnectionChanged(false);
}

void Session::Connect() {
    ttff_.Disarm();
    ResetForConnect();
    if (!OpenConnection()) return;
    linkDelayMs_ = port_.GetPortBaud() == 9600 ? 80 : 10;
    status_.SetInfo(0, port_.IsDTREnabled() ? QStringLiteral("DTR:On") : QStringLiteral("DTR:Off"));
    status_.SetInfo(1, port_.IsRTSEnabled() ? QStringLiteral("RTS:On") : QStringLiteral("RTS:Off"));
    pipeline_.ResetRing();
    caption_.ShowBase();
    monitor_.SetDrawMode(MonitorModel::DrawMode::Plain);
    pipeline_.TimerC().start();
    pipeline_.SetProtocolState(PsUnknown);
    tmGpsData_.start();
    liveTimersPaused_ = false;  // a sequence cut short by a disconnect never resumed them
    hdAgps_->Reset();
    stCleanupAt_ = 0;
    console_.SetConnected(true);
    CorrectionsOnConnectionChange(true);
    shownCommandBoxText_.clear();
    emit ConnectionChanged(true);
}

bool Session::OpenConnection() {
    port_.SetPortName(selectedPort_);
    port_.SetPortBaud(selectedBaud_);
    QString error;
    if (!port_.OpenPort(&error)) {
        port_.ClosePort();
        prompts_.ShowError(selectedPort_ + QStringLiteral(" Connection Error !"));
        status_.SetPanel(2, QStringLiteral("Connection Fail"));
        return false;
    }
    portOpen_ = true;
    connectedAt_ = Clock::Instance().TickMs();
    pipeline_.ClearBuffers();
    pipeline_.bytesThisSecond = 0;
    SetPaused(false);
    status_.SetRaised(2, true);
    status_.SetPanel(2, PortStateText("Open"));
    return true;
}

QString Session::PortStateText(const char* state) const {
    return QStringLiteral("%1 (%2,%3 bps)")
        .arg(QLatin1String(state), port_.GetPortName())
        .arg(port_.GetPortBaud());
}

void Session::CloseConnection() {
    port_.ClosePort();
    pipeline_.SetProtocolState(PsUnknown);
    pipeline_.scanActive = false;
    pipeline_.autoSyncPressed = false;
    portOpen_ = false;
    status_.SetRaised(2, false);
    status_.SetPanel(2, port_.GetPortName() + QStringLiteral(" Close"));
}

void Session::SetPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    dispatcher_.SetPaused(paused);
    emit PauseChanged(paused);
}

void Session::TogglePause() {
    if (!portOpen_) return;
    SetPaused(!paused_);
    status_.SetRaised(2, !paused_);
    status_.SetPanel(2, PortStateText(paused_ ? "Pause" : "Open"));
    if (paused_) tmGpsData_.stop();
    else tmGpsData_.start();
}

RestartButtons Session::RestartButtonsOffered() const {
    if (!portOpen_ || !model_.identity.identified || paused_) return {};
    return RestartButtonsFor(model_.identity.family, model_.idFlags.part8040D);
}

bool Session::RestartReceiver(RestartKind kind, RestartModifiers modifiers) {
    return restart_.RestartReceiver(kind, modifiers);
}

void Session::PauseLiveTimers() {
    liveTimersPaused_ = true;
    tmGpsData_.stop();
    dataBlink_ = false;
    tm1s_.stop();
    pipeline_.TimerC().stop();
}

void Session::ResumeLiveTimers() {
    liveTimersPaused_ = false;
    if (!portOpen_) return;
    tmGpsData_.start();
    tm1s_.start();
    pipeline_.TimerC().start();
}

void Session::ShowAndLog(QByteArrayView text) {
    recorder_.ShowAndLog(text);
}

void Session::LogLine(QByteArrayView text) {
    recorder_.AddLogLine(text);  // ignored while no log runs
}

void Session::FollowCommandBoxText() {
    // Identification and the dispatcher leave text for the command box ("HEXCMD:" for the
    // binary dialects, a model prefix, a version reply asked for); the box shows it.
    if (model_.display.commandBoxText == shownCommandBoxText_) return;
    shownCommandBoxText_ = model_.display.commandBoxText;
    console_.SetText(QString::fromLatin1(shownCommandBoxText_));
}

void Session::StRestartCleanup() {
    // Two seconds after an ST restart: what the receiver reported before it is gone.
    if (stCleanupAt_ == 0 || model_.sessionSecond < stCleanupAt_) return;
    stCleanupAt_ = 0;
    nmea_.ResetNmeaState();
    nmea_.state.fixValid = false;
    model_.fixValid = false;
    model_.typeSeen.fill(false);
    model_.usedCount = 0;
    model_.satsInView.clear();
    satelliteViews_.ClearSatelliteViews();
}

void Session::StartSecondTickIfStopped() {
    if (!tm1s_.isActive() && portOpen_) tm1s_.start();
}

void Session::StopPeriodicTimers() {
    tm1s_.stop();
    tmGpsData_.stop();
    pipeline_.TimerC().stop();
}

void Session::StartPeriodicTimers() {
    if (!portOpen_) return;
    tm1s_.start();
    tmGpsData_.start();
    pipeline_.TimerC().start();
}

void Session::OnSecondTick() {
    auto run = [](const std::function<void()>& slot) {
        if (slot) slot();
    };
    ++model_.sessionSecond;                        // 1
    FollowCommandBoxText();
    run(tickSlots_.assistanceDownloads);           // 2
    run(tickSlots_.ntripCaster);                   // 3
    identification_.AirohaQueryDeadlines();        // 4
    run(tickSlots_.airohaDeadlines);
    run(tickSlots_.dgpsLabelTimeout);              // 5
    identification_.ReplyDeadlines();              // 6
    run(tickSlots_.deadReckoningDeadlines);        // 7
    const QString elapsed = ElapsedText();         // 8
    status_.SetInfo(2, elapsed);
    run(tickSlots_.deadReckoningCalibration);      // 9
    identification_.HedQueries();                  // 10
    if (tickSlots_.rawLogMode && tickSlots_.rawLogMode()) return;  // 11
    run(tickSlots_.satelliteGridColumns);          // 12
    run(tickSlots_.airohaPendingCommand);
    identification_.EasyQuery();
    run(tickSlots_.stRestartCleanup);
    status_.SetPanel(6, elapsed);                  // 13
    if (!NoDataSupervision()) return;              // 14: gave up, the connection is closed
    status_.SetPanel(4, QStringLiteral(" Rx(Bps):%1").arg(pipeline_.bytesThisSecond));  // 15
    pipeline_.bytesThisSecond = 0;
    if (portOpen_ && !paused_) status_.SetPanel(2, PortStateText("Open"));  // 16
    pipeline_.ProtocolStateStep();                 // 17
}

QString Session::ElapsedText() const {
    const qint64 elapsed = (Clock::Instance().TickMs() - connectedAt_) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(elapsed / 3600, 2, 10, QLatin1Char('0'))
        .arg(elapsed / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(elapsed % 60, 2, 10, QLatin1Char('0'));
}

bool Session::NoDataSupervision() {
    if (pipeline_.bytesThisSecond != 0) {
        noDataSeconds_ = 0;
        noDataReconnects_ = 0;
        if (status_.Panel(9) == QStringLiteral("*")) status_.SetPanel(9, QString());
        return true;
    }
    status_.SetPanel(9, QStringLiteral("*"));
    if (bypassNoData_ || offline_ || !portOpen_) return true;
    ++noDataSeconds_;
    // A u-blox receiver tells how often it sends each sentence: silence longer than that is a
    // lost link too.
    const int ubxRate = model_.ubxNmeaOutput.smallestRate;
    const bool ubxOverdue =
        model_.identity.family == FamUblox && ubxRate > 0 && noDataSeconds_ > ubxRate;
    if (!ubxOverdue && noDataSeconds_ <= kNoDataSeconds) return true;
    noDataSeconds_ = 0;
    if (++noDataReconnects_ <= kNoDataReconnects) {
        Disconnect();
        DelayWithEvents(100);
        Connect();
        DelayWithEvents(50);
        return false;  // a new connection: this second's remaining duties belong to the old one
    }
    noDataReconnects_ = 0;
    const QString name = port_.GetPortName();
    Disconnect();  // stops the tick
    prompts_.ShowInformation(QStringLiteral("Can not receive data from %1 !!\r\n\r\n"
                                            "Please change another COM Port and try again !\r\n")
                                 .arg(name));
    return false;
}

void Session::NmeaStateStep() {
    auto run = [](const std::function<void()>& slot) {
        if (slot) slot();
    };
    if (!paused_ && model_.dataSeen) {
        run(tickSlots_.refreshNavigation);
        run(tickSlots_.logFlush);
        model_.typeSeenSnapshot = model_.typeSeen;
        model_.typeSeen.fill(false);
        model_.dataSeen = false;
    } else if (!model_.dataSeen && pipeline_.rxTextBuffer.size() > kUncutTextLimit &&
               !pipeline_.rxTextBuffer.contains("\r\n")) {
        // Text that never forms a line is bounded. A batch of whole lines still waiting to be
        // cut (NMEA was recognised in the drain just before this tick) is left alone: cut
        // short, it would lose a sentence and glue the next one to a stray '$'.
        pipeline_.rxTextBuffer.truncate(kUncutTextLimit);
    }
    run(tickSlots_.ttffTimer);
    identification_.ScheduleStep();
}

void Session::StartPortWatch(int intervalMs) {
    portList_ = ListSerialPorts();
    portWatch_.start(intervalMs);
}

void Session::OnDeviceChange() {
    const QString newList = ListSerialPorts();
    if (newList == portList_) return;
    const QString oldList = portList_;
    portList_ = newList;
    ApplyPortListChange(oldList, newList);
}

void Session::ApplyPortListChange(const QString& oldList, const QString& newList) {
    const PortListChange change = ComparePortLists(oldList, newList);
    if (!change.changed()) return;
    emit RaiseWindow();
    const QStringList ports = SplitPortList(newList);
    for (const QString& name : change.removed) {
        if (name == selectedPort_) {
            if (portOpen_) ToggleConnection();
            // The selection falls back to the first port left.
            if (!ports.isEmpty()) selectedPort_ = ports.first();
        }
        portRemoved_ = true;
        const QString notice = PortRemovedNotice(name);
        if (usbInfo_.isEmpty() || usbInfo_.last() != notice) usbInfo_ << notice;
    }
    if (!change.removed.isEmpty() && ports.isEmpty())
        usbInfo_ << QString::fromLatin1(NoPortLeftNotice());
    for (const QString& name : change.added) {
        if (!portOpen_) selectedPort_ = name;
        portRemoved_ = false;
        usbInfo_ << PortPluggedNotice(name);
    }
    emit UsbInfoChanged();
}

void Session::OnPortLost(const QString& name) {
    // The device went away under the open port (an unplugged adapter, a closed terminal).
    if (portOpen_ && name == port_.GetPortName()) ToggleConnection();
    portRemoved_ = true;
    usbInfo_ << PortRemovedNotice(name);
    emit UsbInfoChanged();
}
