#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

#include "model/BinaryFrames.h"

// Where the dispatcher hands a line or a frame to the part that owns what happens next. An empty
// hook means nobody listens (that part is not built or its window is closed); the dispatcher's
// own work on the line does not depend on it.
struct DispatcherHooks {
    // Recording: append a line to the NMEA log (called only while logging is on).
    std::function<void(QByteArrayView)> logLine;
    // Quality-control page: re-run the firmware version check (it knows whether it is ticked).
    std::function<void()> qcVersionCheck;
    // The sky plot background follows primarySet or the engine of a dead-reckoning module.
    std::function<void()> skyBackgroundChanged;

    // Satellite views: a GSV group ended; the grid and bars (at most every 800 ms); a reset.
    std::function<void()> postProcessGsvGroup;
    std::function<void()> satelliteGridRefresh;
    std::function<void()> clearSatelliteViews;
    // Navigation display: the date/time display after RMC (type 2), the time of day after GGA (3).
    std::function<void(int type)> timeDisplay;

    // TTFF measurement: every typed sentence; the per-line re-arm of a dead-reckoning RTK
    // module without fix; the restart acknowledge (its tick counter and fix-lost flag clear).
    std::function<void(int type)> ttffSentence;
    std::function<void()> ttffRearm;
    std::function<void()> restartAcknowledged;

    // RTCM corrections: every GGA line (the upload decides which go out).
    std::function<void(QByteArrayView)> ggaUpload;

    // Dead reckoning: "$PINVM..." lines, the attitude window, the ST sensor lines.
    std::function<void(QByteArrayView)> drSentence;
    std::function<void()> openAttitudeWindow;
    std::function<void(QByteArrayView)> stDrSentence;

    // Assistance data. The MediaTek EPO handler answers whether it consumed the line and, if so,
    // what the special stage returns.
    std::function<std::optional<bool>(QByteArrayView)> mtkEpoReply;
    std::function<void(bool on)> easyStatus;
    std::function<void(QByteArrayView)> airohaEpoReply;
    std::function<void(QByteArrayView)> airohaEasyReply;
    std::function<void(QByteArrayView)> sgeeReply;
    std::function<void(const BinaryFrame&)> hdAgpsReply;  // F1 D9 class 05 frames
    std::function<void()> hdAgpsAfterRestart;             // a pending upload after the restart ack

    // Airoha binary pieces (04 24 .. AA 44) of an identified AG / RTK receiver.
    std::function<void(const QByteArray&)> airohaFrame;

    // The 3D globe view ("$PKVR,24x" lines) and the FM/TMC monitor.
    std::function<void(QByteArrayView)> globeSentence;
    std::function<void(QByteArrayView)> fmTmcLine;
};
