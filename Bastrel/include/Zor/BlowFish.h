#pragma once

#include <Zor/BlowfishSchedule.h>
#include <Zor/Crypt.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

// The Blowfish block cipher (8-byte blocks, keys of 1 to 56 bytes) in ECB, CBC or CFB mode. The
// chaining block carries over from one call to the next. Failures raise a C-string exception.
class BlowFish : public Crypt
{
public:
    // Each block alone.
    static constexpr int ModeECB = 0;
    // Cipher-block chaining.
    static constexpr int ModeCBC = 1;
    // 64-bit cipher feedback.
    static constexpr int ModeCFB = 2;

    // Keys the cipher with the built-in default text (or the one the installation set), a zero
    // chaining block and ECB.
    BlowFish();
    // Keys the cipher with the String's bytes; In_nIV is the initial chaining block, left half in
    // the upper 32 bits (the eight block bytes read most significant first).
    BlowFish(const String& In_sKey, int In_nMode = ModeECB, uint64_t In_nIV = 0);
    // Keys the cipher with In_nKeyLength bytes of In_pKey.
    BlowFish(const char* In_pKey, unsigned int In_nKeyLength, int In_nMode = ModeECB, uint64_t In_nIV = 0);
    // The same for a length given as int (a negative one is refused like an empty key); picks
    // this form over the String key with a mode for calls such as BlowFish("key", 3).
    BlowFish(const char* In_pKey, int In_nKeyLength, int In_nMode = ModeECB, uint64_t In_nIV = 0)
        : BlowFish(In_pKey, In_nKeyLength < 0 ? 0u : static_cast<unsigned int>(In_nKeyLength), In_nMode,
                   In_nIV)
    {
    }
    // Copies the schedule, the chaining state, the mode and the key text.
    BlowFish(const BlowFish& In_Other) = default;
    // Copies the schedule, the chaining state, the mode and the key text.
    BlowFish& operator=(const BlowFish& In_Other) = default;
    // Wipes the schedule.
    ~BlowFish() override = default;

    // Replaces the schedule, the mode and the chaining block; false (nothing changed) for an empty
    // key or an unknown mode. A key longer than 56 bytes is cut.
    bool setKey(const char* In_pKey, unsigned int In_nKeyLength, int In_nMode = ModeECB, uint64_t In_nIV = 0);
    // Sets the mode; false (unchanged) for an unknown one.
    bool setMode(int In_nMode);
    // The mode (ModeECB, ModeCBC or ModeCFB).
    int getMode() const { return m_nMode; }

    // 8.
    unsigned int getBlockSize() override { return 8; }
    // Enciphers a positive multiple of 8 bytes; raises "Incorrect buffer length" otherwise.
    void encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override;
    // Deciphers a positive multiple of 8 bytes; raises "Incorrect buffer length" otherwise.
    void decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override;

private:
    void check(unsigned int In_nLength) const;

    uint32_t m_nInitialLeft = 0;
    uint32_t m_nInitialRight = 0;
    uint32_t m_nChainLeft = 0;
    uint32_t m_nChainRight = 0;
    BlowfishSchedule m_Schedule;
    int m_nMode = ModeECB;
    String m_sKey;
};

} // namespace Zor
