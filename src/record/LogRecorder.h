#pragma once
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>

#include "record/LogBuffer.h"
#include "record/LogWriterThread.h"

class MonitorModel;
class StatusBarModel;
class UserPrompts;

// What the recorder asks of the session and the program around it.
struct LogRecorderHost {
    std::function<QString()> portName;  // the receiver port's name as shown
    std::function<int()> portBaud;      // the rate in effect on the port
    std::function<bool()> connected;
    std::function<bool()> identified;      // the firmware has been identified
    std::function<QString()> windowTitle;  // the main window's caption
    std::function<bool()> readOnlyMedia;   // the program folder is on read-only media
    QString defaultFolder;                 // where the save dialog starts (the program's folder)
    std::function<void(bool logging)> loggingChanged;  // the dispatcher's logging flag follows
};

// The text log and the raw capture behind the log button.
//
// While logging, every line the producers add (received sentences shown in the monitor, console
// echoes, notes of the program) collects in the current buffer; the one-second tick hands it to
// the writer thread once it holds more than 500 lines, and the writer appends it to "NAME.tmp".
// Stopping writes the rest behind the handed lines and renames the file to the chosen name.
//
// The raw capture (Ctrl with the click that starts a log) streams every received chunk through
// a second writer to "NAME.bin.tmp", renamed to "NAME.bin" when the log stops or the program
// quits; the window thread keeps at most about a second (or 64 KB) of it.
//
// Nothing recorded is lost on a write error: the unwritten blocks stay queued, every hand-over
// tries again, and a stop that cannot write everything keeps the log running so the user can
// try again (at quit, the log goes to another file of the user's choice instead).
class LogRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kHandOverAbove = 500;           // lines in the current buffer
    static constexpr qsizetype kRawHandOverBytes = 64 * 1024;  // raw bytes kept before a hand-over
    static constexpr qint64 kRawHandOverMs = 1000;             // ... or time since the last one

    LogRecorder(MonitorModel& monitor, StatusBarModel& status, UserPrompts& prompts,
                LogRecorderHost host, QObject* parent = nullptr);
    // A log still running is written out under its temporary names (no question is asked).
    ~LogRecorder() override;

    // The log button: starts a text log (save dialog, overwrite question) or stops the running
    // one. Does nothing while the program runs from read-only media.
    void TBStartLogClick();
    // The button released with Ctrl held: the raw capture starts beside the running text log.
    void StartRawCapture();

    // Appends a line to the log; ignored while not logging.
    void AddLogLine(QByteArrayView text);
    // Shows a note in the NMEA monitor and, while logging, logs it.
    void ShowAndLog(QByteArrayView text);
    // One-second tick (not while paused): hands the current buffer to the writer once it holds
    // more than 500 lines, and the raw capture's collected bytes.
    void HandOverIfFull();
    // Every received chunk, from the drain step before any parsing.
    void CaptureRaw(QByteArrayView bytes);

    // The window closes: "Do you want to save log data before quit ? " while logging. Yes stops
    // the log as the button does; No leaves the text log under its temporary name (all its lines
    // written) and still saves the raw capture.
    void OnQuit();

    // What the window shows.
    bool Logging() const { return logging_; }
    bool RawCaptureOn() const { return rawOn_; }
    bool ButtonEnabled() const;  // false on read-only media
    QString ButtonHint() const;

    QString FinalName() const { return finalName_; }
    QString TemporaryName() const { return temporaryName_; }
    QString RawName() const { return rawName_; }
    qsizetype BufferedLines() const { return current_.lines; }

    // The writers, for tests that hold them back.
    TLogThread& TextWriter() { return textWriter_; }
    TLogThread& RawWriter() { return rawWriter_; }

signals:
    void StateChanged();  // logging or the raw capture started or ended

private:
    enum class StopContext { Button, Quit };
    void StartLog();
    // False when not everything could be written: the log then goes on.
    bool StopLog(StopContext context);
    bool DrainWriters(QString& error);
    void SaveRawCapture();
    void LeaveTemporaryAtQuit();
    void SaveElsewhereAtQuit();
    void HandOverRaw();
    void SetLogging(bool on);
    void EndLog();
    void OnWriteFailed(const QString& reason);

    MonitorModel& monitor_;
    StatusBarModel& status_;
    UserPrompts& prompts_;
    LogRecorderHost host_;
    TLogThread textWriter_;
    TLogThread rawWriter_;
    LogBuffer current_;
    LogBuffer raw_;
    qint64 lastRawHandOver_ = 0;
    bool logging_ = false;
    bool rawOn_ = false;
    bool writeErrorShown_ = false;
    QString dialogFolder_;  // the folder of the last log, where the dialog opens next
    QString finalName_;
    QString temporaryName_;
    QString rawName_;
};
