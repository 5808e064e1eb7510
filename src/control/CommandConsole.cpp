/*
 * Keeps the main window's command box, its history and its enabled state, and sends entries
 * through CommandSender with an echo in the monitor. Text commands get a checksum appended unless
 * they carry one of their own or checksums are off. "HEXCMD:" entries are parsed into raw bytes.
 * Enter tests three keywords before it takes the Send button's path. A timer drives the
 * forward-mode escape: five "+" one tick apart, then the host's re-identification hooks.
 */
#include "control/CommandConsole.h"

#include <array>

#include "app/UserPrompts.h"
#include "control/CommandSender.h"
#include "control/ConsoleInput.h"
#include "model/ReceiverModel.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"
#include "pipeline/MonitorModel.h"
#include "views/StatusBarModel.h"

namespace {
const QString kHexCommandText = QStringLiteral("HEXCMD:");
const QByteArray kSlasCommand = "$PAIR400,3*21\r\n";

// Everything sent to the binary-protocol families is a byte string.
bool IsBinaryFamily(ReceiverFamily family) {
    return family == FamUblox || family == FamHED;
}
}  // namespace

CommandConsole::CommandConsole(ReceiverModel& model, CommandSender& sender, MonitorModel& monitor,
                               StatusBarModel& status, UserPrompts& prompts, ConsoleHost host,
                               QObject* parent)
    : QObject(parent),
      model_(model),
      sender_(sender),
      monitor_(monitor),
      status_(status),
      prompts_(prompts),
      host_(std::move(host)) {
    escapeTimer_.setInterval(EscapeIntervalMs);
    connect(&escapeTimer_, &QTimer::timeout, this, &CommandConsole::EscapeStep);
}

void CommandConsole::SetText(const QString& text) {
    // Changed is emitted only on a real change.
    if (text_ == text) return;
    text_ = text;
    emit Changed();
}

void CommandConsole::SetHistory(const QStringList& items) {
    history_ = items;
    emit Changed();
}

void CommandConsole::SetConnected(bool open) {
    enabled_ = open;
    if (open) {
        text_.clear();
        model_.idFlags.noChecksum = false;
    } else if (escapeTimer_.isActive()) {
        // The receiver went away in the middle of an escape: nothing is left to escape from.
        escapeTimer_.stop();
        status_.SetPanel21(QString());
    }
    emit Changed();
}

bool CommandConsole::SendConsoleCommand() {
    return IsHexCommand(text_) ? SendHexCommand() : SendTextCommand();
}

bool CommandConsole::SendHexCommand() {
    const QString digits = HexCommandDigits(text_);
    const HexCommand hex = ParseHexDigits(digits);
    if (hex.error != HexError::None) {
        // Both errors echo the digits as typed; only a bad character also opens a dialog, while an
        // odd or empty length does not.
        monitor_.AddToMonitor("  <Hex Command error !:[" + digits.toLatin1() + "]>");
        if (hex.error == HexError::Digit) prompts_.ShowError(QStringLiteral("Invalid Data !"));
        return false;
    }
    // An F1 D9 command opens that dialect's reply window before the bytes go out.
    if (hex.bytes.startsWith("\xF1\xD9")) model_.OpenF1D9ReplyWindow();
    if (!sender_.Send(hex.bytes)) return false;
    monitor_.AddToMonitor("  <Hex Command :[" + HexBytes(hex.bytes) + "]>");
    return true;
}

bool CommandConsole::SendTextCommand() {
    const QString full = text_.trimmed();
    const QString part = CommandPart(full);
    if (part.isEmpty()) return false;

    QByteArray command = part.toLatin1();
    // Example: "$PMTK000*32" has its "*" at index 8, so it is checked, not extended; "$A*" has it
    // at index 2 and counts as carrying none.
    if (CarriesOwnChecksum(command)) {
        if (!OwnChecksumValid(command)) {
            prompts_.ShowError(u'"' + part + QStringLiteral("\" Checksum error !"));
            emit FocusRequested();
            return false;
        }
    } else if (!model_.idFlags.noChecksum) {
        command += NmeaChecksumText(command);
    }
    // FM/TMC receivers take no checksum, not even one typed by hand.
    if (model_.identity.family == FamTMC && command.contains('*'))
        command.truncate(command.indexOf('*'));

    // Only a command the port took is echoed to the monitor and log, without the CR LF.
    const bool sent = sender_.Send(command + "\r\n");
    if (sent) {
        const QByteArray line = "  <" + command + '>';
        monitor_.AddAndSelect(line);
        if (host_.logLine) host_.logLine(line);
    }
    // A command the receiver did not get can still be sent again from the list.
    if (!history_.contains(full)) {
        // Duplicates are matched by exact text, so a re-sent entry keeps its place instead of
        // moving to the top.
        history_.prepend(full);
        emit Changed();
    }
    return sent;
}

void CommandConsole::ResetForBinaryFamily() {
    if (IsBinaryFamily(model_.identity.family)) SetText(kHexCommandText);
}

void CommandConsole::SendButtonPressed() {
    SendConsoleCommand();
    // Runs whether or not the send succeeded.
    ResetForBinaryFamily();
}

void CommandConsole::EnterPressed() {
    const QString typed = text_.trimmed();
    if (typed.isEmpty()) return;
    struct Keyword {
        const char* word;
        void (CommandConsole::*action)();
    };
    static constexpr std::array<Keyword, 3> kKeywords = {{
        {"SETBASE", &CommandConsole::SetBaseKeyword},
        {"SLAS", &CommandConsole::SlasKeyword},
        {"VER", &CommandConsole::VersionKeyword},
    }};
    // A keyword must be the whole trimmed entry, in any case: "ver" runs VersionKeyword, but "ver
    // 1" is sent as a command.
    const QString upper = typed.toUpper();
    for (const Keyword& keyword : kKeywords) {
        if (upper == QLatin1StringView(keyword.word)) {
            (this->*keyword.action)();
            return;
        }
    }
    SendButtonPressed();
}

void CommandConsole::SetBaseKeyword() {
    // On other families the word is neither sent nor added to the history.
    if (model_.identity.family != FamRTK) return;
    // The dispatcher sends the next fix as the base position.
    model_.requests.basePositionStorePending = true;
    if (host_.armBasePosition) host_.armBasePosition();
}

void CommandConsole::SlasKeyword() {
    // SLAS toggles: a showing window is hidden without sending; otherwise the command goes out and
    // the page opens even if the send failed.
    if (host_.airohaWindowShowing && host_.airohaWindowShowing()) {
        if (host_.hideAirohaWindow) host_.hideAirohaWindow();
        return;
    }
    sender_.Send(kSlasCommand);
    if (host_.showSlasPage) host_.showSlasPage();
}

void CommandConsole::VersionKeyword() {
    // Fills the box with the title without sending it.
    if (host_.windowTitle) SetText(host_.windowTitle());
}

void CommandConsole::EscapeFromForwardMode() {
    if (!host_.inForwardMode || !host_.inForwardMode()) return;
    if (escapeTimer_.isActive()) return;  // one escape at a time: exactly five "+"
    status_.SetPanel21(QStringLiteral("Escape from forward mode"));
    escapeCount_ = 0;
    escapeTimer_.start();
}

void CommandConsole::EscapeStep() {
    // A tick that was queued before stop() is ignored.
    if (!escapeTimer_.isActive()) return;
    sender_.Send(QByteArrayLiteral("+"));
    // The fifth "+" stops the timer, then identification is cleared before the version burst.
    if (++escapeCount_ < EscapeCharacters) return;
    escapeTimer_.stop();
    if (host_.clearIdentification) host_.clearIdentification();
    if (host_.sendVersionQueryBurst) host_.sendVersionQueryBurst();
    status_.SetPanel21(QString());
}
