/*
 * Shows the EPO update model in a dialog: a validity line, the EASY status, three small diagnostic
 * lines, a progress bar and the action buttons. Each button forwards straight to an MtkEpoUpdate
 * slot. The model emits Changed so that Refresh copies every text, limit and enabled state back,
 * and emits CloseRequested to end the dialog. OpenModal wraps exec() between Open with
 * SetVisible(true) and SetVisible(false), so the model knows while the window is up.
 */
#include "gui/EpoUpdateWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "assist/MtkEpoUpdate.h"

EpoUpdateWindow::EpoUpdateWindow(MtkEpoUpdate& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("AGPS Data Update"));
    auto* layout = new QVBoxLayout(this);
    lblEPOddhh_ = new QLabel(this);
    layout->addWidget(lblEPOddhh_);
    ggEPO_ = new QProgressBar(this);
    ggEPO_->setTextVisible(true);
    layout->addWidget(ggEPO_);
    auto* easyRow = new QHBoxLayout;
    lblEasyStatus_ = new QLabel(this);
    btnTurnOffEasy_ = new QPushButton(QStringLiteral("off"), this);
    ckEpo3329_ = new QCheckBox(QStringLiteral("EPO"), this);
    ckEpo3329_->setToolTip(QStringLiteral("for MTK-3329 use only"));
    easyRow->addWidget(lblEasyStatus_);
    easyRow->addWidget(btnTurnOffEasy_);
    easyRow->addStretch(1);
    easyRow->addWidget(ckEpo3329_);
    layout->addLayout(easyRow);
    // Diagnostics, in a small grey font beneath.
    auto* diag = new QVBoxLayout;
    // The loop goes through pointers to the three members, so one body creates each label, stores
    // it in its field and gives it the small grey style.
    for (QLabel** label : {&lblEPO707_, &lblEPOfn_, &lblEPOSec_}) {
        *label = new QLabel(this);
        (*label)->setStyleSheet(QStringLiteral("color: gray; font-size: 8pt"));
        diag->addWidget(*label);
    }
    layout->addLayout(diag);
    auto* buttons = new QHBoxLayout;
    btnUpdateEPO_ = new QPushButton(QStringLiteral("Update"), this);
    btnLoadFile_ = new QPushButton(QStringLiteral("From file..."), this);
    btnLoadFile_->setToolTip(QStringLiteral("Load an EPO file from disk"));
    btnOK_ = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(btnUpdateEPO_);
    buttons->addWidget(btnLoadFile_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    layout->addLayout(buttons);

    connect(btnUpdateEPO_, &QPushButton::clicked, &model_, &MtkEpoUpdate::Update);
    connect(btnLoadFile_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("EPO file"), QString(),
            QStringLiteral("EPO file (*.DAT *.dat *.EPO *.epo);;Other type (*)"));
        // A cancelled file dialog returns an empty path, and then nothing is handed to the model.
        if (!path.isEmpty()) model_.UpdateFromFile(path);
    });
    connect(btnOK_, &QPushButton::clicked, &model_, &MtkEpoUpdate::Close);
    connect(btnTurnOffEasy_, &QPushButton::clicked, &model_, &MtkEpoUpdate::TurnOffEasy);
    connect(ckEpo3329_, &QCheckBox::toggled, &model_, &MtkEpoUpdate::SetEpo1Ticked);
    connect(&model_, &MtkEpoUpdate::Changed, this, &EpoUpdateWindow::Refresh);
    // This calls QDialog::reject directly, bypassing this class's override, so a close the model
    // asks for does not loop back into Abort or Close.
    connect(&model_, &MtkEpoUpdate::CloseRequested, this, [this] { QDialog::reject(); });
    Refresh();
}

void EpoUpdateWindow::OpenModal() {
    // Open runs before exec, so the status request goes out as the window appears.
    // SetVisible(false) runs as soon as exec returns, whatever closed the dialog.
    model_.Open();
    model_.SetVisible(true);
    Refresh();
    exec();
    model_.SetVisible(false);
}

void EpoUpdateWindow::reject() {
    // While an update runs, Esc or the close box only aborts it and the dialog stays open.
    // Otherwise the model's Close is called rather than closing the dialog here.
    if (model_.IsBusy()) {
        model_.Abort();
        return;
    }
    model_.Close();
}

void EpoUpdateWindow::Refresh() {
    lblEPOddhh_->setText(model_.ValidityText());
    lblEasyStatus_->setText(model_.EasyText());
    lblEPO707_->setText(model_.StatusSentence());
    lblEPOfn_->setText(model_.NeedText());
    lblEPOSec_->setText(model_.SecondsText());
    // Keeping the maximum at least 1 stops the bar from turning into a busy indicator when the
    // model reports 0. The value is clamped to the maximum, so maximum 0 with value 5 shows 1 of
    // 1.
    ggEPO_->setMaximum(qMax(1, model_.ProgressMaximum()));
    ggEPO_->setValue(qMin(model_.ProgressValue(), ggEPO_->maximum()));
    // The chunk is green when the model reports Green and pale yellow for any other colour.
    ggEPO_->setStyleSheet(
        model_.Colour() == ProgressColour::Green
            ? QStringLiteral("QProgressBar::chunk { background: rgb(0,160,0) }")
            : QStringLiteral("QProgressBar::chunk { background: rgb(255,255,160) }"));
    btnUpdateEPO_->setEnabled(model_.UpdateEnabled());
    btnLoadFile_->setEnabled(model_.LoadFileEnabled());
    btnOK_->setEnabled(model_.CloseEnabled());
    // The box is set only when it differs from the model. Setting it fires toggled and so
    // SetEpo1Ticked, and this check keeps an unchanged value from being sent back.
    if (ckEpo3329_->isChecked() != model_.Epo1Ticked()) ckEpo3329_->setChecked(model_.Epo1Ticked());
}
