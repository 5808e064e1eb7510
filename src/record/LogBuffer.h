#pragma once
#include <QByteArray>
#include <QByteArrayView>

// A block of log text as it goes to the file: each line followed by CR LF (or, for the raw
// capture, the received chunks as they came). Producers append to one; the writer thread gets it
// whole and writes it in one go.
struct LogBuffer {
    QByteArray bytes;
    qsizetype lines = 0;

    void AppendLine(QByteArrayView line) {
        bytes.append(line);
        bytes.append("\r\n", 2);
        ++lines;
    }
    void AppendRaw(QByteArrayView chunk) { bytes.append(chunk); }
    bool IsEmpty() const { return bytes.isEmpty(); }
};
