#pragma once
#include <QByteArray>
#include <QByteArrayView>

// What a UART listening at `receiverBaud` makes of one burst sent at `senderBaud` (8N1, start bit
// 0, data LSB first, stop bit 1, the line idle high for `leadBits` sender bits before the burst
// and for a while after it). The listener waits for a falling edge, samples the data bits at
// their middles by its own clock and then looks for the next edge from the middle of its stop
// bit, so a low line there (a framing error) starts the next byte at once.
// Equal rates give the bytes back unchanged; a rate that is not positive gives nothing.
// Time is kept in whole units of 1/(64 * senderBaud * receiverBaud) s, so long bursts do not
// drift and every result is exactly repeatable.
QByteArray ResampleUart(QByteArrayView burst, int senderBaud, int receiverBaud, int leadBits = 20);
