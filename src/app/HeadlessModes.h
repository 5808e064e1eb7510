#pragma once
#include <QString>
#include <QTextStream>

// Command-line modes without windows, for users' scripts and production lines. Each prints
// one JSON object on stdout, or one error line on stderr with a non-zero result.
struct HeadlessOptions {
    QString port;
    int baud = 9600;
    enum class Start { Plain, Scan, Detect } start = Start::Plain;
    double seconds = 10;
    bool answerYes = false;  // answer to the SiRF-to-NMEA question
};

// Longest headless run: a week, far inside what the millisecond timers can count.
inline constexpr double kMaxHeadlessSeconds = 7 * 24 * 3600;

// Reads a text log or raw capture through the live pipeline, fed in drain-sized chunks. The
// report's "bytes" is the size of the file as read.
int RunDecode(const QString& path, QTextStream& out, QTextStream& err);
int RunHeadless(const HeadlessOptions& options, QTextStream& out, QTextStream& err);

// Bytes fed per simulated drain step, and the simulated drain interval.
inline constexpr int kDecodeChunkBytes = 4096;
inline constexpr int kDecodeDrainMs = 35;
