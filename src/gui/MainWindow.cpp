/*
 * Builds and drives the main window. The toolbar handles port, baud, connection, restarts,
 * assistance, logging and units. Splitters lay out the navigation column, the sky plot, the
 * satellite views and the NMEA monitor with its console, and dock widgets hold the TTFF campaign
 * and DR calibration. The file also holds MainWindowPrompts (message boxes and file dialogs
 * parented on the window), MonitorView (a scroll area that paints monitor lines itself) and
 * PortComboBox (which relists serial ports each time it opens). Toolbar clicks call into Session.
 * Model signals and a 100 ms timer push state back into the widgets, and settings are loaded on
 * the first showing.
 */
#include "gui/MainWindow.h"
#include "gui/AirohaWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QMouseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QSplitter>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ProgramShell.h"
#include "gui/AirohaEpoPage.h"
#include "gui/ConsoleWidget.h"
#include "gui/EpoUpdateWindow.h"
#include "gui/ConstellationSwitchWidget.h"
#include "gui/SgeeWindow.h"
#include "gui/TtffCampaignPanel.h"
#include "gui/DrCalibrationPanel.h"
#include "gui/NavigationWidgets.h"
#include "gui/SatelliteGridWidget.h"
#include "gui/SignalBarsWidget.h"
#include "gui/SkyPlotWidget.h"
#include "app/Session.h"
#include "link/PortDiscovery.h"
#include "model/ReceiverFamily.h"
#include "control/AssistDispatch.h"
#include "sim/ReplayReceiver.h"

// Any answer other than Yes, including dismissing the box, returns false.
bool MainWindowPrompts::AskYesNo(const QString& text) {
    return QMessageBox::question(parent_, QStringLiteral("GPSWisp"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MainWindowPrompts::ShowError(const QString& text) {
    QMessageBox::critical(parent_, QStringLiteral("GPSWisp"), text);
}

void MainWindowPrompts::ShowInformation(const QString& text) {
    QMessageBox::information(parent_, QStringLiteral("GPSWisp"), text);
}

void MainWindowPrompts::ShowWarning(const QString& text) {
    QMessageBox::warning(parent_, QStringLiteral("GPSWisp"), text);
}

// An empty string means the user cancelled the dialog.
QString MainWindowPrompts::AskSaveFileName(const QString& caption, const QString& filter,
                                           const QString& defaultPath) {
    // The caller asks its own overwrite question, after adding the default extension.
    return QFileDialog::getSaveFileName(parent_, caption, defaultPath, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool MainWindowPrompts::AskOkCancel(const QString& text) {
    return QMessageBox::question(parent_, QStringLiteral("GPSWisp"), text,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void MainWindowPrompts::ShowTimedInformation(const QString& text, int seconds) {
    // Not modal: the calibration goes on while it is open; it closes itself.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("GPSWisp"), text,
                                QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The remaining count lives on the heap so that the timer lambda and showLeft can share and
    // decrement it after this function returns; it is freed when the box is destroyed. With
    // seconds 5 the box shows "(5 s)", then 4, 3, 2 and 1, and it closes on the fifth tick.
    auto* left = new int(seconds);
    // The timer is a child of the box, so it goes away with the box that WA_DeleteOnClose deletes
    // on close.
    auto* timer = new QTimer(box);
    auto showLeft = [box, left] { box->setInformativeText(QStringLiteral("(%1 s)").arg(*left)); };
    showLeft();
    QObject::connect(timer, &QTimer::timeout, box, [box, left, showLeft] {
        if (--*left <= 0) box->close();
        else showLeft();
    });
    QObject::connect(box, &QObject::destroyed, [left] { delete left; });
    timer->start(1000);
    box->show();
    // At the right end of the window, 300 pixels below its top.
    if (parent_) {
        const QRect frame = parent_->window()->geometry();
        // The box is moved after show(), so its width is its real laid-out width; its right edge
        // lines up with the window frame's right edge.
        box->move(frame.right() - box->width(), frame.top() + 300);
    }
}

MonitorView::MonitorView(const MonitorModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    // A fixed-width font keeps the columns of the NMEA sentences aligned from row to row.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMinimumSize(520, 240);
    // follow_ is true only while the bar is at its end. Scrolling up stops new lines from pulling
    // the view down until the user scrolls back to the bottom.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        follow_ = value >= verticalScrollBar()->maximum();
        viewport()->update();
    });
}

void MonitorView::Refresh() {
    // The model's generation changes when its lines change; an unchanged generation skips the work
    // on the 100 ms ticks that bring nothing new.
    if (shownGeneration_ == model_.Generation()) return;
    shownGeneration_ = model_.Generation();
    const int rowHeight = fontMetrics().height();
    const int visible = qMax(1, viewport()->height() / rowHeight);
    QScrollBar* bar = verticalScrollBar();
    // follow_ is copied before setRange, because changing the range can clamp the value and fire
    // valueChanged, which rewrites follow_.
    const bool follow = follow_;
    // The scroll value is the first line shown. With 500 lines and 20 visible rows the range is 0
    // to 480, and following sets it to 480 so the last 20 lines show.
    bar->setRange(0, qMax(0, int(model_.Count()) - visible));
    bar->setPageStep(visible);
    if (follow) bar->setValue(bar->maximum());
    viewport()->update();
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // An impossible generation forces Refresh past its early return, so the range is recomputed
    // for the new number of visible rows.
    shownGeneration_ = ~0ull;
    Refresh();
}

void MonitorView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor::fromRgb(model_.Background()));
    const int rowHeight = fontMetrics().height();
    const int first = verticalScrollBar()->value();
    int y = 0;
    // Painting starts at the first visible line and stops once the viewport is filled; y is the
    // bottom of the row just drawn.
    for (int i = first; i < int(model_.Count()) && y < viewport()->height(); ++i) {
        const QByteArray& line = model_.Line(size_t(i));
        // The FM/TMC receivers' blank lines take no row.
        if (model_.TmcColours() && line.trimmed().isEmpty()) continue;
        y += rowHeight;
        painter.setPen(QColor::fromRgb(model_.ColourOf(line)));
        // Received bytes are shown as Latin-1 with control bytes made visible.
        QString text = QString::fromLatin1(line);
        for (QChar& c : text)
            if (c.unicode() < 32) c = QChar(0x00B7);
        // drawText takes a baseline: the row's top plus the font ascent.
        painter.drawText(4, y - rowHeight + fontMetrics().ascent(), text);
    }
}

MainWindow::MainWindow(Session& session, ProgramShell& shell, QWidget* parent)
    : QMainWindow(parent), s_(session), shell_(shell) {
    setWindowTitle(s_.Caption());
    connect(&s_, &Session::CaptionChanged, this, &QWidget::setWindowTitle);
    // The toolbar comes first because later connections use its buttons: TBCampaign_, TBOpen_,
    // TBPause_ and the port and baud combos.
    BuildToolBar();

    // Left: the navigation panel with its gauges and the speed chart. Right: the sky plot and
    // the satellites' signals above the monitor. Every part can be resized with the splitters.
    auto* navColumn = new QWidget(this);
    auto* navLayout = new QVBoxLayout(navColumn);
    navLayout->setContentsMargins(4, 4, 4, 4);
    navLayout->addWidget(new NavigationPanel(s_.Navigation(), navColumn));
    auto* gauges = new QHBoxLayout;
    gauges->addWidget(new SpeedGauge(s_.Navigation(), navColumn), 1);
    gauges->addWidget(new CourseGauge(s_.Navigation(), navColumn), 1);
    navLayout->addLayout(gauges, 1);
    navLayout->addWidget(new Odometer(s_.Navigation(), navColumn), 0, Qt::AlignHCenter);
    navLayout->addWidget(new SpeedChart(s_.Navigation(), navColumn), 1);

    auto* satellites = new QWidget(this);
    auto* satLayout = new QVBoxLayout(satellites);
    satLayout->setContentsMargins(4, 4, 4, 4);
    satLayout->addWidget(new ConstellationSwitchWidget(s_.Satellites(), satellites));
    auto* bars = new SignalBarsWidget(s_.Satellites(), satellites);
    // The reference line value is asked with 40 as the default. Cancelling leaves the reference
    // unchanged, and the typed text is handed to the model as it stands.
    connect(bars, &SignalBarsWidget::ReferenceLineRequested, this, [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Input Box"),
                                                   QStringLiteral("CN : "), QLineEdit::Normal,
                                                   QStringLiteral("40"), &ok);
        if (ok) s_.Satellites().SetReferenceFromInput(text);
    });
    satLayout->addWidget(bars, 3);
    satLayout->addWidget(new SatelliteGridWidget(s_.Satellites(), satellites), 2);

    auto* sky = new SkyPlotWidget(s_.Satellites(), this);
    // A square minimum of 14 text lines per side keeps the sky plot readable in any font size.
    sky->setMinimumSize(fontMetrics().height() * 14, fontMetrics().height() * 14);
    auto* upper = new QSplitter(Qt::Horizontal, this);
    upper->addWidget(sky);
    upper->addWidget(satellites);
    // When the window widens, the satellite views get 5 parts of the extra width for every 2 the
    // sky plot gets.
    upper->setStretchFactor(0, 2);
    upper->setStretchFactor(1, 5);

    auto* monitor = new QWidget(this);
    auto* monitorLayout = new QVBoxLayout(monitor);
    monitorLayout->setContentsMargins(4, 0, 4, 4);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("NMEA monitor    Filter:"), monitor));
    edNMEA_UI_ = new QLineEdit(monitor);
    edNMEA_UI_->setPlaceholderText(QStringLiteral("ALL"));
    // Room for about 12 wide characters: the filter is short and leaves the rest of the row to the
    // version label.
    edNMEA_UI_->setMaximumWidth(edNMEA_UI_->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 12);
    connect(edNMEA_UI_, &QLineEdit::textChanged, this,
            [this](const QString& t) { s_.Monitor().SetFilter(t.toLatin1()); });
    filterRow->addWidget(edNMEA_UI_);
    filterRow->addStretch(1);
    versionLabel_ = new QLabel(monitor);
    filterRow->addWidget(versionLabel_);
    monitorLayout->addLayout(filterRow);
    lbxNMEA_ = new MonitorView(s_.Monitor(), monitor);
    monitorLayout->addWidget(lbxNMEA_, 1);
    console_ = new ConsoleWidget(s_.Console(), monitor);
    monitorLayout->addWidget(console_);

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(upper);
    right->addWidget(monitor);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);

    auto* central = new QSplitter(Qt::Horizontal, this);
    central->addWidget(navColumn);
    central->addWidget(right);
    // Only the right side grows with the window, and neither side can be dragged down to nothing.
    central->setStretchFactor(0, 0);
    central->setStretchFactor(1, 1);
    central->setChildrenCollapsible(false);
    setCentralWidget(central);
    BuildStatusBar();
    airoha_ = new AirohaWindow(s_, this);
    // "update AGPS data" opens the Airoha window on this page for Airoha receivers.
    auto* airohaEpoPage = new AirohaEpoPage(s_.AirohaEpo(), airoha_);
    airoha_->AddPage(AirohaMode::Epo, airohaEpoPage, QStringLiteral("EPO update"));
    // Closing the EPO page hides the whole Airoha window, not just the page.
    connect(airohaEpoPage, &AirohaEpoPage::CloseRequested, airoha_, &QWidget::hide);

    campaignDock_ = new QDockWidget(QStringLiteral("TTFF campaign"), this);
    campaignDock_->setObjectName(QStringLiteral("ttffCampaign"));
    campaignDock_->setWidget(new TtffCampaignPanel(s_.Campaign(), s_.Ttff(), campaignDock_));
    addDockWidget(Qt::RightDockWidgetArea, campaignDock_);
    campaignDock_->hide();
    // Showing and hiding mirror each other both ways: the button toggles the dock, and closing the
    // dock unchecks the button.
    connect(TBCampaign_, &QToolButton::toggled, campaignDock_, &QWidget::setVisible);
    connect(campaignDock_, &QDockWidget::visibilityChanged, TBCampaign_, &QToolButton::setChecked);
    drDock_ = new QDockWidget(QStringLiteral("DR calibration"), this);
    drDock_->setObjectName(QStringLiteral("drCalibration"));
    drDock_->setWidget(new DrCalibrationPanel(s_.Dr(), drDock_));
    addDockWidget(Qt::RightDockWidgetArea, drDock_);
    drDock_->hide();
    // Identification shows the DR area for dead-reckoning receivers; a new connection hides it.
    connect(&s_.Dr(), &DrCalibration::Changed, this, [this] {
        // The dock is shown or hidden only when the model's visibility flips. The many Changed
        // signals during a calibration therefore leave a dock the user has closed alone.
        const bool visible = s_.Dr().Panel().visible;
        if (visible != drShown_) {
            drShown_ = visible;
            drDock_->setVisible(visible);
        }
    });
    connect(&s_.Recorder(), &LogRecorder::StateChanged, this, &MainWindow::RefreshCommandButtons);
    connect(&s_.Status(), &StatusBarModel::Changed, this, &MainWindow::RefreshStatus);
    // The port and baud can be chosen only while disconnected, and Pause is usable only while
    // connected.
    connect(&s_, &Session::ConnectionChanged, this, [this](bool open) {
        TBOpen_->setChecked(open);
        TBOpen_->setText(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
        TBOpen_->setToolTip(open ? QStringLiteral("Disconnect") : QStringLiteral("Connect to GPS"));
        TBPause_->setEnabled(open);
        cbGPSCOM_->setEnabled(!open);
        cbCOMBR_->setEnabled(!open);
    });

    viewTimer_ = new QTimer(this);
    // Ten times a second, RefreshFromTimer polls the monitor, the replay, the baud, the command
    // buttons and the link indicator.
    viewTimer_->setInterval(100);
    connect(viewTimer_, &QTimer::timeout, this, &MainWindow::RefreshFromTimer);
    viewTimer_->start();
    connect(&s_, &Session::RaiseWindow, this, [this] {
        raise();
        activateWindow();
    });
    usbInfoWindow_ = new QWidget(this, Qt::Tool);
    usbInfoWindow_->setWindowTitle(QStringLiteral("USB connection information"));
    usbInfoList_ = new QListWidget(usbInfoWindow_);
    (new QVBoxLayout(usbInfoWindow_))->addWidget(usbInfoList_);
    usbInfoWindow_->resize(320, 200);
    // Each USB change replaces the list, selects the newest entry and shows the tool window. The
    // port list is reread only while disconnected, and it then shows the session's selected port
    // again.
    connect(&s_, &Session::UsbInfoChanged, this, [this] {
        usbInfoList_->clear();
        usbInfoList_->addItems(s_.UsbInfo());
        usbInfoList_->setCurrentRow(usbInfoList_->count() - 1);
        usbInfoWindow_->show();
        if (!s_.IsConnected()) {
            cbGPSCOM_->RefreshPorts();
            cbGPSCOM_->setCurrentText(s_.SelectedPort());
        }
    });
    resize(1218, 650);
    RefreshStatus();
}

void MainWindow::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Main"));
    bar->setMovable(false);
    cbGPSCOM_ = new PortComboBox(bar);
    cbGPSCOM_->setMinimumWidth(160);
    cbGPSCOM_->setEditable(true);
    cbGPSCOM_->RefreshPorts();
    cbCOMBR_ = new QComboBox(bar);
    // Each item keeps its rate as item data beside the text.
    for (int rate : kPortBaudList) cbCOMBR_->addItem(QString::number(rate), rate);
    cbCOMBR_->setCurrentText(QString::number(s_.SelectedBaud()));
    bar->addWidget(new QLabel(QStringLiteral(" Port "), bar));
    bar->addWidget(cbGPSCOM_);
    bar->addWidget(new QLabel(QStringLiteral(" Baud "), bar));
    bar->addWidget(cbCOMBR_);
    bar->addSeparator();

    TBOpen_ = new QToolButton(bar);
    TBOpen_->setText(QStringLiteral("Connect"));
    TBOpen_->setCheckable(true);
    TBOpen_->setToolTip(QStringLiteral("Connect to GNSS Receiver"));
    connect(TBOpen_, &QToolButton::clicked, this, &MainWindow::TBOpenClick);
    TBPause_ = new QToolButton(bar);
    TBPause_->setText(QStringLiteral("Pause"));
    TBPause_->setCheckable(true);
    TBPause_->setEnabled(false);
    TBPause_->setToolTip(QStringLiteral("Click to Pause"));
    connect(TBPause_, &QToolButton::clicked, this, &MainWindow::TBPauseClick);
    // The button follows the session's pause, which disconnecting also ends.
    connect(&s_, &Session::PauseChanged, this, [this](bool paused) {
        TBPause_->setChecked(paused);
        TBPause_->setToolTip(paused ? QStringLiteral("Click to Continue")
                                    : QStringLiteral("Click to Pause"));
    });
    TBAutoSync_ = new QToolButton(bar);
    TBAutoSync_->setText(QStringLiteral("Baud detect"));
    TBAutoSync_->setToolTip(QStringLiteral("GPS Baud Rate Detection"));
    connect(TBAutoSync_, &QToolButton::clicked, this, &MainWindow::TBAutoSyncClick);
    bar->addWidget(TBOpen_);
    bar->addWidget(TBPause_);
    bar->addWidget(TBAutoSync_);
    bar->addSeparator();
    // The restarts; what each sends depends on the receiver found.
    const auto restartButton = [&](const char* text, const char* hint, RestartKind kind) {
        auto* button = new QToolButton(bar);
        button->setText(QString::fromLatin1(text));
        button->setToolTip(QString::fromLatin1(hint));
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this, [this, kind] { RestartClick(kind); });
        bar->addWidget(button);
        return button;
    };
    TBHotStart_ = restartButton("Hot", "Hot start", RestartKind::Hot);
    TBWarmStart_ = restartButton("Warm", "Warm start", RestartKind::Warm);
    TBColdStart_ = restartButton("Cold", "Cold start", RestartKind::Cold);
    TBFactory_ = restartButton("Factory", "Factory default start", RestartKind::Factory);
    TBTP_ = new QToolButton(bar);
    TBTP_->setText(QStringLiteral("AGPS"));
    TBTP_->setToolTip(QStringLiteral("update AGPS data"));
    TBTP_->setEnabled(false);
    connect(TBTP_, &QToolButton::clicked, this, [this] { s_.Assist().UpdateAssistData(); });
    // The MediaTek EPO window: made on first use, kept until the program ends.
    s_.Assist().Host().mtkEpo = [this] {
        if (!epoWindow_) epoWindow_ = new EpoUpdateWindow(s_.MtkEpo(), this);
        epoWindow_->OpenModal();
    };
    // SiRF SGEE: the window, created on first use and kept; opening it asks the status. The
    // "SGEE" button opens it for every SiRF receiver, "update AGPS data" for those known to
    // take SGEE data.
    s_.Assist().Host().sirfSgee = [this] {
        if (!sgeeWindow_) sgeeWindow_ = new SgeeWindow(s_.Sgee(), this);
        // Open is called on every opening, not only the first, so each showing starts from a fresh
        // status request.
        s_.Sgee().Open();
        sgeeWindow_->open();
    };
    btnSGEE_ = new QToolButton(bar);
    btnSGEE_->setText(QStringLiteral("SGEE"));
    btnSGEE_->setToolTip(QStringLiteral("SiRF AGPS Process"));
    btnSGEE_->setEnabled(false);
    // The button runs the same host callback as the assist dispatch, so both paths reuse one SGEE
    // window.
    connect(btnSGEE_, &QToolButton::clicked, this, [this] { s_.Assist().Host().sirfSgee(); });
    bar->addWidget(btnSGEE_);
    bar->addWidget(TBTP_);
    TBNTrip_ = new QToolButton(bar);
    TBNTrip_->setText(QStringLiteral("NTRIP"));
    TBNTrip_->setToolTip(QStringLiteral("connect to NTrip Caster (Client)"));
    connect(TBNTrip_, &QToolButton::clicked, this,
            [this] { s_.SwitchAirohaWindow(AirohaMode::Ntrip); });
    // A widget added to a toolbar is shown and hidden through the action addWidget returns, which
    // is why that action is kept.
    TBNTripAction_ = bar->addWidget(TBNTrip_);
    TBNTripAction_->setVisible(false);
    bar->addSeparator();
    TBStartLog_ = new QToolButton(bar);
    TBStartLog_->setText(QStringLiteral("Log"));
    TBStartLog_->setCheckable(true);
    connect(TBStartLog_, &QToolButton::clicked, this, &MainWindow::TBStartLogClick);
    bar->addWidget(TBStartLog_);
    TBCampaign_ = new QToolButton(bar);
    TBCampaign_->setText(QStringLiteral("TTFF test"));
    TBCampaign_->setToolTip(QStringLiteral("TTFF campaign: many restarts in a row, with statistics"));
    TBCampaign_->setCheckable(true);
    bar->addWidget(TBCampaign_);
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Unit "), bar));
    rgUNIT_ = new QComboBox(bar);
    rgUNIT_->addItems({QStringLiteral("KM"), QStringLiteral("ML"), QStringLiteral("NM")});
    rgUNIT_->setToolTip(QStringLiteral("Distance unit"));
    // Index 0, 1 or 2 (KM, ML, NM) goes to the navigation model as the unit.
    connect(rgUNIT_, &QComboBox::currentIndexChanged, this,
            [this](int index) { s_.Navigation().SetUnit(index); });
    bar->addWidget(rgUNIT_);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* about = new QToolButton(bar);
    about->setText(QStringLiteral("About"));
    connect(about, &QToolButton::clicked, this, [this] {
        // The caption is HTML-escaped because the about box renders its text as rich text.
        QMessageBox::about(this, QStringLiteral("About GPSWisp"),
                           QStringLiteral("<b>%1</b><p>Evaluate and configure GNSS receiver modules: "
                                          "see what the receiver reports, identify its firmware, "
                                          "command it, record it, measure its time to first fix.")
                               .arg(CaptionModel::Base().toHtmlEscaped()));
    });
    bar->addWidget(about);
}

void MainWindow::TBOpenClick() {
    // While the calibration's start sequence goes out the button does nothing more.
    if (!s_.Dr().Panel().startEnabled) {
        s_.Ttff().Disarm();
        return;
    }
    // The combo selections are committed before toggling, so a connect uses what is on screen now.
    // The baud text is read with toInt.
    s_.SelectPort(cbGPSCOM_->currentText(), cbCOMBR_->currentText().toInt());
    // Ctrl is read at click time, before the port is opened.
    const bool withGpio = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    const bool wasOpen = s_.IsConnected();
    s_.ToggleConnection();
    // A port that could not be opened may be gone: the list is rebuilt, the selection kept.
    if (!wasOpen && !s_.IsConnected()) cbGPSCOM_->RefreshPorts();
    // Ctrl+connect raises the bridge's general-purpose lines 0 and 1 (boards that need it).
    if (!wasOpen && s_.IsConnected() && withGpio && !s_.Port().SetGpio01())
        statusBar()->showMessage(QStringLiteral("GPIO request not supported by this port"), 3000);
    // A click already flips a checkable button, so its state is set from the real result: it stays
    // unchecked when opening fails.
    TBOpen_->setChecked(s_.IsConnected());
}

void MainWindow::AttachReplay(ReplayReceiver* replay) {
    // replay_ stays null unless this is called, and RefreshFromTimer updates replay progress only
    // when it is set.
    replay_ = replay;
    QToolBar* bar = addToolBar(QStringLiteral("Replay"));
    bar->setMovable(false);
    replayPause_ = new QToolButton(bar);
    replayPause_->setText(QStringLiteral("Pause replay"));
    replayPause_->setCheckable(true);
    connect(replayPause_, &QToolButton::toggled, this, [this](bool paused) {
        replay_->SetPaused(paused);
        replayPause_->setText(paused ? QStringLiteral("Resume replay") : QStringLiteral("Pause replay"));
    });
    replayProgress_ = new QLabel(bar);
    bar->addWidget(replayPause_);
    bar->addWidget(replayProgress_);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // shown_ makes this run only once; later shows, such as after a minimise, skip it.
    if (shown_) return;
    shown_ = true;
    // First showing: the settings file chooses the port and rate unless the command line did.
    QStringList ports;
    for (int i = 0; i < cbGPSCOM_->count(); ++i) ports << cbGPSCOM_->itemText(i);
    // A port and rate set before showing, by the command line, are kept here because LoadSettings
    // may overwrite them; they are then reapplied.
    const QString givenPort = s_.SelectedPort();
    const int givenBaud = s_.SelectedBaud();
    shell_.LoadSettings(ports);
    if (!givenPort.isEmpty()) s_.SelectPort(givenPort, givenBaud);
    // SelectPort adds any entries missing from the combos, so a saved port that is absent right
    // now still appears selected.
    SelectPort(s_.SelectedPort(), s_.SelectedBaud());
    rgUNIT_->setCurrentIndex(s_.Navigation().Model().unitIndex);
    auto* settingsLabel = new QLabel(shell_.SettingsText(), this);
    settingsLabel->setToolTip(shell_.SettingsFile().path);
    statusBar()->addPermanentWidget(settingsLabel);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The Airoha window hands its NTRIP fields to the session as it hides, before they are saved.
    airoha_->hide();
    // The shell closes before the base handler accepts the event and the window goes away.
    shell_.Close();
    QMainWindow::closeEvent(event);
}

void MainWindow::TBPauseClick() { s_.TogglePause(); }

void MainWindow::RestartClick(RestartKind kind) {
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    // Ctrl and Alt held at the moment of the click are passed to the session as restart modifiers.
    s_.RestartReceiver(kind, RestartModifiers{keys.testFlag(Qt::ControlModifier),
                                              keys.testFlag(Qt::AltModifier)});
}

void MainWindow::TBStartLogClick() {
    const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    LogRecorder& recorder = s_.Recorder();
    recorder.TBStartLogClick();
    // Ctrl with the click that started the log: the raw capture runs beside it.
    if (ctrl && recorder.Logging() && !recorder.RawCaptureOn()) recorder.StartRawCapture();
    RefreshCommandButtons();
}

void MainWindow::RefreshCommandButtons() {
    const RestartButtons offered = s_.RestartButtonsOffered();
    TBHotStart_->setEnabled(offered.hot);
    TBWarmStart_->setEnabled(offered.warm);
    TBColdStart_->setEnabled(offered.cold);
    TBFactory_->setEnabled(offered.factory);
    // AGPS is offered only when a hot restart is offered and this receiver model has an assist
    // target.
    TBTP_->setEnabled(offered.hot && AssistTargetFor(s_.Model()) != AssistTarget::None);
    // RTK receivers: the NTRIP button, shown by identification, hidden on every new link.
    TBNTripAction_->setVisible(s_.IsConnected() && s_.Model().features.ntripButtonShown);
    const ReceiverFamily family = s_.Model().identity.family;
    // SGEE is offered only with a hot restart and a receiver of family FamSiRF, FamSiRF4 or
    // FamSiRF5.
    btnSGEE_->setEnabled(offered.hot &&
                         (family == FamSiRF || family == FamSiRF4 || family == FamSiRF5));
    const LogRecorder& recorder = s_.Recorder();
    TBStartLog_->setEnabled(recorder.ButtonEnabled());
    TBStartLog_->setChecked(recorder.Logging());
    TBStartLog_->setToolTip(recorder.ButtonHint());
    // Three captions: Log when idle, Stop log while logging, and Stop log + raw when the raw
    // capture runs alongside.
    TBStartLog_->setText(!recorder.Logging()    ? QStringLiteral("Log")
                         : recorder.RawCaptureOn() ? QStringLiteral("Stop log + raw")
                                                   : QStringLiteral("Stop log"));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl-click on status panel 17 cycles the TTFF trace mode; a double click on the status
    // label escapes a receiver from its forward mode.
    if (watched == panels_.value(17) && event->type() == QEvent::MouseButtonPress &&
        (static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier)) {
        s_.Ttff().CycleTraceMode();
        // Returning true consumes the press, so the label sees nothing more of it.
        return true;
    }
    if (watched == panel21_ && event->type() == QEvent::MouseButtonDblClick) {
        s_.Console().EscapeFromForwardMode();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::TBAutoSyncClick() { s_.Pipeline().BaudDetectionButton(); }

void MainWindow::BuildStatusBar() {
    // The panels worth a place at the bottom, in their numbered order.
    static const int kShown[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 17};
    // fill with a size resizes panels_ to PanelCount and sets every slot to null.
    panels_.fill(nullptr, StatusBarModel::PanelCount);
    for (int index : kShown) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        // Wide enough for the panel's usual texts ("Open (/dev/ttyUSB0,115200 bps)").
        const int em = label->fontMetrics().horizontalAdvance(QLatin1Char('M'));
        // Minimum widths in widths of 'M': panel 0 gets 2, panel 1 10, panel 2 16 and every other
        // panel 3. With an 'M' of 10 pixels, panel 2 is at least 160 pixels wide.
        label->setMinimumWidth(index == 0 ? 2 * em : index == 2 ? 16 * em : index == 1 ? 10 * em : 3 * em);
        // Only panel 1 stretches, taking the status bar's leftover width.
        statusBar()->addWidget(label, index == 1 ? 1 : 0);
        panels_[index] = label;
    }
    panels_[17]->setToolTip(QStringLiteral("Ctrl+click: TTFF trace mode"));
    panels_[17]->installEventFilter(this);
    // Panel 21 is kept outside panels_ and gets its text from Panel21 in RefreshStatus.
    panel21_ = new QLabel(this);
    panel21_->setFrameShape(QFrame::Panel);
    panel21_->setMinimumWidth(panel21_->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 6);
    panel21_->setToolTip(QStringLiteral("Double click: escape from forward mode"));
    panel21_->installEventFilter(this);
    statusBar()->addWidget(panel21_);
}

void PortComboBox::RefreshPorts() {
    // Keep the selected name when it is still present (or typed by hand, e.g. a pty path).
    const QString current = currentText();
    clear();
    addItems(SplitPortList(ListSerialPorts()));
    if (!current.isEmpty()) {
        // A name not in the fresh list is appended, so a typed or vanished port stays selectable.
        if (findText(current) < 0) addItem(current);
        setCurrentText(current);
    }
}

void PortComboBox::showPopup() {
    // The ports are relisted on every opening, so adapters plugged in since the last look appear.
    RefreshPorts();
    QComboBox::showPopup();
}

void MainWindow::SelectPort(const QString& port, int baud) {
    // A port or rate missing from a combo is added first, so setCurrentText has an entry to
    // select; an added rate also stores its number as item data.
    if (cbGPSCOM_->findText(port) < 0) cbGPSCOM_->addItem(port);
    cbGPSCOM_->setCurrentText(port);
    if (cbCOMBR_->findText(QString::number(baud)) < 0) cbCOMBR_->addItem(QString::number(baud), baud);
    cbCOMBR_->setCurrentText(QString::number(baud));
    s_.SelectPort(port, baud);
}

void MainWindow::RefreshStatus() {
    for (int i = 0; i < panels_.size(); ++i) {
        if (!panels_[i]) continue;
        if (i != 0) panels_[i]->setText(s_.Status().Panel(i));  // 0 is the link indicator
        // Every shown panel, panel 0 included, takes its raised or sunken look from the model.
        panels_[i]->setFrameShadow(s_.Status().IsRaised(i) ? QFrame::Raised : QFrame::Sunken);
    }
    panel21_->setText(s_.Status().Panel21());
}

void MainWindow::RefreshFromTimer() {
    lbxNMEA_->Refresh();
    if (replay_) {
        const auto clock = [](qint64 ms) {
            // Minutes are not wrapped: 125000 ms gives "2:05" and 3700000 ms gives "61:40".
            return QStringLiteral("%1:%2").arg(ms / 60000).arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
        };
        replayProgress_->setText(
            replay_->IsFinished()
                ? QStringLiteral("  replay ended (%1)").arg(clock(replay_->DurationMs()))
                : QStringLiteral("  %1 / %2").arg(clock(qMin(replay_->PlayedMs(), replay_->DurationMs())),
                                                  clock(replay_->DurationMs())));
    }
    // While connected, the baud box follows the session's rate, which baud detection may change;
    // while disconnected, the user's choice stands.
    if (cbCOMBR_->currentText().toInt() != s_.SelectedBaud() && s_.IsConnected())
        cbCOMBR_->setCurrentText(QString::number(s_.SelectedBaud()));
    // The baud detection button stays pressed and disabled while a scan runs.
    TBAutoSync_->setDown(s_.Pipeline().autoSyncPressed);
    TBAutoSync_->setEnabled(s_.IsConnected() && !s_.Pipeline().autoSyncPressed);
    // The command buttons are re-evaluated on every tick as well as on recorder state changes.
    RefreshCommandButtons();
    // Panel 0: the link indicator, alternating while connected.
    panels_[0]->setText(!s_.IsConnected() ? QStringLiteral("\u25CB")
                                     : (s_.DataBlink() ? QStringLiteral("\u25CF") : QStringLiteral("\u25C9")));
    const FirmwareIdentity& id = s_.Model().identity;
    // The version label stays empty until the receiver is identified, then shows its family label
    // and version text.
    versionLabel_->setText(id.identified ? QStringLiteral("%1  %2").arg(
                                               QString::fromLatin1(ReceiverFamilyLabel(id.family)),
                                               QString::fromLatin1(id.versionText))
                                         : QString());
}
