/*
 * Paints the satellite grid that SatelliteViews holds, as a CachedPlotWidget. The constructor
 * schedules a repaint on each GridChanged, and Generation hands the model's grid generation to the
 * base class. Draw lays a bold title column, two satellite columns wide, beside one cell per
 * column and row, then strokes the grid lines over the fills. One text scale, taken from the row
 * height and the column width, multiplies the model's point sizes for every title and cell.
 */
#include "gui/SatelliteGridWidget.h"

#include <algorithm>
#include <QFontMetricsF>
#include <QPainter>

#include "gui/SatelliteSymbols.h"
#include "views/SatelliteViews.h"

SatelliteGridWidget::SatelliteGridWidget(const SatelliteViews& model, QWidget* parent)
    : CachedPlotWidget(parent), model_(model) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&model_, &SatelliteViews::GridChanged, this, qOverload<>(&QWidget::update));
}

quint64 SatelliteGridWidget::Generation() const {
    return model_.GridGeneration();
}

void SatelliteGridWidget::Draw(QPainter& p) {
    const GridModel& grid = model_.Grid();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double rowHeight = height() / double(GridModel::RowCount);
    // The title column is as wide as two satellite columns.
    const double column = width() / (grid.columns + 2.0);
    const double titleWidth = 2 * column;
    QFont f = font();
    // Text follows the row height, but never grows wider than a column ("359" must fit).
    f.setPointSizeF(grid.pointSize);
    const double widest = QFontMetricsF(f).horizontalAdvance(QStringLiteral("359"));
    // The smaller factor wins. For example, rows 34 pixels high give 34 / 17 = 2.0, but if "359"
    // measures 40 pixels, (64.6 − 4) / 40 ≈ 1.5, so 1.5 is used. "359" is measured at the grid's
    // own point size, not at each cell's.
    const double textScale = std::min(rowHeight / NominalRowHeight, (column - 4) / widest);
    const QColor lines(170, 170, 170);

    for (int row = 0; row < GridModel::RowCount; ++row) {
        const QRectF title(0, row * rowHeight, titleWidth, rowHeight);
        p.fillRect(title, QColor(230, 230, 230));
        f.setBold(true);
        f.setPointSizeF(grid.pointSize * textScale);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(title.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   GridModel::RowTitle(row));
        f.setBold(false);
        // Both bounds are checked, so when there are fewer cell columns than grid.columns, the
        // remaining columns show only the grid lines.
        for (int c = 0; c < grid.columns && c < int(grid.cells.size()); ++c) {
            const GridCell& cell = grid.cells[size_t(c)][size_t(row)];
            const QRectF r(titleWidth + c * column, row * rowHeight, column, rowHeight);
            p.fillRect(r, ToQColor(cell.background));
            // An empty cell keeps its background fill and gets no text.
            if (cell.text.isEmpty()) continue;
            f.setPointSizeF(cell.pointSize * textScale);
            p.setFont(f);
            p.setPen(ToQColor(cell.foreground));
            p.drawText(r.adjusted(1, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, cell.text);
        }
    }
    // Lines are drawn after all the fills so no fill covers them. Row lines start at row 1, so
    // there is no top border. Column lines run from the title edge (c = 0) to the right edge of
    // the last column.
    p.setPen(QPen(lines, 1));
    for (int row = 1; row < GridModel::RowCount; ++row)
        p.drawLine(QPointF(0, row * rowHeight), QPointF(width(), row * rowHeight));
    for (int c = 0; c <= grid.columns; ++c) {
        const double x = titleWidth + c * column;
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
}
