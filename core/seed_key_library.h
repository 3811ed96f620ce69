#pragma once
// A security-access library chosen by the user: a shared object whose entry
// "ASAP1A_CCP_ComputeKeyFromSeed" computes the key that an ECU expects for its
// seed. An interface owns the library its script loaded and deletes it in
// stop(); the diagnostics masters use one the same way.
#include "core/seed_key_handler.h"

#include <QLibrary>
#include <QString>

#include <cstdint>

class VyrSignalIf;

class SeedKeyLibrary : public SeedKeyHandler
{
public:
    // The entry's contract: seed, seed length, key buffer, key buffer size,
    // key length out (set to 0 by the caller first); the result is the
    // library's own and passed on unchanged.
    using ComputeKey = int32_t (*)(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                                   uint16_t *key_length);

    // Loads the library; failures go to the owner's log (owner may be null).
    SeedKeyLibrary(VyrSignalIf *owner, const QString &path);
    ~SeedKeyLibrary() override;
    SeedKeyLibrary(const SeedKeyLibrary &) = delete;
    SeedKeyLibrary &operator=(const SeedKeyLibrary &) = delete;

    // Runs the key entry and answers its result; -1 without the entry (the key
    // length is then left alone). With an owner the seed, the key and the
    // result go to its log.
    int compute_key(const uint8_t *seed, uint32_t seed_length, uint8_t *key, uint32_t key_size,
                    uint16_t *key_length) override;
    // True when the library is loaded and has the key entry.
    virtual bool is_loaded() const { return m_compute != nullptr; }
    // The library's "seed2Key" entry, kept but never called; null when absent.
    QFunctionPointer alternative_entry() const { return m_alternative; }

    // The start-up check of a loaded library: "Test Seed&Key", then the key
    // of the seed 0x12345678 (low byte first) asked for with the seed
    // lengths 4, 1, 2, 3 and 4 into a 100-byte key buffer; only the log
    // lines remain.
    void start_up_test();

private:
    VyrSignalIf *m_owner;
    QLibrary m_library;
    ComputeKey m_compute = nullptr;
    QFunctionPointer m_alternative = nullptr;
};
