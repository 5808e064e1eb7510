/*
 * Builds the EPO page over an AirohaEpoUpdate model: a two-column grid of constellation names and
 * validity texts, a progress bar, four status labels and a grid of buttons whose clicks call the
 * model. The page keeps no state of its own; each Changed signal of the model runs Refresh, which
 * rewrites the validity cells, progress and labels from the model and enables or disables the
 * buttons. Buttons are kept in epoButtons_ in the order they are made, with Close last, and
 * Refresh depends on that order.
 */
#include "gui/AirohaEpoPage.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "assist/AirohaEpoUpdate.h"

AirohaEpoPage::AirohaEpoPage(AirohaEpoUpdate& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    // One row per constellation; the grid is display only, so headers, editing, selection, focus
    // and the horizontal scroll bar are all switched off.
    xgGnssEpo_ = new QTableWidget(kAgConstellations, 2, this);
    xgGnssEpo_->horizontalHeader()->hide();
    xgGnssEpo_->verticalHeader()->hide();
    xgGnssEpo_->horizontalHeader()->setStretchLastSection(true);
    xgGnssEpo_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    xgGnssEpo_->setSelectionMode(QAbstractItemView::NoSelection);
    xgGnssEpo_->setFocusPolicy(Qt::NoFocus);
    xgGnssEpo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < kAgConstellations; ++row) {
        xgGnssEpo_->setItem(row, 0, new QTableWidgetItem(model_.GridName(row)));
        // The validity cells exist from the start, so Refresh can set their text without creating
        // items.
        xgGnssEpo_->setItem(row, 1, new QTableWidgetItem);
    }
    // The window has a fixed size: the names take what they need, and a validity too long for
    // the rest wraps onto a second line of its row (rows fit their text).
    xgGnssEpo_->resizeColumnToContents(0);
    xgGnssEpo_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    left->addWidget(xgGnssEpo_);
    ggEPO_ = new QProgressBar(this);
    left->addWidget(ggEPO_);
    auto* labels = new QHBoxLayout;
    lblName_ = new QLabel(this);
    lblSeconds_ = new QLabel(this);
    lblErrTx_ = new QLabel(this);
    lblErrTx_->setToolTip(QStringLiteral("failed writes"));
    lblEasyStatus_ = new QLabel(this);
    for (QLabel* l : {lblName_, lblSeconds_, lblErrTx_, lblEasyStatus_}) labels->addWidget(l);
    left->addLayout(labels);
    layout->addLayout(left, 1);

    auto* buttons = new QGridLayout;
    // Each button is also appended to epoButtons_; the order of the add calls decides which button
    // Refresh leaves enabled.
    auto add = [&](const QString& caption, const QString& hint, int row, int col, auto action) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b, row, col);
        epoButtons_ << b;
        return b;
    };
    const EpoKind kinds[] = {EpoKindGps, EpoKindGr, EpoKindGalileo, EpoKindBds};
    // The four download kinds fill two rows of two: i = 3 gives row 1, column 1.
    for (int i = 0; i < 4; ++i) {
        const EpoKindInfo& info = EpoKindOf(kinds[i]);
        add(QString::fromLatin1(info.caption), QString::fromLatin1(info.hint), i / 2, i % 2,
            [this, kind = kinds[i]] { model_.WebUpdate(kind); });
    }
    add(QStringLiteral("EPO Upload from file"), QString(), 2, 0, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("EPO file"), QString(),
            QStringLiteral(
                "AG EPO II DAT File (*.DAT);;AG EPO II bin File(*.EP2);;Other type (*.*)"));
        // A cancelled dialog returns an empty path, and nothing is uploaded.
        if (!path.isEmpty()) model_.UploadFromFile(path);
    });
    add(QStringLiteral("Erase EPO"), QString(), 2, 1, [this] { model_.Erase(); });
    add(QStringLiteral("EASY ON"), QString(), 3, 0, [this] { model_.EasyOn(); });
    add(QStringLiteral("EASY OFF"), QString(), 3, 1, [this] { model_.EasyOff(); });
    // Close is added last, so it is the one button Refresh never disables.
    add(QStringLiteral("Close"), QString(), 4, 1, [this] { emit CloseRequested(); });
    layout->addLayout(buttons);
    connect(&model_, &AirohaEpoUpdate::Changed, this, &AirohaEpoPage::Refresh);
    // Filled once here so the page shows the model before its first Changed.
    Refresh();
}

void AirohaEpoPage::Refresh() {
    for (int row = 0; row < kAgConstellations; ++row)
        xgGnssEpo_->item(row, 1)->setText(model_.GridValidity(row));
    // A maximum of at least 1 keeps a zero maximum from turning the bar into Qt's busy indicator.
    ggEPO_->setMaximum(qMax(1, model_.ProgressMaximum()));
    // The value is clamped to the maximum: a value of 7 against a maximum of 5 shows a full bar.
    ggEPO_->setValue(qMin(model_.ProgressValue(), ggEPO_->maximum()));
    lblName_->setText(model_.NameText());
    lblSeconds_->setText(model_.SecondsText());
    lblErrTx_->setText(model_.ErrTxText());
    lblEasyStatus_->setText(model_.EasyText());
    const bool enabled = model_.ButtonsEnabled() && !model_.IsBusy();
    // Stops one short of the end, so every button but the last (Close) follows the enabled state.
    for (int i = 0; i + 1 < epoButtons_.size(); ++i) epoButtons_[i]->setEnabled(enabled);
}
