#!/usr/bin/env python3
"""Writes the seed corpus of the receive-path fuzz target into fuzz/corpus/.

Each seed is one fuzz input: a control byte (chunk size and number of blocks, see FuzzInput.h)
followed by the byte stream. The seeds are short pieces of the real captures in
tests/data/captures (their '#' header lines taken off) and small hand-made streams with the
replies and binary frames receivers interleave with their NMEA text.

Run it again after changing it; the output is the same every time.
"""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CAPTURES = ROOT / "tests" / "data" / "captures"
OUT = ROOT / "fuzz" / "corpus"

LARGE_CHUNKS = [64, 100, 255, 256, 512, 1000, 1024, 2048,
                4095, 4096, 8192, 10238, 10239, 10240, 10241, 16384]


def control(chunk, blocks=1):
    """The control byte for a chunk size and a number of blocks (1 to 4)."""
    k = chunk - 1 if 1 <= chunk <= 48 else 48 + LARGE_CHUNKS.index(chunk)
    return bytes([k | ((blocks - 1) << 6)])


def nmea(body, crlf=b"\r\n"):
    body = body.encode() if isinstance(body, str) else body
    x = 0
    for c in body:
        x ^= c
    return b"$" + body + b"*%02X" % x + crlf


def fletcher_frame(sync, cls, ident, payload):
    frame = bytes(sync) + bytes([cls, ident]) + struct.pack("<H", len(payload)) + payload
    a = b = 0
    for c in frame[2:]:
        a = (a + c) & 0xFF
        b = (b + a) & 0xFF
    return frame + bytes([a, b])


def ubx(cls, ident, payload):
    return fletcher_frame((0xB5, 0x62), cls, ident, payload)


def f1d9(cls, ident, payload):
    return fletcher_frame((0xF1, 0xD9), cls, ident, payload)


def sirf(payload):
    ck = sum(payload) & 0x7FFF
    return b"\xA0\xA2" + struct.pack(">H", len(payload)) + payload + struct.pack(">H", ck) + b"\xB0\xB3"


def padded(text, size):
    return text.encode().ljust(size, b"\0")


def capture_piece(name, limit):
    """The capture without its header lines, cut after the last whole line within limit bytes."""
    data = (CAPTURES / name).read_bytes()
    lines = data.splitlines(keepends=True)
    body = b"".join(line for line in lines if not line.startswith(b"#"))
    piece = body[:limit]
    return piece[: piece.rfind(b"\n") + 1]


# A short fix, the text around the replies of the hand-made seeds.
FIX = (nmea("GPGGA,120000.00,4807.0381,N,01131.0002,E,1,08,0.9,545.4,M,46.9,M,,")
       + nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")
       + nmea("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45")
       + nmea("GPGSV,2,2,08,15,30,050,44,17,58,123,47,22,14,200,38,24,45,270,43")
       + nmea("GPRMC,120000.00,A,4807.0381,N,01131.0002,E,0.02,31.66,121226,,,A"))


def seeds():
    out = {}
    # Real captures, a few KB each, delivered in different ways.
    out["capture-ublox-zed-f9p"] = control(4096) + capture_piece("ublox-zed-f9p-nmea.log", 3000)
    out["capture-mt3339"] = control(7) + capture_piece("mt3339.log", 2500)
    out["capture-sirfstarv-lf"] = control(13, 2) + capture_piece("sirfstarv-nmea.log", 2500)
    out["capture-beidou-gb"] = control(1) + capture_piece("beidou-gb.log", 1500)
    out["capture-st-teseo"] = control(100, 3) + capture_piece("st-teseo-liv3f.log", 3000)
    out["capture-bu353-glonass"] = control(31) + capture_piece("bu353-glonass.log", 2500)

    # UBX frames between lines: a version reply (identifies only while the poll's window is
    # open), a rate reply, a subframe, one with a wrong checksum and one cut short.
    version = padded("ROM CORE 3.01 (107888)", 30) + padded("00080000", 10) + b"".join(
        padded(e, 30) for e in ("FWVER=SPG 3.01", "PROTVER=18.00", "GPS;GLO;GAL;BDS"))
    bad = bytearray(ubx(0x01, 0x07, bytes(range(20))))
    bad[-1] ^= 0xFF
    out["ubx-frames"] = control(6) + (
        FIX[:90] + ubx(0x0A, 0x04, version) + FIX[90:]
        + ubx(0x06, 0x01, bytes([0xF0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00]))
        + nmea("GPVTG,31.66,T,,M,0.02,N,0.04,K,A")
        + ubx(0x02, 0x11, bytes([3, 17]) + bytes(40)) + bytes(bad)
        + nmea("GPZDA,120001.00,12,12,2026,00,00") + ubx(0x0D, 0x01, bytes(16))[:12])

    # HED receiver: F1 D9 model and version replies, then reports and a baud-rate frame.
    out["f1d9-hed"] = control(17) + (
        FIX[:80] + f1d9(0x0A, 0x05, b"HD8120_N1GB") + FIX[80:]
        + f1d9(0x0A, 0x04, padded("FW3.0.2", 16) + padded("HW8120.A", 16))
        + f1d9(0x0B, 0x02, struct.pack("<iiiBBBBiH", 4811734, 1151667, 545, 12, 12, 12, 0, 0, 2026))
        + f1d9(0x0B, 0x10, b"\x01" + struct.pack("<iiii", 481173400, 115166700, 54540, 3))
        + f1d9(0x0B, 0x11, bytes(20)) + f1d9(0x0B, 0x32, bytes(range(12)))
        + f1d9(0x06, 0x00, bytes([1, 0, 0, 0, 0x80, 0x25, 0, 0]))
        + f1d9(0x05, 0x01, b"\x00\x01") + nmea("GNGGA,120001.00,,,,,0,00,99.9,,,,,,")
        + nmea("GPTXT,01,01,02,ANT_OK"))

    # SiRF binary (navigation, tracker, throughput, version) before the receiver turns to NMEA.
    nav = bytes([2]) + struct.pack(">iiihhhBBBHIB", 4190000, -670000, 4770000, 0, 0, 0, 4, 5, 0,
                                   2400, 36000000, 6) + bytes([1, 3, 6, 9, 12, 17, 0, 0, 0, 0, 0, 0])
    tracker = bytes([4]) + struct.pack(">HIB", 2400, 36000000, 2) + bytes(
        [3, 0x40, 0x80, 0x00, 0xBF] + [40] * 10 + [17, 0x20, 0x30, 0x00, 0xBF] + [38] * 10)
    out["sirf-binary"] = control(16) + (
        sirf(nav) + sirf(bytes([9]) + bytes(8)) + sirf(tracker)
        + sirf(bytes([6]) + b"\x00\x1e" + padded("GSD4e_4.1.2-P1_SDK_RPATCH.01", 30))
        + sirf(bytes([9]) + bytes(8)) + b"\xA0\xA2\x00\x09\x09" + FIX)

    # Airoha receiver: its version reply, then binary pieces and assistance replies.
    out["airoha"] = control(9, 2) + (
        FIX[:120] + nmea("PAIR10605,AG3335MN,V3.5.0,AG3335_20230601,SDK,GNSS") + FIX[120:]
        + b"\x04\x24\x0a\x00\x02\x00\x01\x02\x03\x04\x05\x06\x07\x08\xAA\x44"
        + nmea("PAIR001,062,0") + nmea("PAIR470,0,2400,36000") + nmea("PAIR491,1")
        + nmea("PAIR867,1") + b"\x04\x24\x05\x00" + nmea("GNRMC,,V,,,,,,,,,,N"))

    # One seed per family that identifies from a text reply.
    replies = {
        "reply-mtk": ["PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0",
                      "PMTK869,2,1,7", "PMTK707,0,2400,36000,2400,36000", "GPTXT,01,01,02,ANT_OPEN"],
        "reply-mtk-rvane": ["PMTK705,KORVANE FW 1.2,MC-21,ANT,1.0"],
        "reply-st": ["PSTMSETPAR,1500,STGG.B_T3_4.6.14", "PSTMVER,GNSSLIB_8.4.9.5_ARM",
                     "PSTMCPU,26.04,-1,49"],
        "reply-hed-text": ["PKVR,VER,HD8040,1.2,FW_3.4.5", "PKVR,200,1,1000,1000,1,2"],
        "reply-rtk": ["PKVR,VER,KVR100,RTK_2.1.0", "PKVR,INJ,1,ON", "PKVR,DIST,1,1205",
                      "GPHDT,123.4,T"],
        "reply-rtk-df": ["PKVR,RTK_DF,V2.0.1", "PKVR,DIST,1,1205", "GPHDT,271.5,T",
                         "PKVR,245,1,123.5,0,0,0,0,0,0,0,0,0"],
        "reply-furuno": ["PERDSYS,VERSION,ENP627,4.01.001,0001,GN-87,01"],
        "reply-mxt": ["PDTINFO,MXT906B,V1.2.0", "GPTXT,01,01,01,ANTSTATUS=OK"],
        "reply-unav": ["PUNV,CFG_R,09,UC-6226-AB-V1.2,1", "PUNV,ERR,1"],
        "reply-ah": ["PUNV,CFG_R,09,0,1,AH1,2.0,UBP3"],
        "reply-bcm": ["PGLOR,0,SAT,008,00,000"],
        "reply-dr": ["PINVMVER,R20200315,GL-2.1,V3", "PINVMIMU,1,2,3,4,5,6",
                     "PINVMVGS,1,2,3", "PMTK705,AXN_3.8_3333_1,0001,MC-GLA,1.0"],
        "reply-cm2": ["PKVR,201,1,CM2.CMS_V1.0.5", "PKVR,251,1,183,0,0,0,0,0,0,0,0,0,0,0,0"],
        "reply-tmc": ['PKVTVER,"KVTMC_R1.2",0', "PUNV,START,1"],
        "reply-sirf5": ["PSRF195,5xp__5.5.2-R32+5xpt_5.5.2-R32", "PSRF195,KV_TAG,1"],
        "reply-sirf4": ["PSRF195,GSD4e_4.1.2-P1 R+ 11/15/2011", "PSRF156,1,0", "PSRF150,1"],
        "reply-rsc": ["PSRF195,VURUVO,GSW3.5.0_3.5.00.00-SDK003P1.00a"],
    }
    # A MediaTek reply identifies from the batch its "$PMTK705" arrives in: those two seeds
    # come in batches that hold the whole reply.
    whole = {"reply-mtk", "reply-mtk-rvane"}
    sizes = [1, 2, 3, 5, 8, 11, 19, 23, 29, 37, 41, 47, 48, 64, 255, 512, 1024]
    for n, (name, bodies) in enumerate(sorted(replies.items())):
        text = b"".join(nmea(b) for b in bodies)
        plan = control(1024) if name in whole else control(sizes[n % len(sizes)], 1 + n % 3)
        out[name] = plan + FIX[:150] + text + FIX[150:]

    # Text that is not quite NMEA: bare LF line ends, a lone LF inside a line, a line far too
    # long, a missing checksum, lower-case hex, the empty RMC that clears the fix.
    out["text-odd"] = control(3) + (
        nmea("GPGGA,120000.00,4807.0381,N,01131.0002,E,1,08,0.9,545.4,M,46.9,M,,", b"\n")
        + b"$GPRMC,120000.00,A,4807.0381,N\n,01131.0002,E,0.02,31.66,121226,,,A*4B\r\n"
        + b"$GPGSV,1,1,04,01,40,083,46" + b",01,40,083,46" * 90 + b"*00\r\n"
        + b"$GPGLL,4807.0381,N,01131.0002,E,120000.00,A,A\r\n"
        + nmea("GPGSV,1,1,00").lower() + b"\r\r\n" + b"$GPRMC,,*4B\r\n"
        + b"$GPGGA" * 200 + nmea("GPTXT,01,01,02,u-blox ag - www.u-blox.com"))
    out["text-lf-only"] = control(2, 4) + FIX.replace(b"\r\n", b"\n") + b"\n$\n\n\r"
    # What the line looks like at a wrong rate (the signature rows) before the NMEA starts.
    out["wrong-rate"] = control(48) + (
        bytes.fromhex("008080F800F8 60786000E6 00F88000F80078 60867E9800 00E0FC00FC1C")
        + bytes(range(256)) + FIX)
    # A stream longer than the receive ring, fed in one piece: the ring keeps the newest bytes.
    long = capture_piece("ublox-zed-f9p-nmea.log", 12000)
    out["ring-overrun"] = control(16384) + long
    return out


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.glob("*.bin"):
        old.unlink()
    for name, data in seeds().items():
        (OUT / (name + ".bin")).write_bytes(data)


if __name__ == "__main__":
    main()
