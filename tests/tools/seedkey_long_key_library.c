/* A library whose key function fills the whole key buffer (byte i is i) and
 * claims ten bytes more than the buffer holds. */
#include <stdint.h>

int32_t ASAP1A_CCP_ComputeKeyFromSeed(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                                      uint16_t *key_length)
{
    (void)seed;
    (void)seed_length;
    for (uint32_t i = 0; i < key_size; ++i)
        key[i] = (uint8_t)i;
    *key_length = (uint16_t)(key_size + 10);
    return 0;
}
