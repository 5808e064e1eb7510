/*
 * Dialog that shows the SgeeUpdate model. It holds a status line, a progress bar, a hidden
 * elapsed-time label and three buttons. Update and Load file hand their work to the model, and
 * Close only rejects the dialog. Refresh rereads every value from the model on each Changed
 * signal, and once at the end of the constructor so the first view matches the model.
 */
#include "gui/SgeeWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "assist/SgeeUpdate.h"

SgeeWindow::SgeeWindow(SgeeUpdate& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("SiRF AGPS Process"));
    setMinimumWidth(390);
    lblSGEEddhh_ = new QLabel(this);
    lblSGEESec_ = new QLabel(this);
    lblSGEESec_->hide();
    ggSGEE_ = new QProgressBar(this);
    ggSGEE_->setTextVisible(false);
    btnUpdateSGEE_ = new QPushButton(QStringLiteral("Update"), this);
    btnLoadFile_ = new QPushButton(QStringLiteral("Load file..."), this);
    btnOK_ = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUpdateSGEE_);
    buttons->addWidget(btnLoadFile_);
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSGEEddhh_);
    layout->addWidget(ggSGEE_);
    layout->addWidget(lblSGEESec_);
    layout->addLayout(buttons);
    connect(btnUpdateSGEE_, &QPushButton::clicked, this, [this] { model_.Update(); });
    connect(btnLoadFile_, &QPushButton::clicked, this, &SgeeWindow::LoadFileClick);
    // reject() hides the dialog; the model and its connections stay as they are.
    connect(btnOK_, &QPushButton::clicked, this, &QDialog::reject);
    connect(&model_, &SgeeUpdate::Changed, this, &SgeeWindow::Refresh);
    Refresh();
}

void SgeeWindow::LoadFileClick() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("SGEE file"));
    // A cancelled file dialog returns an empty path, and then the model is not called.
    if (!path.isEmpty()) model_.LoadFile(path);
}

void SgeeWindow::Refresh() {
    lblSGEEddhh_->setText(model_.StatusText());
    lblSGEESec_->setText(model_.ElapsedText());
    ggSGEE_->setVisible(model_.ProgressVisible());
    // The maximum is kept at 1 or more because a QProgressBar whose range is 0..0 shows a busy
    // indicator. The value is clamped to that maximum. For example, ProgressMax 0 with ProgressPos
    // 5 gives maximum 1 and value 1.
    ggSGEE_->setMaximum(qMax(1, model_.ProgressMax()));
    ggSGEE_->setValue(qMin(model_.ProgressPos(), qMax(1, model_.ProgressMax())));
    const QColor colour =
        model_.BarColour() == SgeeBarColour::Green ? QColor(Qt::green) : QColor(255, 255, 160);
    // The chunk colour is set through a style sheet on every refresh: green for
    // SgeeBarColour::Green, pale yellow for any other colour.
    ggSGEE_->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(colour.name()));
    btnUpdateSGEE_->setEnabled(model_.UpdateEnabled());
    // Loading a file is disabled while the model reports Busy. The Update and Close buttons follow
    // their own flags from the model.
    btnLoadFile_->setEnabled(!model_.Busy());
    btnOK_->setEnabled(model_.CloseEnabled());
}
