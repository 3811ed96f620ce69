#pragma once
// The FlexRay frame record that the card binding fills, that frame listeners
// receive and that the send path hands to the card.
#include <cstdint>

struct FrFrame
{
    enum Flag : uint32_t {
        Filter = 0x0001,
        TxAck = 0x0002,
        Startup = 0x0010,
        Sync = 0x0020,
        NullFrame = 0x0040,
        PayloadPreamble = 0x0080,
        ValidFrame = 0x0100,
        SyntaxError = 0x0200,
        ContentError = 0x0400,
        SlotBoundaryViolation = 0x0800,
        TimeStamp = 0x1000,
    };
    static constexpr int max_data = 254;
    static constexpr uint32_t max_id = 2047;

    uint32_t id = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint8_t channel = 0; // 1 channel A, 2 channel B, 3 both
    uint8_t length = 0;
    uint8_t cycle = 0;
    uint8_t pad = 0;
    uint32_t flags = 0;
    uint32_t header_crc = 0;
    uint8_t data[max_data] = {};

    // Receive time in 32-bit milliseconds.
    uint32_t time_ms() const { return seconds * 1000 + microseconds / 1000; }
};

// What follows an interface's frames: told of every frame that no script handler filtered.
class FrFrameListener
{
public:
    virtual ~FrFrameListener() = default;
    // Runs on the interface's realtime thread; must not block.
    virtual void on_frame(const FrFrame &frame) = 0;
};
