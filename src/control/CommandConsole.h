#pragma once
// The command console of the main window as plain data: the command box with its history,
// the send operation for text and hexadecimal commands, the keywords of the Enter key, and the
// escape of a receiver from forward mode.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class CommandSender;
class MonitorModel;
class StatusBarModel;
class UserPrompts;
struct ReceiverModel;

// What the console asks of its owner; any hook may be empty.
struct ConsoleHost {
    // The echo line of a sent command for the NMEA log (the owner logs only while a log runs).
    std::function<void(QByteArrayView line)> logLine;
    // "SETBASE" armed the base-position request of an RTK receiver.
    std::function<void()> armBasePosition;
    // "SLAS": the Airoha settings window, hidden when showing, else opened on its SLAS page.
    std::function<bool()> airohaWindowShowing;
    std::function<void()> hideAirohaWindow;
    std::function<void()> showSlasPage;
    // "VER": the main window's title, which carries the program's version.
    std::function<QString()> windowTitle;
    // Escape from forward mode: whether the receiver is in it, and what follows the fifth "+"
    // (identification starts over with the version query burst).
    std::function<bool()> inForwardMode;
    std::function<void()> clearIdentification;
    std::function<void()> sendVersionQueryBurst;
};

class CommandConsole : public QObject {
    Q_OBJECT
public:
    static constexpr int EscapeIntervalMs = 600;
    static constexpr int EscapeCharacters = 5;

    CommandConsole(ReceiverModel& model, CommandSender& sender, MonitorModel& monitor,
                   StatusBarModel& status, UserPrompts& prompts, ConsoleHost host,
                   QObject* parent = nullptr);

    // The command box (cbCOMMAND).
    QString Text() const { return text_; }
    void SetText(const QString& text);
    // Its drop-down history, newest first: each entry the whole trimmed text as typed.
    const QStringList& History() const { return history_; }
    // The history read from the settings file (AppSettings::commands); it goes back there
    // when the settings are saved.
    void SetHistory(const QStringList& items);
    // Usable only while connected; every connect clears the box and the No_checksum option.
    bool IsEnabled() const { return enabled_; }
    void SetConnected(bool open);

    // The console's send (the Send button, the Enter key, buttons that fill the box first).
    // True when bytes went to the receiver.
    bool SendConsoleCommand();
    // The Send button: the send, then a binary-protocol receiver gets "HEXCMD:" back in the box.
    void SendButtonPressed();
    // The Enter key: the keywords "SETBASE", "SLAS" and "VER", anything else as the button.
    void EnterPressed();

    // Double click on Panel21 while in forward mode: five "+" 600 ms apart, then the receiver
    // is identified again.
    void EscapeFromForwardMode();
    void EscapeStep();  // one tick of the escape timer (tmESC)
    bool EscapeRunning() const { return escapeTimer_.isActive(); }
    int EscapeTimerInterval() const { return escapeTimer_.interval(); }

signals:
    void Changed();
    // A rejected command: the focus goes back to the command box.
    void FocusRequested();

private:
    bool SendHexCommand();
    bool SendTextCommand();
    void ResetForBinaryFamily();
    void SetBaseKeyword();
    void SlasKeyword();
    void VersionKeyword();

    ReceiverModel& model_;
    CommandSender& sender_;
    MonitorModel& monitor_;
    StatusBarModel& status_;
    UserPrompts& prompts_;
    ConsoleHost host_;
    QString text_ = QStringLiteral("$ZUVE,201");
    QStringList history_;
    bool enabled_ = false;
    QTimer escapeTimer_;
    int escapeCount_ = 0;
};
