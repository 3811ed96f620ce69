/* A library whose key function succeeds with a key of no bytes. */
#include <stdint.h>

int32_t ASAP1A_CCP_ComputeKeyFromSeed(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                                      uint16_t *key_length)
{
    (void)seed;
    (void)seed_length;
    (void)key;
    (void)key_size;
    *key_length = 0;
    return 0;
}
