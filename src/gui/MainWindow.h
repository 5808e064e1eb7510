#pragma once
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QMainWindow>
#include <QVector>

#include "app/UserPrompts.h"
#include "control/RestartCommands.h"

class QAction;
class QLabel;
class QListWidget;
class QLineEdit;
class QToolButton;
class QTimer;
class Session;
class MonitorModel;
class ProgramShell;
class ReplayReceiver;
class ConsoleWidget;
class QDockWidget;
class AirohaWindow;
class EpoUpdateWindow;

// Modal boxes of the window.
class MainWindowPrompts : public UserPrompts {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    bool AskYesNo(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowInformation(const QString& text) override;
    void ShowWarning(const QString& text) override;
    QString AskSaveFileName(const QString& caption, const QString& filter,
                            const QString& defaultPath) override;
    bool AskOkCancel(const QString& text) override;
    void ShowTimedInformation(const QString& text, int seconds) override;

private:
    QWidget* parent_ = nullptr;
};

// The NMEA monitor list: paints the newest lines of the monitor model in their colours.
class MonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    MonitorView(const MonitorModel& model, QWidget* parent = nullptr);
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const MonitorModel& model_;
    quint64 shownGeneration_ = ~0ull;
    bool follow_ = true;
};

// The port list: rebuilt from the ports present each time it drops down.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void RefreshPorts();

protected:
    void showPopup() override;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Session& session, ProgramShell& shell, QWidget* parent = nullptr);
    void SelectPort(const QString& port, int baud);
    // The window plays a recording: a replay control joins the toolbar.
    void AttachReplay(ReplayReceiver* replay);
    // The Airoha receiver window (created at start-up, hidden).
    AirohaWindow* Airoha() const { return airoha_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolBar();
    void BuildStatusBar();
    void RefreshStatus();
    void RefreshFromTimer();
    // Toolbar buttons.
    void TBOpenClick();
    void TBPauseClick();
    void TBAutoSyncClick();
    void RestartClick(RestartKind kind);
    void TBStartLogClick();
    void RefreshCommandButtons();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Session& s_;
    class SgeeWindow* sgeeWindow_ = nullptr;
    ProgramShell& shell_;
    bool shown_ = false;
    PortComboBox* cbGPSCOM_ = nullptr;
    QComboBox* cbCOMBR_ = nullptr;
    QToolButton* TBOpen_ = nullptr;
    QToolButton* TBPause_ = nullptr;
    QToolButton* TBAutoSync_ = nullptr;
    QComboBox* rgUNIT_ = nullptr;
    QToolButton* TBHotStart_ = nullptr;
    QToolButton* TBWarmStart_ = nullptr;
    QToolButton* TBColdStart_ = nullptr;
    QToolButton* TBFactory_ = nullptr;
    QToolButton* TBStartLog_ = nullptr;
    QToolButton* TBTP_ = nullptr;  // "update AGPS data"
    EpoUpdateWindow* epoWindow_ = nullptr;  // "AGPS Data Update", made on first use
    QToolButton* btnSGEE_ = nullptr;  // "SGEE": the SiRF AGPS Process window
    QToolButton* TBCampaign_ = nullptr;
    QToolButton* TBNTrip_ = nullptr;  // "connect to NTrip Caster (Client)"
    QAction* TBNTripAction_ = nullptr;  // its place in the toolbar (shown for RTK receivers)
    AirohaWindow* airoha_ = nullptr;
    QDockWidget* campaignDock_ = nullptr;
    QDockWidget* drDock_ = nullptr;  // the DR area: the calibration panel
    bool drShown_ = false;
    ConsoleWidget* console_ = nullptr;
    QLabel* panel21_ = nullptr;
    QLineEdit* edNMEA_UI_ = nullptr;
    MonitorView* lbxNMEA_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QVector<QLabel*> panels_;
    QTimer* viewTimer_ = nullptr;
    ReplayReceiver* replay_ = nullptr;
    QToolButton* replayPause_ = nullptr;
    QLabel* replayProgress_ = nullptr;
    QWidget* usbInfoWindow_ = nullptr;  // the USB connection information window
    QListWidget* usbInfoList_ = nullptr;
};
