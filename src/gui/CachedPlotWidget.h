#pragma once
#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

// A plot drawn once into a pixmap and copied on every paint: it is drawn again only when its
// model's generation moved, the widget was resized or moved to a screen of another scale.
class CachedPlotWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual quint64 Generation() const = 0;
    virtual QColor Background() const = 0;
    // Draws the whole plot, in widget coordinates, onto the cleared pixmap.
    virtual void Draw(QPainter& p) = 0;

private:
    QPixmap cache_;
    quint64 cachedGeneration_ = ~quint64(0);
};
