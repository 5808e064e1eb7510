#pragma once
// Faults the simulated receiver can be told to make in an assistance-data transfer, so the
// program's failure paths run end to end. Packets are counted as the receiver numbers them
// (MediaTek: the sequence number, 65535 for the closing packet; Airoha: data packets from 0).
struct SimEpoFaults {
    int rejectPacket = -1;      // answer this packet with a rejection
    int dropAckPacket = -1;     // send no acknowledgement for this packet
    int corruptAckPacket = -1;  // acknowledge this packet with a broken checksum
};
