/*
 * Draws a strip of clickable constellation labels across the top and, beneath it, a row of filter
 * check boxes that appears only when the views offer them. A click on a label goes to ClickSwitch,
 * and a box toggle goes to SetFilterBox. The model answers with SwitchesChanged or TableChanged,
 * and SyncBoxes then copies the model's state back into the boxes. Label rectangles are computed
 * on demand from the current width, so painting and hit-testing use the same geometry.
 */
#include "gui/ConstellationSwitchWidget.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include "gui/SatelliteSymbols.h"
#include "views/SatelliteViews.h"

ConstellationSwitchWidget::ConstellationSwitchWidget(SatelliteViews& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    boxRow_ = new QWidget(this);
    auto* layout = new QHBoxLayout(boxRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each lambda captures its own Box value, so a toggle reports which filter changed without
    // looking up the sender.
    for (int i = 0; i < ConstellationSwitches::BoxCount; ++i) {
        const auto box = ConstellationSwitches::Box(i);
        boxes_[i] = new QCheckBox(ConstellationSwitches::BoxText(box), boxRow_);
        boxes_[i]->setToolTip(ConstellationSwitches::BoxHint(box));
        layout->addWidget(boxes_[i]);
        connect(boxes_[i], &QCheckBox::toggled, this,
                [this, box](bool on) { model_.SetFilterBox(box, on); });
    }
    layout->addStretch();
    connect(&model_, &SatelliteViews::SwitchesChanged, this, [this] {
        SyncBoxes();
        update();
    });
    // The boxes are offered once the receiver is known to be one that filters.
    connect(&model_, &SatelliteViews::TableChanged, this, &ConstellationSwitchWidget::SyncBoxes);
    // The first sync sets the row's visibility and ticks before the first layout pass, so sizeHint
    // already knows whether the box row takes height.
    SyncBoxes();
}

int ConstellationSwitchWidget::LabelsHeight() const {
    // One text line plus 6 pixels of padding: with a 14-pixel font height the strip is 20 pixels
    // tall, and the box row starts at y = 20.
    return QFontMetrics(font()).height() + 6;
}

QSize ConstellationSwitchWidget::sizeHint() const {
    const QFontMetrics fm(font());
    // Each label gets room for "ALL" plus 14 pixels. With an advance of 22, each label needs 36
    // pixels, multiplied by LabelCount.
    const int labels =
        ConstellationSwitches::LabelCount * (fm.horizontalAdvance(QStringLiteral("ALL")) + 14);
    // A hidden box row adds no height, which is why SyncBoxes calls updateGeometry whenever the
    // row's visibility flips.
    const int boxesHeight = boxRow_->isVisible() ? boxRow_->sizeHint().height() : 0;
    return {std::max(labels, boxRow_->sizeHint().width()), LabelsHeight() + boxesHeight};
}

QRectF ConstellationSwitchWidget::LabelRect(int index) const {
    // Labels share the width equally and are inset by 1 pixel on every side. Example: width 300
    // and LabelCount 5 give w = 60, so label 2 spans x 121 to 179.
    const double w = width() / double(ConstellationSwitches::LabelCount);
    return QRectF(index * w + 1, 1, w - 2, LabelsHeight() - 2);
}

int ConstellationSwitchWidget::LabelAt(QPoint at) const {
    // Points in the 2-pixel gaps between labels, or in the box row below, match no rectangle and
    // give -1.
    for (int i = 0; i < ConstellationSwitches::LabelCount; ++i)
        if (LabelRect(i).contains(at)) return i;
    return -1;
}

void ConstellationSwitchWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(0, 0, width(), LabelsHeight()), QColor(32, 32, 40));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    const auto& labels = model_.Switches().Labels();
    for (int i = 0; i < ConstellationSwitches::LabelCount; ++i) {
        const auto& l = labels[size_t(i)];
        const QRectF r = LabelRect(i);
        // A colour value of zero means the label has no background, and only its text is drawn
        // over the dark strip.
        if (l.backgroundColour != 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(ToQColor(l.backgroundColour));
            p.drawRoundedRect(r, 3, 3);
        }
        p.setPen(ToQColor(l.textColour));
        p.drawText(r, Qt::AlignCenter, l.text);
    }
}

void ConstellationSwitchWidget::mousePressEvent(QMouseEvent* event) {
    // Only left clicks on a label change the selection; the event is passed on to QWidget in every
    // case.
    const int index = LabelAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        model_.ClickSwitch(ConstellationSwitches::Label(index));
    QWidget::mousePressEvent(event);
}

void ConstellationSwitchWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The box row is positioned by hand under the label strip, not by a layout, so it must be
    // moved and resized on every resize.
    boxRow_->setGeometry(0, LabelsHeight(), width(), height() - LabelsHeight());
}

void ConstellationSwitchWidget::SyncBoxes() {
    const bool offered = model_.FilterBoxesOffered();
    // isVisibleTo(this) reads the row's own visibility relative to this widget, so the comparison
    // works even before the widget is on screen.
    if (boxRow_->isVisibleTo(this) != offered) {
        boxRow_->setVisible(offered);
        updateGeometry();
    }
    for (int i = 0; i < ConstellationSwitches::BoxCount; ++i) {
        // Blocking keeps setChecked from emitting toggled, which would call SetFilterBox with the
        // value just read from the model.
        const QSignalBlocker block(boxes_[i]);
        boxes_[i]->setChecked(model_.Switches().BoxTicked(ConstellationSwitches::Box(i)));
    }
}
