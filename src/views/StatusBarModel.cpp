/*
 * Holds the status bar's panel texts and raised look, the information bar's texts and the separate
 * Panel21 label, emitting Changed when any of them is written.
 */
#include "views/StatusBarModel.h"

StatusBarModel::StatusBarModel(QObject* parent)
    : QObject(parent), panels_(PanelCount), raised_(PanelCount, true), info_(PanelCount) {}

QString StatusBarModel::Panel(int index) const {
    return index >= 0 && index < PanelCount ? panels_[index] : QString();
}

void StatusBarModel::SetPanel(int index, const QString& text) {
    // An out-of-range index is ignored; Changed fires only when the text differs.
    if (index < 0 || index >= PanelCount || panels_[index] == text) return;
    panels_[index] = text;
    emit Changed();
}

void StatusBarModel::AppendPanel(int index, const QString& text) {
    // Unlike SetPanel, this emits Changed on every call, even when the appended text is empty.
    if (index < 0 || index >= PanelCount) return;
    panels_[index] += text;
    emit Changed();
}

bool StatusBarModel::IsRaised(int index) const {
    return index >= 0 && index < PanelCount && raised_[index];
}

void StatusBarModel::SetRaised(int index, bool raised) {
    if (index < 0 || index >= PanelCount || raised_[index] == raised) return;
    raised_[index] = raised;
    emit Changed();
}

// Empties every text but leaves the raised flags as they are; Changed fires even if nothing was
// set.
void StatusBarModel::Clear() {
    panels_.fill(QString());
    info_.fill(QString());
    panel21_.clear();
    emit Changed();
}

QString StatusBarModel::Info(int index) const {
    return index >= 0 && index < PanelCount ? info_[index] : QString();
}

void StatusBarModel::SetInfo(int index, const QString& text) {
    if (index < 0 || index >= PanelCount || info_[index] == text) return;
    info_[index] = text;
    emit Changed();
}

void StatusBarModel::SetPanel21(const QString& text) {
    if (panel21_ == text) return;
    panel21_ = text;
    emit Changed();
}
