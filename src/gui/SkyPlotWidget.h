#pragma once
#include "gui/CachedPlotWidget.h"

class SatelliteViews;

// The sky plot: elevation rings, the compass points and a symbol per satellite where the
// satellite views put it. It scales the model's 200 x 200 plot to its size and repaints only
// when the sky changed or the widget was resized.
class SkyPlotWidget : public CachedPlotWidget {
    Q_OBJECT
public:
    explicit SkyPlotWidget(const SatelliteViews& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {260, 260}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

protected:
    quint64 Generation() const override;
    QColor Background() const override { return QColor(Qt::white); }
    void Draw(QPainter& p) override;

private:
    const SatelliteViews& model_;
};
