#pragma once
// How a receive-path fuzz input is read: its first byte says how the stream is delivered (the
// chunk each drain step takes and into how many blocks the stream is fed), the rest is the byte
// stream a receiver sent. The fuzz target and tests/test_fuzz_replay.cpp replay inputs the same
// way.
#include <QByteArrayView>
#include <cstdint>

#include "app/OfflineDecoder.h"
#include "model/BinaryFrames.h"
#include "model/ReceiverFamily.h"
#include "model/Recognisers.h"
#include "model/RestartAck.h"
#include "nmea/BinaryFrameChecks.h"

struct FuzzFeedPlan {
    int chunkBytes = 1;
    int blocks = 1;
};

// Bits 0-5: chunks of 1 to 48 bytes (lines split at every position), or one of 16 larger
// sizes around the drain buffers and the receive ring (10240 bytes); bits 6-7: 1 to 4 blocks.
inline FuzzFeedPlan FuzzFeedPlanOf(uint8_t control) {
    static constexpr int kLargeChunks[16] = {64,   100,  255,  256,   512,   1000,  1024,  2048,
                                             4095, 4096, 8192, 10238, 10239, 10240, 10241, 16384};
    const int k = control & 0x3F;
    return {k < 48 ? k + 1 : kLargeChunks[k - 48], 1 + (control >> 6)};
}

// The decoders an offline session never reaches: their reply windows open only when a live link
// sends a poll (UBX, F1 D9), or they run in a binary exchange on the port (the SiRF version).
// The restart acknowledgements are looked for only after a restart command. They get the whole
// stream, with every window open; the last byte picks the ST dead-reckoning options and what the
// acknowledgement check knows about the receiver.
inline void DecodeAsIfPolled(QByteArrayView stream) {
    const uint8_t last = stream.isEmpty() ? 0 : uint8_t(stream.back());
    RecogniserInput in;
    in.buffer = stream.toByteArray();
    in.ubxWindowOpen = true;
    in.bdsGsvSeen = true;
    in.stDrMode = last & 1;
    in.stDrOdometerOption = last & 2;
    in.antennaDistance = 1205;
    in.portBaud = 9600;
    in.sirfVersionPoll = [&in] {
        QByteArray answer = in.buffer;
        return FindSirfVersionString(answer);
    };
    RecogniserResult result;
    const bool identified = RunRecognisers(in, result) >= 0;
    if (identified) AxnVersionOf(result.identity.versionText);

    AckContext context;
    context.fixValid = last & 4;
    context.rtk4671 = last & 8;
    context.engineFamily = last & 16 ? FamMTK : FamUnknown;
    const int family = identified ? result.identity.family : last % ReceiverFamilyCount;
    for (QByteArrayView rest = stream; !rest.isEmpty();) {
        const qsizetype lf = rest.indexOf('\n');
        MatchRestartAck(family, lf < 0 ? rest : rest.first(lf), context);
        rest = lf < 0 ? QByteArrayView() : rest.sliced(lf + 1);
    }

    for (const FrameSync kind : {FrameSync::Ubx, FrameSync::F1D9}) {
        for (const BinaryFrame& frame : FindFrames(stream, kind)) {
            UbxSubframeText(frame.Payload());
            UbxVersionLines(frame.Payload());
            UbxNmeaRateOf(frame.Payload());
            F1D9ReportLines(frame);
            F1D9ModelText(frame.Payload());
            if (frame.cls == 0x06 && frame.id == 0x00) F1D9WithBaudRate(frame, 115200);
        }
        QByteArray buffer = stream.toByteArray();
        CutFrames(buffer, kind);
    }
    QByteArray buffer = stream.toByteArray();
    CutAirohaPieces(buffer);
    ContainsValidUbxFrame(stream);
    for (qsizetype at = stream.indexOf("\xA0\xA2"); at >= 0;
         at = stream.indexOf("\xA0\xA2", at + 1)) {
        const QByteArrayView rest = stream.sliced(at);
        IsSirfFrame(rest.first(qMin<qsizetype>(rest.size(), SirfPayloadLength(rest) + 8)));
        SirfPayload(rest);
        SirfMessageId(rest);
    }
}

// Decodes one input through a fresh offline session, the way `gpswisp --decode` decodes a file,
// then runs the decoders behind the reply windows over the same stream.
inline void ReplayFuzzInput(QByteArrayView input) {
    if (input.isEmpty()) return;
    const FuzzFeedPlan plan = FuzzFeedPlanOf(uint8_t(input[0]));
    const QByteArrayView stream = input.sliced(1);
    OfflineDecoder decoder(plan.chunkBytes);
    for (int i = 0; i < plan.blocks; ++i) {
        const qsizetype from = stream.size() * i / plan.blocks;
        const qsizetype to = stream.size() * (i + 1) / plan.blocks;
        decoder.Feed(stream.sliced(from, to - from));
    }
    decoder.Finish();
    DecodeAsIfPolled(stream);
}
