// libFuzzer target for the whole receive path: receive ring, drain step, stream recognition,
// line cutting, the dispatcher with its binary frame scans (UBX, F1 D9, Airoha, SiRF), the
// firmware recognisers and the NMEA parser, all fed through an offline session.
// Input layout: see FuzzInput.h. Build and run: scripts/fuzz.sh.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // `gpswisp --decode` runs with an application object; so do the waits inside the core.
    static int argc = 1;
    static char name[] = "fuzz_receive_path";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReplayFuzzInput(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
