#pragma once
// The Airoha receiver window (TfrmAG): one window, three modes, each a page of a stack whose
// tabs are never shown. The pages are thin views of the session's models: the SLAS page, the
// EPO page (added by whoever builds it, see AddPage) and the NTRIP client page.
#include <QDialog>

#include "control/AirohaWindowModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class Session;

class AirohaWindow : public QDialog {
    Q_OBJECT
public:
    AirohaWindow(Session& session, QWidget* mainWindow);

    // Puts `page` in place of the page of `mode` (the EPO page is a placeholder until then).
    void AddPage(AirohaMode mode, QWidget* page, const QString& title);
    // Size, caption, bottom panel and page of the session's current mode, centred over the
    // main window.
    void ApplyMode();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildSlasPage();
    QWidget* BuildNtripPage();
    void RefreshSlas();
    void RefreshNtrip();
    void StoreNtripFields();

    Session& s_;
    QWidget* main_;
    QStackedWidget* pcC0_ = nullptr;
    QWidget* plB0_ = nullptr;
    QWidget* tabSlas_ = nullptr;
    QWidget* tabEpo_ = nullptr;
    QWidget* tabNtrip_ = nullptr;
    QTableWidget* xgSLAS_ = nullptr;
    QLineEdit* edAddress_ = nullptr;
    QLineEdit* edPort_ = nullptr;
    QLineEdit* edUserId_ = nullptr;
    QLineEdit* edPassword_ = nullptr;
    QComboBox* cbMountPoint_ = nullptr;
    QComboBox* cbVersion_ = nullptr;
    QPushButton* btnUpdateSourceTable_ = nullptr;
    QPushButton* btnNTripStart_ = nullptr;
    QPushButton* btnNTripClose_ = nullptr;
    QCheckBox* ckNTripLog_ = nullptr;
    QLabel* lbCorrections_ = nullptr;
    QTimer* refresh_ = nullptr;
};
