#pragma once
#include "gui/CachedPlotWidget.h"

class SatelliteViews;

// The satellite grid: a title column ("C/No", "SV", "Az", "El") and one right-aligned column
// per satellite, in the colours of the satellite views. The point sizes the views choose for
// the column count are scaled with the row height, so the grid stays readable at any size.
class SatelliteGridWidget : public CachedPlotWidget {
    Q_OBJECT
public:
    explicit SatelliteGridWidget(const SatelliteViews& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {775, 4 * NominalRowHeight}; }
    QSize minimumSizeHint() const override { return {300, 4 * 12}; }

    static constexpr int NominalRowHeight = 17;  // the row height the point sizes are meant for

protected:
    quint64 Generation() const override;
    QColor Background() const override { return QColor(Qt::white); }
    void Draw(QPainter& p) override;

private:
    const SatelliteViews& model_;
};
