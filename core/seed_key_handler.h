#pragma once
// Computes the key that an ECU expects for the seed it sent: what the
// calibration masters ask during their connect sequence. The user's
// security-access library (SeedKeyLibrary) is one.
#include <cstdint>

class SeedKeyHandler
{
public:
    virtual ~SeedKeyHandler() = default;
    // Writes the key for `seed` into `key` (room for `key_size` bytes) and its
    // length into *key_length; the result is the computation's own (0 success).
    virtual int compute_key(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                            uint16_t *key_length) = 0;
};
