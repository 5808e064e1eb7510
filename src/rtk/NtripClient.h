#pragma once
// The NTRIP client as the window and the one-second tick see it: the fields of the NTRIP page
// with their checks, the buttons' states, "Reload mount point", "Connect"/"Disconnect", the
// RTCM recording, and the supervision that turns each run's end into a message, the mount
// point list or a reconnection. The network work runs on the caster thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "rtk/CasterThread.h"
#include "rtk/CorrectionInjection.h"

class UserPrompts;

// The caster settings as the settings file keeps them.
struct NtripSettings {
    QString address;
    QString port;
    QString id;
    QString password;
    QString mountPoint;
};

struct NtripHost {
    std::function<uint32_t()> sessionSecond;
    std::function<bool()> windowShowing;          // the NTRIP page is on screen
    std::function<void()> closeWindow;            // closes it with the result OK
    std::function<bool()> internetConnected;      // empty: assumed connected
    std::function<void(const QByteArray&)> note;  // a line for the monitor
};

// The page's fields, in the order they are checked.
enum class NtripField { None, Address, Port, UserId, Password, MountPoint };

class NtripClient : public QObject {
    Q_OBJECT
public:
    static constexpr int ReconnectDelaySeconds = 10;

    NtripClient(CorrectionInjection& injection, UserPrompts& prompts, NtripHost host,
                QObject* parent = nullptr);
    ~NtripClient() override;

    // The page's fields (ed_Address, ed_Port, ed_User_ID, ed_Password, cb_Mount_Point).
    QString address, port, userId, password, mountPoint;
    NtripVersion version = NtripVersion::V1;
    QStringList MountPointList() const { return mountPoints_; }
    // The field the last check stopped at (shown light red and focused); None when all passed.
    NtripField MarkedField() const { return marked_; }

    // Buttons: "Reload mount point", "Exit NTrip", "Connect" and its caption.
    bool ReloadEnabled() const { return reloadEnabled_; }
    bool ExitEnabled() const { return exitEnabled_; }
    bool ConnectEnabled() const { return connectEnabled_; }
    QString ConnectText() const { return connectText_; }

    void FillFromSettings(const NtripSettings& settings);  // when the address field is empty
    // The trimmed fields for the settings file, when the address is not empty.
    std::optional<NtripSettings> SettingsToStore() const;

    void ReloadMountPoints();  // btn_Update_Source_TableClick
    void ConnectPressed();     // btn_NTrip_StartClick
    void ExitPressed();        // btn_NTrip_CloseClick
    // "Log RTCM" ticked or unticked by the user.
    void SetRecording(bool ticked);
    bool Recording() const { return injection_.IsRecording(); }
    // The main window closes: the RTCM file is closed.
    void CloseRecording();

    void NtripSupervise();      // the one-second tick
    void NtripReset();          // the receiver connection opened or closed
    void Shutdown(int waitMs);  // program exit: the stream is stopped

    // Every GGA line; the last one seen with a valid fix goes to the caster.
    void OnGga(QByteArrayView line, bool fixValid);

    // The state for the status panel, the page and the JSON.
    int LinkState() const { return caster_.LinkState(); }
    int RunState() const { return caster_.RunState(); }
    int RunMode() const { return caster_.RunMode(); }
    bool ThreadRunning() const { return caster_.IsRunning(); }
    bool AutoReconnectArmed() const { return autoReconnect_; }
    uint32_t ReconnectSecond() const { return reconnectSecond_; }
    bool LoginPending() const { return loginPending_; }
    int Reconnects() const { return reconnects_; }
    int BestFixQuality() const { return bestQuality_; }
    int LastFixQuality() const { return lastQuality_; }
    // Status panel 12: empty while idle; while receiving, `phase` moves the mark.
    QString StatusText(bool phase = false) const;
    TCasterThread& Caster() { return caster_; }
    const TCasterThread& Caster() const { return caster_; }
    // Timings of the runs (time-outs, GGA interval, stall); tests shorten them.
    CasterJob& JobTemplate() { return jobTemplate_; }
    void SetReconnectDelaySeconds(int seconds) { reconnectDelay_ = seconds; }

signals:
    void Changed();
    void MountPointsUpdated();

private:
    bool CheckFields(bool forConnect);
    bool Fail(NtripField field, const QString& text);
    CasterJob MakeJob(int runMode) const;
    uint32_t Second() const { return host_.sessionSecond ? host_.sessionSecond() : 0; }
    bool Showing() const { return host_.windowShowing && host_.windowShowing(); }
    void Note(const QString& text);
    void SetButtons(bool enabled);

    CorrectionInjection& injection_;
    UserPrompts& prompts_;
    NtripHost host_;
    TCasterThread caster_;
    CasterJob jobTemplate_;
    QStringList mountPoints_;
    NtripField marked_ = NtripField::None;
    bool reloadEnabled_ = true;
    bool exitEnabled_ = true;
    bool connectEnabled_ = true;
    QString connectText_ = QStringLiteral("Connect");
    bool autoReconnect_ = false;
    uint32_t reconnectSecond_ = 0;
    int reconnectDelay_ = ReconnectDelaySeconds;
    bool loginPending_ = false;
    int reconnects_ = 0;
    int bestQuality_ = -1;
    int lastQuality_ = -1;
    int lastNotedRun_ = 0;
};

// Ranks GGA fix qualities for "the best reached": RTK fixed above float above DGPS and GPS.
int FixQualityRank(int quality);
