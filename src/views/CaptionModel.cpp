/*
 * Keeps the caption text, which starts as title plus version, and emits Changed only when Set
 * receives a different caption.
 */
#include "views/CaptionModel.h"

#include "views/ProgramTexts.h"

CaptionModel::CaptionModel(QObject* parent) : QObject(parent), text_(Base()) {}

QString CaptionModel::Base() {
    return QString::fromLatin1(kProductTitle) + QString::fromLatin1(kVersionText);
}

void CaptionModel::Set(const QString& caption) {
    if (caption == text_) return;
    text_ = caption;
    emit Changed(text_);
}
