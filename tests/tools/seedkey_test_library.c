/* A security-access library for the tests: the key is the seed with every
 * byte XORed with 0x5A; a key buffer smaller than the seed answers 2. It
 * records the seed length and key buffer size of its latest calls, which the
 * tests read back through seedkey_test_calls. */
#include <stdint.h>

#define RECORDED_CALLS 16

static uint32_t recorded[RECORDED_CALLS][2];
static uint32_t call_count;

int32_t ASAP1A_CCP_ComputeKeyFromSeed(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                                      uint16_t *key_length)
{
    recorded[call_count % RECORDED_CALLS][0] = seed_length;
    recorded[call_count % RECORDED_CALLS][1] = key_size;
    ++call_count;
    if (key_size < seed_length)
        return 2;
    for (uint32_t i = 0; i < seed_length; ++i)
        key[i] = seed[i] ^ 0x5A;
    *key_length = (uint16_t)seed_length;
    return 0;
}

/* The calls so far; call `index` (from 0, the latest RECORDED_CALLS kept) as
 * seed length and key buffer size. */
uint32_t seedkey_test_calls(uint32_t index, uint32_t *seed_length, uint32_t *key_size)
{
    if (index < call_count && index + RECORDED_CALLS >= call_count) {
        *seed_length = recorded[index % RECORDED_CALLS][0];
        *key_size = recorded[index % RECORDED_CALLS][1];
    }
    return call_count;
}
