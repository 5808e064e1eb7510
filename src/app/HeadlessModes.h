#pragma once
#include <QString>
#include <QStringList>
#include <QTextStream>

// Command-line modes without windows, for users' scripts and production lines. Each prints
// one JSON object on stdout, or one error line on stderr with a non-zero result.
struct HeadlessOptions {
    QString port;
    int baud = 9600;
    enum class Start { Plain, Scan, Detect } start = Start::Plain;
    double seconds = 10;
    bool answerYes = false;  // answer to the SiRF-to-NMEA question
    // Console commands sent once the receiver is identified (or after kSendWaitSeconds).
    QStringList sends;
    // A restart (1 hot, 2 warm, 4 cold, 8 factory; 0 none) repeated `repeat` times, each
    // waiting for the fix and then `settleSeconds`; the session ends when they are done.
    int restartKind = 0;
    int repeat = 1;
    int settleSeconds = 10;
    // A text log of the session (and a raw capture beside it), named when the session ends.
    QString logPath;
    bool raw = false;
    // Assistance data (a file path or an http:// address) loaded once the receiver is
    // identified, before any restart.
    QString assistSource;
    // ST receivers are dead-reckoning receivers; the calibration runs once one is identified.
    bool stDrMode = false;
    bool drCalibrate = false;
    // Corrections from an NTRIP caster streamed into the receiver for the session.
    QString ntripUrl;  // ntrip://USER:PASS@HOST:PORT/MOUNT; empty: none
    int ntripVersion = 1;
};

// After a dead-reckoning calibration ended, the session runs on this long (the hot start that
// follows "DR Ready !" goes out two seconds later).
inline constexpr int kDrRunOnSeconds = 3;

// Console commands wait this long for the receiver to be identified, then go anyway.
inline constexpr int kSendWaitSeconds = 10;

// Longest headless run: a week, far inside what the millisecond timers can count.
inline constexpr double kMaxHeadlessSeconds = 7 * 24 * 3600;

// Reads a text log or raw capture through the live pipeline, fed in drain-sized chunks. The
// report's "bytes" is the size of the file as read.
int RunDecode(const QString& path, QTextStream& out, QTextStream& err);
int RunHeadless(const HeadlessOptions& options, QTextStream& out, QTextStream& err);
// Fetches a caster's source table ("HOST:PORT") and prints its mount points.
int RunNtripSources(const QString& caster, int version, QTextStream& out, QTextStream& err);

// Bytes fed per simulated drain step, and the simulated drain interval.
inline constexpr int kDecodeChunkBytes = 4096;
inline constexpr int kDecodeDrainMs = 35;
