/*
 * Binds a key computation from a library loaded at run time and logs each exchange to the owner,
 * if there is one. The constructor resolves the entry once, and m_compute staying null is the
 * single sign of failure that compute_key and is_loaded test.
 */
#include "core/seed_key_library.h"

#include "core/vyr_signal_if.h"
#include "settings/text_util.h"

#include <string>

SeedKeyLibrary::SeedKeyLibrary(VyrSignalIf *owner, const QString &path) : m_owner(owner), m_library(path)
{
    if (!m_library.load()) {
        if (m_owner)
            m_owner->error_printf("Diag: Unable to load DLL '%s'\n", path.toLocal8Bit().constData());
        // Both entry pointers stay null, so later compute_key calls answer -1.
        return;
    }
    m_compute = reinterpret_cast<ComputeKey>(m_library.resolve("ASAP1A_CCP_ComputeKeyFromSeed"));
    m_alternative = m_library.resolve("seed2Key");
    if (!m_compute && m_owner)
        m_owner->error_printf("Diag: Unable to resolve function 'ASAP1A_CCP_ComputeKeyFromSeed'\n");
}

SeedKeyLibrary::~SeedKeyLibrary()
{
    // QLibrary's destructor does not unload the library, so it is done here; the resolved entries
    // are invalid afterwards.
    if (m_library.isLoaded())
        m_library.unload();
}

static std::string hex_bytes(const uint8_t *bytes, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += hex_string(bytes[i], 2);
    }
    return text;
}

int SeedKeyLibrary::compute_key(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                                uint16_t *key_length)
{
    if (!m_compute)
        return -1;
    // Starts at 0 so that a library that never sets the length reports an empty key.
    uint16_t length = 0;
    const int32_t result = m_compute(seed, seed_length, key, key_size, &length);
    if (m_owner) {
        // A library that claims more than the buffer holds is shown up to the buffer's end.
        m_owner->message("Seed: " + hex_bytes(seed, seed_length));
        m_owner->message("Key:  " + hex_bytes(key, length < key_size ? length : key_size));
        m_owner->message("Result: " + std::to_string(result));
    }
    if (key_length)
        *key_length = length;
    return result;
}

void SeedKeyLibrary::start_up_test()
{
    if (m_owner)
        m_owner->message("Test Seed&Key");
    const uint32_t number = 0x12345678;
    // Shifting gives the bytes 78 56 34 12 whatever the host's byte order.
    const uint8_t seed[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
    uint8_t key[100];
    // Shorter lengths pass a prefix of the same bytes: length 2 sends 78 56.
    for (uint32_t seed_length : {4u, 1u, 2u, 3u, 4u}) {
        uint16_t key_length = 0;
        compute_key(seed, seed_length, key, sizeof key, &key_length);
    }
}
