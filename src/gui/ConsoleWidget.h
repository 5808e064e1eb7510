#pragma once
#include <QComboBox>
#include <QWidget>

class CommandConsole;
class QPushButton;

// The command box: Enter runs the console's keywords and sends; other keys edit as usual.
class CommandComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

signals:
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The console row below the monitor: the command box with its history and the Send button.
class ConsoleWidget : public QWidget {
    Q_OBJECT
public:
    ConsoleWidget(CommandConsole& console, QWidget* parent = nullptr);
    // Shows the console's text, history and enabled state.
    void Refresh();

private:
    void TakeText();

    CommandConsole& console_;
    CommandComboBox* cbCOMMAND_ = nullptr;
    QPushButton* btnCMDSend_ = nullptr;
    bool refreshing_ = false;
};
