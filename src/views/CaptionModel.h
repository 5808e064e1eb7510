#pragma once
#include <QObject>
#include <QString>

// The main window's caption: the product title with the version text, and what identification
// adds after it (the receiver's firmware version, " (??)" when it could not be found).
class CaptionModel : public QObject {
    Q_OBJECT
public:
    explicit CaptionModel(QObject* parent = nullptr);

    static QString Base();  // "KORVANE GPSWisp V:0.99d8"
    QString Text() const { return text_; }
    void ShowBase() { Set(Base()); }
    void ShowWithSuffix(const QString& suffix) { Set(Base() + suffix); }
    void Set(const QString& caption);

signals:
    void Changed(const QString& caption);

private:
    QString text_;
};
