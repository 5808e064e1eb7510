#pragma once
#include "gui/CachedPlotWidget.h"

class SatelliteViews;

// The signal bars: one slot per grid column, each bar cut from a colour-gradient strip up to
// its C/No, the second C/No in yellow above it, the folded numbers under the slots and the
// C/No reference line. The model's plot (34 + 735 pixels wide, a 135-pixel strip) is
// stretched to the widget; it repaints only when the bars changed or the widget was resized.
class SignalBarsWidget : public CachedPlotWidget {
    Q_OBJECT
public:
    explicit SignalBarsWidget(const SatelliteViews& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {LogicalWidth, LogicalHeight}; }
    QSize minimumSizeHint() const override { return {LogicalWidth / 3, LogicalHeight / 2}; }

    static constexpr int TopMargin = 20;     // room for the second C/No over the tallest bar
    static constexpr int BottomMargin = 16;  // the numbers under the slots
    static constexpr int LogicalWidth = 775;
    static constexpr int LogicalHeight = TopMargin + 135 + BottomMargin;

signals:
    // Ctrl-click: the window asks for the C/No of the reference line.
    void ReferenceLineRequested();
    // Double-click: the window shows or hides the test-cycle status panel.
    void TestCyclePanelToggled();

protected:
    quint64 Generation() const override;
    QColor Background() const override { return QColor(16, 16, 24); }
    void Draw(QPainter& p) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const SatelliteViews& model_;
};
