#include "gui/CachedPlotWidget.h"

#include <QPainter>

void CachedPlotWidget::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const quint64 generation = Generation();
    if (cachedGeneration_ != generation || cache_.size() != size() * dpr ||
        cache_.devicePixelRatio() != dpr) {
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Background());
        QPainter p(&cache_);
        Draw(p);
        cachedGeneration_ = generation;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}
