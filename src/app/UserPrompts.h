#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Every modal question and box of the program goes through this interface: the window answers
// with real message boxes, tests with scripted answers (and a record of what was asked).
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual bool AskYesNo(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowInformation(const QString& text) = 0;
    virtual void ShowWarning(const QString& text) = 0;
    // The save-file dialog: the filter in Qt's form ("Text File (*.txt);;Other type (*)"), the
    // proposed file with its folder. Returns the chosen path, empty when cancelled. The dialog
    // does not ask about overwriting: the caller asks its own question.
    virtual QString AskSaveFileName(const QString& caption, const QString& filter,
                                    const QString& defaultPath) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const QString& text) { return AskYesNo(text); }
    // An information window that does not wait for the user and closes itself after the
    // given seconds (showing the seconds left); the user may close it earlier with OK.
    virtual void ShowTimedInformation(const QString& text, int seconds) {
        Q_UNUSED(seconds);
        ShowInformation(text);
    }
};

// Answers from a script; with no scripted answer left, questions are answered with the default.
class ScriptedPrompts : public UserPrompts {
public:
    bool AskYesNo(const QString& text) override {
        shown << QStringLiteral("ask:") + text;
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    void ShowError(const QString& text) override { shown << QStringLiteral("error:") + text; }
    void ShowInformation(const QString& text) override { shown << QStringLiteral("info:") + text; }
    void ShowWarning(const QString& text) override { shown << QStringLiteral("warning:") + text; }
    bool AskOkCancel(const QString& text) override {
        shown << QStringLiteral("confirm:") + text;
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    void ShowTimedInformation(const QString& text, int seconds) override {
        shown << QStringLiteral("timed:%1:").arg(seconds) + text;
    }
    QString AskSaveFileName(const QString& caption, const QString& filter,
                            const QString& defaultPath) override {
        shown << QStringLiteral("save:") + defaultPath;
        saveRequests << SaveRequest{caption, filter, defaultPath};
        return saveFileNames.isEmpty() ? QString() : saveFileNames.takeFirst();
    }

    struct SaveRequest {
        QString caption, filter, defaultPath;
    };
    QList<bool> answers;
    bool defaultAnswer = false;
    QStringList saveFileNames;  // chosen in turn; none left: the dialog is cancelled
    QList<SaveRequest> saveRequests;
    QStringList shown;
};
