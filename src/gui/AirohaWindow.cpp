/*
 * A dialog holding three pages, SLAS, EPO and NTRIP, in a stacked widget, switched by the
 * session's Airoha window layout. The session asks for it with a mode or asks it to hide;
 * ApplyMode then takes fixed size, caption, bottom button panel and current page from that layout
 * and centres the window horizontally on the main window. The SLAS and NTRIP pages paint the
 * session's SlasPage and NtripClient: typed NTRIP fields are stored into the client on button
 * clicks and on hide, and RefreshNtrip runs on the client's Changed signal and once a second while
 * shown. AddPage swaps a full page in for a placeholder, such as the EPO label.
 */
#include "gui/AirohaWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Session.h"

AirohaWindow::AirohaWindow(Session& session, QWidget* mainWindow)
    : QDialog(mainWindow), s_(session), main_(mainWindow) {
    auto* layout = new QVBoxLayout(this);
    // Each mode has its own fixed size; the pages fit into it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(4, 4, 4, 4);
    pcC0_ = new QStackedWidget(this);
    tabSlas_ = BuildSlasPage();
    // A placeholder until AddPage replaces it.
    tabEpo_ = new QLabel(QStringLiteral("The EPO page is not available in this build."), this);
    tabNtrip_ = BuildNtripPage();
    for (QWidget* page : {tabSlas_, tabEpo_, tabNtrip_}) pcC0_->addWidget(page);
    layout->addWidget(pcC0_, 1);

    plB0_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(plB0_);
    auto* btnHide = new QPushButton(QStringLiteral("Hide"), plB0_);
    auto* btnSlasOn = new QPushButton(QStringLiteral("SLAS_ON"), plB0_);
    auto* btnSlasOff = new QPushButton(QStringLiteral("SLAS_OFF"), plB0_);
    for (QPushButton* b : {btnHide, btnSlasOn, btnSlasOff}) buttons->addWidget(b);
    layout->addWidget(plB0_);
    connect(btnHide, &QPushButton::clicked, this, &QWidget::hide);
    connect(btnSlasOn, &QPushButton::clicked, this, [this] { s_.Slas().SlasOn(); });
    connect(btnSlasOff, &QPushButton::clicked, this, [this] { s_.Slas().SlasOff(); });

    // Hidden first so the new size and modality take effect on the following show; Qt applies a
    // modality change only when the window is shown again.
    connect(&s_, &Session::AirohaWindowRequested, this, [this](AirohaMode mode) {
        hide();
        ApplyMode();
        // The NTRIP page is a modal question; the SLAS page stays beside the main window.
        setModal(mode == AirohaMode::Ntrip);
        show();
        raise();
    });
    connect(&s_, &Session::AirohaWindowHideRequested, this, &QWidget::hide);
    connect(&s_.Slas(), &SlasPage::Changed, this, &AirohaWindow::RefreshSlas);
    connect(&s_.Ntrip(), &NtripClient::Changed, this, &AirohaWindow::RefreshNtrip);
    // While shown, the NTRIP status and RTCM summary refresh every second; showEvent starts the
    // timer and hideEvent stops it.
    refresh_ = new QTimer(this);
    refresh_->setInterval(1000);
    connect(refresh_, &QTimer::timeout, this, &AirohaWindow::RefreshNtrip);
    // The window starts laid out for the current mode but hidden until the session asks for it.
    ApplyMode();
    hide();
}

void AirohaWindow::AddPage(AirohaMode mode, QWidget* page, const QString& title) {
    // A reference to the member pointer, so the stored page itself is replaced; any mode other
    // than Slas or Epo means NTRIP.
    QWidget*& slot = mode == AirohaMode::Slas  ? tabSlas_
                     : mode == AirohaMode::Epo ? tabEpo_
                                               : tabNtrip_;
    // The new page goes in at the old page's index before the old one is removed, keeping the
    // stack's order; the old page is deleted later from the event loop.
    const int index = pcC0_->indexOf(slot);
    pcC0_->insertWidget(index, page);
    pcC0_->removeWidget(slot);
    slot->deleteLater();
    slot = page;
    page->setWindowTitle(title);
    // Reapplied because the current page may have been the one just replaced.
    ApplyMode();
}

void AirohaWindow::ApplyMode() {
    const AirohaModeLayout& layout = s_.AirohaWindow().Layout();
    setFixedSize(layout.width, layout.height);
    setWindowTitle(QString::fromLatin1(layout.caption));
    plB0_->setVisible(layout.bottomPanel);
    pcC0_->setCurrentWidget(layout.mode == AirohaMode::Slas  ? tabSlas_
                            : layout.mode == AirohaMode::Epo ? tabEpo_
                                                             : tabNtrip_);
    // Only the x position changes: CentredLeft gets the main window's frame left and width and
    // this mode's width; y stays.
    if (main_) {
        const QRect frame = main_->frameGeometry();
        move(CentredLeft(frame.left(), frame.width(), layout.width), y());
    }
    RefreshNtrip();
}

void AirohaWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    s_.SetAirohaWindowShowing(true);
    refresh_->start();
}

void AirohaWindow::hideEvent(QHideEvent* event) {
    // Fields are stored before hiding, so text typed but never submitted still reaches the client.
    StoreNtripFields();
    s_.SetAirohaWindowShowing(false);
    refresh_->stop();
    QDialog::hideEvent(event);
}

QWidget* AirohaWindow::BuildSlasPage() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    xgSLAS_ = new QTableWidget(6, 2, page);
    xgSLAS_->horizontalHeader()->hide();
    xgSLAS_->verticalHeader()->hide();
    // Fixed widths of 68 and 331 pixels for the label and value columns.
    xgSLAS_->setColumnWidth(0, 68);
    xgSLAS_->setColumnWidth(1, 331);
    xgSLAS_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    xgSLAS_->setStyleSheet(QStringLiteral("QTableWidget { background: black; color: white; }"));
    const QStringList& labels = SlasPage::Labels();
    // The table has 6 rows; the labels fill as many of them as there are labels.
    for (int row = 0; row < labels.size(); ++row) {
        xgSLAS_->setItem(row, 0, new QTableWidgetItem(labels[row]));
        xgSLAS_->setItem(row, 1, new QTableWidgetItem());
    }
    layout->addWidget(xgSLAS_);
    return page;
}

void AirohaWindow::RefreshSlas() {
    const SlasPage& slas = s_.Slas();
    // Values are painted grey when the model reports grey, otherwise white.
    const QColor colour = slas.Grey() ? QColor(128, 128, 128) : QColor(255, 255, 255);
    for (int row = 0; row < 6; ++row) {
        QTableWidgetItem* item = xgSLAS_->item(row, 1);
        // Rows past the end of the value list are blanked, so a shorter list leaves no stale text.
        item->setText(row < slas.Values().size() ? slas.Values()[row] : QString());
        item->setForeground(colour);
    }
}

QWidget* AirohaWindow::BuildNtripPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setContentsMargins(2, 2, 2, 2);
    form->setVerticalSpacing(2);
    edAddress_ = new QLineEdit(page);
    edPort_ = new QLineEdit(page);
    edUserId_ = new QLineEdit(page);
    edPassword_ = new QLineEdit(page);
    edPassword_->setEchoMode(QLineEdit::Password);
    cbMountPoint_ = new QComboBox(page);
    // Editable, so a mount point missing from the list can still be typed.
    cbMountPoint_->setEditable(true);
    cbVersion_ = new QComboBox(page);
    cbVersion_->addItems({QStringLiteral("NTRIP 1"), QStringLiteral("NTRIP 2")});
    form->addRow(QStringLiteral(" Address : "), edAddress_);
    form->addRow(QStringLiteral(" Port : "), edPort_);
    form->addRow(QStringLiteral(" User ID : "), edUserId_);
    form->addRow(QStringLiteral(" Password : "), edPassword_);
    form->addRow(QStringLiteral("Mount Point :"), cbMountPoint_);
    form->addRow(QStringLiteral("Protocol :"), cbVersion_);
    auto* row = new QHBoxLayout;
    btnUpdateSourceTable_ = new QPushButton(QStringLiteral("Reload mount point"), page);
    btnUpdateSourceTable_->setToolTip(QStringLiteral("reload the latest mount point list"));
    btnNTripStart_ = new QPushButton(QStringLiteral("Connect"), page);
    btnNTripClose_ = new QPushButton(QStringLiteral("Exit NTrip"), page);
    ckNTripLog_ = new QCheckBox(QStringLiteral("Log RTCM"), page);
    for (QWidget* w : std::initializer_list<QWidget*>{btnUpdateSourceTable_, btnNTripStart_,
                                                      btnNTripClose_, ckNTripLog_})
        row->addWidget(w);
    form->addRow(row);
    lbCorrections_ = new QLabel(page);
    lbCorrections_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(lbCorrections_);

    NtripClient& n = s_.Ntrip();
    connect(btnUpdateSourceTable_, &QPushButton::clicked, this, [this, &n] {
        // Reload and Connect both store the fields first, so the client works with the text as
        // currently typed.
        StoreNtripFields();
        n.ReloadMountPoints();
    });
    connect(btnNTripStart_, &QPushButton::clicked, this, [this, &n] {
        StoreNtripFields();
        n.ConnectPressed();
    });
    // Exit leaves the stored fields as they are.
    connect(btnNTripClose_, &QPushButton::clicked, this, [&n] { n.ExitPressed(); });
    connect(ckNTripLog_, &QCheckBox::clicked, this, [this, &n](bool ticked) {
        n.SetRecording(ticked);
        // The box is set back from the client, so it shows the recording state the client reports
        // rather than the click.
        ckNTripLog_->setChecked(n.Recording());
    });
    // A new mount point list replaces all entries and selects the first.
    connect(&n, &NtripClient::MountPointsUpdated, this, [this, &n] {
        cbMountPoint_->clear();
        cbMountPoint_->addItems(n.MountPointList());
        cbMountPoint_->setCurrentIndex(0);
    });
    return page;
}

void AirohaWindow::StoreNtripFields() {
    NtripClient& n = s_.Ntrip();
    n.address = edAddress_->text();
    n.port = edPort_->text();
    n.userId = edUserId_->text();
    n.password = edPassword_->text();
    n.mountPoint = cbMountPoint_->currentText();
    // Index 1 means NTRIP 2; any other index means NTRIP 1.
    n.version = cbVersion_->currentIndex() == 1 ? NtripVersion::V2 : NtripVersion::V1;
}

void AirohaWindow::RefreshNtrip() {
    const NtripClient& n = s_.Ntrip();
    // Fields the model filled (from the settings file, a new mount point list) are shown.
    if (edAddress_->text().isEmpty() && !n.address.isEmpty()) {
        edAddress_->setText(n.address);
        edPort_->setText(n.port);
        edUserId_->setText(n.userId);
        edPassword_->setText(n.password);
        cbMountPoint_->setEditText(n.mountPoint);
    }
    const std::pair<QWidget*, NtripField> fields[] = {{edAddress_, NtripField::Address},
                                                      {edPort_, NtripField::Port},
                                                      {edUserId_, NtripField::UserId},
                                                      {edPassword_, NtripField::Password},
                                                      {cbMountPoint_, NtripField::MountPoint}};
    // The field the client marks gets a pink background, and keyboard focus only while the window
    // is visible; every other field has its style cleared.
    for (const auto& [widget, field] : fields) {
        const bool marked = n.MarkedField() == field;
        widget->setStyleSheet(marked ? QStringLiteral("background: rgb(255,192,192);") : QString());
        if (marked && isVisible()) widget->setFocus();
    }
    btnUpdateSourceTable_->setEnabled(n.ReloadEnabled());
    btnNTripStart_->setEnabled(n.ConnectEnabled());
    btnNTripStart_->setText(n.ConnectText());
    btnNTripClose_->setEnabled(n.ExitEnabled());
    ckNTripLog_->setChecked(n.Recording());
    QStringList lines;
    lines << n.StatusText();
    // One snapshot of the caster's monitor gives the summary lines for the current time, and a CRC
    // line is added only when errors were counted.
    const RtcmMonitor monitor = n.Caster().MonitorSnapshot();
    for (const QByteArray& line : monitor.SummaryLines(QDateTime::currentMSecsSinceEpoch()))
        lines << QString::fromLatin1(line);
    if (monitor.CrcErrors() > 0) lines << QStringLiteral("CRC errors: %1").arg(monitor.CrcErrors());
    lbCorrections_->setText(lines.join(u'\n'));
}
