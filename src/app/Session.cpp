#include "app/Session.h"

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "link/PortDiscovery.h"

Session::Session(UserPrompts& userPrompts, QObject* parent)
    : QObject(parent), prompts(userPrompts), dispatcher(*this), identification(*this), pipeline(*this) {
    tm1s_.setInterval(1000);
    tmGpsData_.setInterval(200);
    connect(&tm1s_, &QTimer::timeout, this, &Session::OnSecondTick);
    connect(&tmGpsData_, &QTimer::timeout, this, [this] { dataBlink_ = !dataBlink_; });
    connect(&port, &ReceiverPort::DataWaiting, &pipeline, &ReceivePipeline::OnPortData);
    port.SetEchoSink([this](const QByteArray& echo) { monitor.AddToMonitor(echo); });
    port.SetFamilySource([this] { return int(model.identity.family); });
    connect(&port, &ReceiverPort::PortLost, this, &Session::OnPortLost);
    connect(&portWatch_, &QTimer::timeout, this, &Session::OnDeviceChange);
    caption_ = BaseCaption();
    pipeline.SetProtocolState(PsUnknown);
}

Session::~Session() {
    StopPeriodicTimers();
    port.ClosePort();
}

QString Session::BaseCaption() const {
    return QString::fromLatin1(kProductTitle) + QString::fromLatin1(kVersionText);
}

void Session::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    emit CaptionChanged(caption_);
}

void Session::ResetForConnect() {
    // The parser is reset before and after the receiver model, as the displays between them
    // may have refilled it.
    nmea.ResetNmeaState();
    dispatcher.ResetReceiverModel();
    identification.Reset();
    nmea.ResetNmeaState();
    nmea.state.fixValid = false;
    nmea.state.seenGsv = 0;
    nmea.state.bdsSeen = false;
    nmea.state.galileoSeen = false;
    nmea.options.receiverFamily = 0;
    status.SetPanel(1, QString());
    status.SetPanel(5, QString());
    status.SetPanel(6, QString());
}

void Session::BeginOfflineSession() {
    ResetForConnect();
    pipeline.ResetRing();
    pipeline.ClearBuffers();
    pipeline.SetProtocolState(PsUnknown);
    monitor.SetDrawMode(MonitorModel::DrawMode::Plain);
    connectedAt = Clock::Instance().TickMs();
    // As if the version queries had gone out at connect: replies in the file identify.
    model.identity.armed = true;
}

void Session::TBOpenClick() {
    if (offline) return;
    if (portOpen) {
        CloseConnection();
        pipeline.rawCapture.clear();
        pipeline.paused = false;
        StopPeriodicTimers();
        emit ConnectionChanged(false);
    } else {
        ResetForConnect();
        if (!OpenConnection()) return;
        linkDelayMs = port.GetPortBaud() == 9600 ? 80 : 10;
        status.SetInfo(0, port.IsDTREnabled() ? QStringLiteral("DTR:On") : QStringLiteral("DTR:Off"));
        status.SetInfo(1, port.IsRTSEnabled() ? QStringLiteral("RTS:On") : QStringLiteral("RTS:Off"));
        pipeline.ResetRing();
        pipeline.rawCapture.clear();
        SetCaption(BaseCaption());
        monitor.SetDrawMode(MonitorModel::DrawMode::Plain);
        pipeline.TimerC().start();
        pipeline.SetProtocolState(PsUnknown);
        tmGpsData_.start();
        emit ConnectionChanged(true);
    }
    DelayWithEvents(50);
}

bool Session::OpenConnection() {
    port.SetPortName(selectedPort);
    port.SetPortBaud(selectedBaud);
    QString error;
    if (!port.OpenPort(&error)) {
        port.ClosePort();
        prompts.ShowError(selectedPort + QStringLiteral(" Connection Error !"));
        status.SetPanel(2, QStringLiteral("Connection Fail"));
        return false;
    }
    portOpen = true;
    connectedAt = Clock::Instance().TickMs();
    pipeline.ClearBuffers();
    pipeline.bytesThisSecond = 0;
    pipeline.paused = false;
    status.SetRaised(2, true);
    status.SetPanel(2, PortStateText("Open"));
    return true;
}

QString Session::PortStateText(const char* state) const {
    return QStringLiteral("%1 (%2,%3 bps)")
        .arg(QLatin1String(state), port.GetPortName())
        .arg(port.GetPortBaud());
}

void Session::CloseConnection() {
    port.ClosePort();
    pipeline.SetProtocolState(PsUnknown);
    pipeline.scanActive = false;
    portOpen = false;
    status.SetRaised(2, false);
    status.SetPanel(2, port.GetPortName() + QStringLiteral(" Close"));
}

void Session::TBPauseClick() {
    if (!portOpen) return;
    pipeline.paused = !pipeline.paused;
    status.SetRaised(2, !pipeline.paused);
    status.SetPanel(2, PortStateText(pipeline.paused ? "Pause" : "Open"));
    if (pipeline.paused) tmGpsData_.stop();
    else tmGpsData_.start();
}

void Session::StartSecondTickIfStopped() {
    if (!tm1s_.isActive() && portOpen) tm1s_.start();
}

void Session::StopPeriodicTimers() {
    tm1s_.stop();
    tmGpsData_.stop();
    pipeline.TimerC().stop();
}

void Session::StartPeriodicTimers() {
    if (!portOpen) return;
    tm1s_.start();
    tmGpsData_.start();
    pipeline.TimerC().start();
}

void Session::OnSecondTick() {
    ++model.sessionSecond;
    identification.SecondTickDuties();
    const qint64 elapsed = (Clock::Instance().TickMs() - connectedAt) / 1000;
    status.SetPanel(6, QStringLiteral("%1:%2:%3")
                           .arg(elapsed / 3600, 2, 10, QLatin1Char('0'))
                           .arg(elapsed / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(elapsed % 60, 2, 10, QLatin1Char('0')));
    status.SetPanel(9, pipeline.bytesThisSecond == 0 ? QStringLiteral("*") : QString());
    status.SetPanel(4, QStringLiteral(" Rx(Bps):%1").arg(pipeline.bytesThisSecond));
    pipeline.bytesThisSecond = 0;
    if (portOpen && !pipeline.paused)
        status.SetPanel(2, PortStateText("Open"));
    pipeline.ProtocolStateStep();
}

void Session::NmeaStateStep() {
    if (!pipeline.paused && model.dataSeen) {
        model.typeSeenSnapshot = model.typeSeen;
        model.typeSeen.fill(false);
        model.dataSeen = false;
    } else if (!model.dataSeen && pipeline.rxTextBuffer.size() > 512) {
        pipeline.rxTextBuffer.truncate(512);
    }
    // (the TTFF timer runs here once it exists)
    identification.ScheduleStep();
}

void Session::SendIdentificationQuery() { identification.OnNmeaRecognised(); }

void Session::StartPortWatch(int intervalMs) {
    portList = ListSerialPorts();
    portWatch_.start(intervalMs);
}

void Session::OnDeviceChange() {
    const QString newList = ListSerialPorts();
    if (newList == portList) return;
    const QString oldList = portList;
    portList = newList;
    ApplyPortListChange(oldList, newList);
}

void Session::ApplyPortListChange(const QString& oldList, const QString& newList) {
    const PortListChange change = ComparePortLists(oldList, newList);
    if (!change.changed()) return;
    emit RaiseWindow();
    for (const QString& name : change.removed) {
        if (portOpen && name == selectedPort) TBOpenClick();
        portRemoved = true;
        const QString notice = PortRemovedNotice(name);
        if (usbInfo.isEmpty() || usbInfo.last() != notice) usbInfo << notice;
    }
    if (!change.removed.isEmpty() && SplitPortList(newList).isEmpty())
        usbInfo << QString::fromLatin1(NoPortLeftNotice());
    for (const QString& name : change.added) {
        if (!portOpen) selectedPort = name;
        portRemoved = false;
        usbInfo << PortPluggedNotice(name);
    }
    emit UsbInfoChanged();
}

void Session::OnPortLost(const QString& name) {
    // The device went away under the open port (an unplugged adapter, a closed terminal).
    if (portOpen && name == port.GetPortName()) TBOpenClick();
    portRemoved = true;
    usbInfo << PortRemovedNotice(name);
    emit UsbInfoChanged();
}
