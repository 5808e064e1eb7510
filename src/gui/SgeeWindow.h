#pragma once
// "SiRF AGPS Process": paints the SGEE model (status, progress, result) and hands its buttons
// to it. It exists from its first opening until the program ends; closing it does not stop a
// running transfer.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class SgeeUpdate;

class SgeeWindow : public QDialog {
    Q_OBJECT
public:
    SgeeWindow(SgeeUpdate& model, QWidget* parent = nullptr);

private:
    void Refresh();
    void LoadFileClick();

    SgeeUpdate& model_;
    QLabel* lblSGEEddhh_;
    QLabel* lblSGEESec_;
    QProgressBar* ggSGEE_;
    QPushButton* btnUpdateSGEE_;
    QPushButton* btnLoadFile_;
    QPushButton* btnOK_;
};
