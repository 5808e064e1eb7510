#pragma once
#include <QPixmap>
#include <QWidget>

class SatelliteViews;

// The sky plot: elevation rings, the compass points and a symbol per satellite where the
// satellite views put it. It scales the model's 200 x 200 plot to its size and repaints only
// when the sky changed or the widget was resized.
class SkyPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit SkyPlotWidget(const SatelliteViews& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {260, 260}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Render();

    const SatelliteViews& model_;
    QPixmap cache_;
    quint64 cachedGeneration_ = ~quint64(0);
};
