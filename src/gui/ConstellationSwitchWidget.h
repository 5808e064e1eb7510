#pragma once
#include <QWidget>
#include <array>

#include "views/ConstellationSwitches.h"

class QCheckBox;
class SatelliteViews;

// The constellation switch labels ("ALL", "GP", "GL", "GA", "GB", "GI") that choose what the
// sky plot shows, and, for AG and RTK receivers, the check boxes that choose which GSV talkers
// are parsed. It takes the views writable: a click changes the selection.
class ConstellationSwitchWidget : public QWidget {
    Q_OBJECT
public:
    explicit ConstellationSwitchWidget(SatelliteViews& model, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The label under a point of the widget; -1 when none.
    int LabelAt(QPoint at) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SyncBoxes();
    QRectF LabelRect(int index) const;
    int LabelsHeight() const;

    SatelliteViews& model_;
    std::array<QCheckBox*, ConstellationSwitches::BoxCount> boxes_{};
    QWidget* boxRow_ = nullptr;
};
