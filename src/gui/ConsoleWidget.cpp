#include "gui/ConsoleWidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "control/CommandConsole.h"

void CommandComboBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit EnterPressed();
        return;  // the box does not add the text itself: the console keeps the history
    }
    QComboBox::keyPressEvent(event);
}

ConsoleWidget::ConsoleWidget(CommandConsole& console, QWidget* parent)
    : QWidget(parent), console_(console) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Command"), this));
    cbCOMMAND_ = new CommandComboBox(this);
    cbCOMMAND_->setEditable(true);
    cbCOMMAND_->setInsertPolicy(QComboBox::NoInsert);
    cbCOMMAND_->setMaxVisibleItems(12);
    cbCOMMAND_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbCOMMAND_->setToolTip(QStringLiteral(
        "NMEA command: the checksum and CR LF are added; text in parentheses is a comment.\n"
        "HEXCMD: followed by hex bytes sends them as they are."));
    btnCMDSend_ = new QPushButton(QStringLiteral("Send"), this);
    row->addWidget(cbCOMMAND_, 1);
    row->addWidget(btnCMDSend_);

    connect(cbCOMMAND_, &QComboBox::editTextChanged, this, [this] { TakeText(); });
    connect(cbCOMMAND_, &CommandComboBox::EnterPressed, this, [this] {
        TakeText();
        console_.EnterPressed();
    });
    connect(btnCMDSend_, &QPushButton::clicked, this, [this] {
        TakeText();
        console_.SendButtonPressed();
    });
    connect(&console_, &CommandConsole::Changed, this, &ConsoleWidget::Refresh);
    connect(&console_, &CommandConsole::FocusRequested, this, [this] { cbCOMMAND_->setFocus(); });
    Refresh();
}

void ConsoleWidget::TakeText() {
    if (!refreshing_) console_.SetText(cbCOMMAND_->currentText());
}

void ConsoleWidget::Refresh() {
    refreshing_ = true;
    QStringList shown;
    for (int i = 0; i < cbCOMMAND_->count(); ++i) shown << cbCOMMAND_->itemText(i);
    if (shown != console_.History()) {
        cbCOMMAND_->clear();
        cbCOMMAND_->addItems(console_.History());
    }
    if (cbCOMMAND_->currentText() != console_.Text()) cbCOMMAND_->setEditText(console_.Text());
    const bool enabled = console_.IsEnabled();
    cbCOMMAND_->setEnabled(enabled);
    btnCMDSend_->setEnabled(enabled);
    // Light cyan while usable, grey otherwise.
    cbCOMMAND_->setStyleSheet(enabled ? QStringLiteral("QComboBox { background: #E0FFFF; }") : QString());
    refreshing_ = false;
}
