#pragma once
// The EPO page of the Airoha window: the validity grid, the download buttons per kind, upload
// from a file, erase and the EASY switch. A standalone widget painting the page model.
#include <QWidget>

class AirohaEpoUpdate;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class AirohaEpoPage : public QWidget {
    Q_OBJECT
public:
    explicit AirohaEpoPage(AirohaEpoUpdate& model, QWidget* parent = nullptr);

signals:
    void CloseRequested();  // "Close"

private:
    void Refresh();

    AirohaEpoUpdate& model_;
    QList<QPushButton*> epoButtons_;  // disabled while a download or upload runs
    QTableWidget* xgGnssEpo_;
    QProgressBar* ggEPO_;
    QLabel* lblName_;
    QLabel* lblSeconds_;
    QLabel* lblErrTx_;
    QLabel* lblEasyStatus_;
};
