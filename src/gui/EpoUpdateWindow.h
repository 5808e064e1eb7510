#pragma once
// "AGPS Data Update": the MediaTek EPO window. Paints the update model and forwards its
// buttons; all decisions are the model's.
#include <QDialog>

class MtkEpoUpdate;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class EpoUpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit EpoUpdateWindow(MtkEpoUpdate& model, QWidget* parent = nullptr);
    // Asks the receiver for its status and shows the window modally.
    void OpenModal();

protected:
    void reject() override;  // Esc or the title bar's close: stops a running update first

private:
    void Refresh();

    MtkEpoUpdate& model_;
    QPushButton* btnUpdateEPO_;
    QPushButton* btnLoadFile_;
    QPushButton* btnOK_;
    QPushButton* btnTurnOffEasy_;
    QCheckBox* ckEpo3329_;
    QProgressBar* ggEPO_;
    QLabel* lblEPOddhh_;
    QLabel* lblEasyStatus_;
    QLabel* lblEPO707_;
    QLabel* lblEPOfn_;
    QLabel* lblEPOSec_;
};
