#pragma once

#include <Zor/BitStatesBase.h>

namespace Zor
{

// On/off states in a resizable byte array of its own (never shared with another object).
class BitStates : public BitStatesBase
{
public:
    // No bits.
    BitStates();
    // In_nBits clear bits.
    explicit BitStates(int In_nBits);
    // A copy with an array of its own.
    BitStates(const BitStates& In_Other);
    // Copies the other's bits into an array of its own.
    BitStates& operator=(const BitStates& In_Other);
    // Frees the array.
    ~BitStates() override;

    // The used bit count.
    int GetUsedBitCount() const override { return m_nUsedBits; }
    // The array size in bytes.
    int GetDataSize() const override { return m_nDataSize; }
    // The array, null when empty.
    const unsigned char* GetData() const override { return m_pData; }
    // The array, null when empty.
    unsigned char* GetNonConstData() override { return m_pData; }

    // Uses In_nBits bits: (In_nBits - 1) / 8 + 1 zeroed bytes (none below 1) keeping the old content.
    void SetSize(int In_nBits);

private:
    unsigned char* m_pData;
    int m_nDataSize;
    int m_nUsedBits;
};

} // namespace Zor
