#pragma once
// The SLAS page of the Airoha window: the receiver's SLAS correction service switched on and
// off, and the last SLAS report from its binary messages 2012 (position) and 2017 (message
// type) shown in a two-column grid.
#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

// Message 2012 as the receiver sends it.
struct SlasPosition {
    int qzssPrn = 0;
    int gmsCode = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int32_t gmsLatitude = 0;  // thousandths of a degree
    int32_t gmsLongitude = 0;
};

// An Airoha binary packet cut by the dispatcher (04 24 .. AA 44): its message id and payload
// when the length and the XOR checksum agree.
struct AirohaPacket {
    int messageId = 0;
    QByteArray payload;
};
std::optional<AirohaPacket> ParseAirohaPacket(QByteArrayView piece);
// The decoded message 2012, or nothing when the payload is shorter than 16 bytes.
std::optional<SlasPosition> DecodeSlasPosition(QByteArrayView payload);
// The six value lines for a 2017 message of `messageType` after `position`.
QStringList SlasValueLines(const SlasPosition& position, int messageType);

class SlasPage : public QObject {
    Q_OBJECT
public:
    static constexpr int MsgPosition = 2012;
    static constexpr int MsgMessage = 2017;

    // The labels of the grid's first column.
    static const QStringList& Labels();

    // `send` is the port's one writer; `sessionSecond` reads the tick's counter.
    SlasPage(std::function<bool(const QByteArray&)> send, std::function<uint32_t()> sessionSecond,
             QObject* parent = nullptr);

    void SetShowing(bool showing) { showing_ = showing; }
    bool Showing() const { return showing_; }

    void SlasOn();   // btn_SLAS_ONClick
    void SlasOff();  // btn_SLAS_OFFClick: grey one second later
    // A checked Airoha packet from the receiver (ShowSlasFrame).
    void ShowSlasFrame(const QByteArray& piece);
    // The one-second tick: the grey-out when its second has come.
    void OnSecondTick();

    const QStringList& Values() const { return values_; }
    bool Grey() const { return grey_; }

signals:
    void Changed();

private:
    std::function<bool(const QByteArray&)> send_;
    std::function<uint32_t()> sessionSecond_;
    bool showing_ = false;
    SlasPosition position_;
    QStringList values_;
    bool grey_ = false;
    uint32_t greyAt_ = 0;
};
