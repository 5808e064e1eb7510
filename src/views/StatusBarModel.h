#pragma once
#include <QObject>
#include <QString>
#include <QVector>

// The main status bar as plain data: numbered panel texts (0..19) with a raised/lowered look.
// Panel roles: 1 link or baud text, 2 port state, 3 ProtocolState, 4 bytes per second, 5 TTFF,
// 6 session time, 7 time-pulse report, 9 no-data mark, 10 family label, 11 engine text,
// 12 correction link, 17 TTFF trace mode.
class StatusBarModel : public QObject {
    Q_OBJECT
public:
    static constexpr int PanelCount = 20;
    explicit StatusBarModel(QObject* parent = nullptr);

    QString Panel(int index) const;
    void SetPanel(int index, const QString& text);
    void AppendPanel(int index, const QString& text);
    bool IsRaised(int index) const;
    void SetRaised(int index, bool raised);
    void Clear();

    // The information status bar below it ("DTR:On", "RTS:Off", ...).
    QString Info(int index) const;
    void SetInfo(int index, const QString& text);

    // The separate status label beside the bar (Panel21): the escape from forward mode shows
    // itself there; a restart clears it.
    QString Panel21() const { return panel21_; }
    void SetPanel21(const QString& text);

signals:
    void Changed();

private:
    QVector<QString> panels_;
    QVector<bool> raised_;
    QVector<QString> info_;
    QString panel21_;
};
