#pragma once

namespace Zor
{

// Numbered on/off states over a byte array: bit n lives in byte n / 8 under the mask
// 1 << (n % 8). A bit number outside the data reads as clear and is not written.
class BitStatesBase
{
public:
    // Destroys the states.
    virtual ~BitStatesBase() = default;
    // Number of bits in use.
    virtual int GetUsedBitCount() const = 0;
    // Size of the data in bytes.
    virtual int GetDataSize() const = 0;
    // The data bytes.
    virtual const unsigned char* GetData() const = 0;
    // The data bytes, writable.
    virtual unsigned char* GetNonConstData() = 0;

    // Whether bit In_nBit is set.
    bool IsState(int In_nBit) const { return GetBit(In_nBit, GetData(), GetDataSize()); }
    // Sets or clears bit In_nBit.
    void SetState(int In_nBit, bool In_bOn) { SetBit(In_nBit, GetNonConstData(), GetDataSize(), In_bOn); }
    // Clears every data byte.
    void ClearStates();
    // Sets every used bit.
    void FillStates();
    // Clears the bits from In_nFirst up to but not including In_nEnd.
    void ClearStates(int In_nFirst, int In_nEnd);
    // Sets the bits from In_nFirst up to but not including In_nEnd.
    void FillStates(int In_nFirst, int In_nEnd);
    // Copies min(In_nLength, data size) bytes over the data.
    void SetStates(const unsigned char* In_pBytes, int In_nLength);
    // True when every data byte is 0 (also for empty data).
    bool IsClear() const;

    // Whether bit In_nBit of a caller's array of In_nLength bytes is set.
    static bool GetBit(int In_nBit, const unsigned char* In_pData, int In_nLength);
    // Sets or clears bit In_nBit of a caller's array of In_nLength bytes.
    static void SetBit(int In_nBit, unsigned char* In_pData, int In_nLength, bool In_bOn);

    // Equal when the data sizes and all data bytes are equal.
    bool operator==(const BitStatesBase& In_Other) const;
    // Not equal.
    bool operator!=(const BitStatesBase& In_Other) const { return !(*this == In_Other); }

protected:
    BitStatesBase() = default;
    BitStatesBase(const BitStatesBase&) = default;
    BitStatesBase& operator=(const BitStatesBase&) = default;
};

} // namespace Zor
