/*
 * Exercises the bit arrays, the integer-backed bit sets, the shared bit field and the byte buffer
 * through their raw bytes and sizes. The bit array tests go through bytesOf, which turns the
 * storage into a vector, so bit order and spare bits become visible. BitStates copies own separate
 * arrays, while BitField and ByteBuffer copies are changed after copying to show that the source
 * keeps its content. For the buffer, the used size and the reserved size are followed separately.
 */
#include <Zor/BitField.h>
#include <Zor/BitFieldData.h>
#include <Zor/BitState.h>
#include <Zor/BitStates.h>
#include <Zor/ByteBuffer.h>
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

std::vector<unsigned char> bytesOf(const BitStatesBase& In_States)
{
    const unsigned char* data = In_States.GetData();
    return std::vector<unsigned char>(data, data + In_States.GetDataSize());
}

TEST(BitStates, TenBitsTable)
{
    BitStates bits(10);
    EXPECT_EQ(bits.GetDataSize(), 2);
    EXPECT_TRUE(bits.IsClear());
    // Filling without a range sets the ten used bits and no more: bits 0 to 7 give 0xFF, and bits
    // 8 and 9 are the low bits of the second byte, 0x03.
    bits.FillStates();
    EXPECT_EQ(bytesOf(bits), (std::vector<unsigned char>{0xFF, 0x03}));

    // Bit numbers outside the data read as clear and are not written.
    const struct
    {
        int bit;
        bool set;
    } reads[] = {{0, true}, {9, true}, {10, false}, {15, false}, {16, false}, {-1, false}, {1 << 30, false}};
    for (const auto& r : reads)
        EXPECT_EQ(bits.IsState(r.bit), r.set) << r.bit;
    // Two bytes hold bits 0 to 15, so 16 is the first number past the end; writing it or a
    // negative number must change nothing.
    bits.SetState(16, true);
    bits.SetState(-3, true);
    EXPECT_EQ(bytesOf(bits), (std::vector<unsigned char>{0xFF, 0x03}));

    bits.ClearStates(3, 12);
    EXPECT_EQ(bytesOf(bits), (std::vector<unsigned char>{0x07, 0x00}));
    bits.FillStates(-5, 2);
    // A range is cut to the data bytes, not to the used bits: 14 to 100 sets bits 14 and 15, which
    // gives 0xC0 although only ten bits are in use.
    bits.FillStates(14, 100);
    EXPECT_EQ(bytesOf(bits), (std::vector<unsigned char>{0x07, 0xC0}));
    bits.ClearStates();
    EXPECT_TRUE(bits.IsClear());
}

TEST(BitStates, ResizeKeepsTheBitsThatFit)
{
    BitStates bits(10);
    bits.SetState(0, true);
    bits.SetState(9, true);
    // Twenty bits need three bytes. Bits 0 and 9 keep their places and the added byte starts
    // clear.
    bits.SetSize(20);
    EXPECT_EQ(bits.GetUsedBitCount(), 20);
    EXPECT_EQ(bytesOf(bits), (std::vector<unsigned char>{0x01, 0x02, 0x00}));
    bits.SetSize(0);
    EXPECT_EQ(bits.GetDataSize(), 0);
    EXPECT_EQ(bits.GetData(), nullptr);
    EXPECT_TRUE(bits.IsClear());
    bits.FillStates(); // nothing to fill
}

TEST(BitStates, CopiesOwnTheirArrays)
{
    BitStates a(12);
    a.SetState(11, true);
    BitStates b(3);
    // The target starts with 3 bits in one byte, so the assignment must take over the size as
    // well, or bit 11 would have no place.
    b = a;
    BitStates c(b);
    a.SetState(11, false);
    EXPECT_TRUE(b.IsState(11));
    EXPECT_TRUE(c.IsState(11));
    EXPECT_NE(b.GetData(), c.GetData());
    EXPECT_TRUE(b == c);
    EXPECT_TRUE(a != b);
    b = b; // self-assignment keeps the bits
    EXPECT_TRUE(b.IsState(11));
}

TEST(BitState, IntegerBitsAreTheDataBits)
{
    BitState<uint16_t> word;
    // Bit 9 is the value 0x200. The expected bytes put the low byte first, so this check holds on
    // a little-endian machine.
    word.SetState(9, true);
    EXPECT_EQ(word.GetValue(), 0x200);
    EXPECT_EQ(bytesOf(word), (std::vector<unsigned char>{0x00, 0x02}));
    EXPECT_EQ(word.GetUsedBitCount(), 16);

    BitState<uint64_t> wide;
    // The range runs past the last bit, 63, and is cut there, which leaves the four top bits set.
    wide.FillStates(60, 70);
    EXPECT_EQ(wide.GetValue(), 0xF000000000000000ull);
    BitState<uint8_t> byte;
    byte.FillStates();
    EXPECT_EQ(byte.GetValue(), 0xFF);
    EXPECT_FALSE(byte == wide);
}

class BitFields : public LeakCheckedTest
{
};

TEST_F(BitFields, CopyOnWriteAndOrder)
{
    BitField a;
    EXPECT_TRUE(a.isNull());
    a.setSize(16);
    a.setField(0, true);
    a.setField(3, true);
    BitField b(a);
    // Writing through b must give it data of its own first; otherwise field 3 would disappear from
    // a too.
    b.setState(3, false);
    EXPECT_TRUE(a.isField(3));
    EXPECT_FALSE(b.isField(3));
    // The two differ only in field 3, which a has in addition, so its first byte is the larger
    // one.
    EXPECT_GT(a, b); // equal lengths: byte by byte
    BitField longer;
    // All 17 fields are clear and it still ranks above a, because length is compared before
    // content.
    longer.setSize(17);
    EXPECT_GT(longer, a); // the longer data is greater
    EXPECT_STREQ(a.toDebugString().c_str(), "BitFieldBase:1001000000000000");
    EXPECT_EQ(a.getType(), BitFieldBase::s_TypeClass);
    EXPECT_EQ(TypeClass::getClassByStreamID(13), &BitFieldBase::s_TypeClass);
    a.fill();
    // The end is not included: fields 1 to 14 are cleared, and 15 stays set, as the last digit of
    // the text shows.
    a.clear(1, 15);
    EXPECT_STREQ(a.toDebugString().c_str(), "BitFieldBase:1000000000000001");
    a.clear();
    EXPECT_TRUE(a.isClear());
}

class ByteBuffers : public LeakCheckedTest
{
};

TEST_F(ByteBuffers, GrowthReadsAsZero)
{
    ByteBuffer buffer;
    buffer.fillBuffer(reinterpret_cast<const unsigned char*>("0123456789"), 10);
    // Clearing drops the used size but keeps the block of 10 bytes, so the old digits could show
    // up again when the size grows.
    buffer.clear();
    EXPECT_EQ(buffer.getReservedSize(), 10u);
    // Growing the used size again must not bring back the old bytes.
    buffer.setSize(10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getData()), 10), std::string(10, '\0'));

    buffer.fillBuffer(reinterpret_cast<const unsigned char*>("abc"), 3);
    // Asking for direct access with a size grows the buffer, keeps the three used bytes and
    // returns a writable pointer.
    unsigned char* direct = buffer.getDataDirect(4096);
    EXPECT_EQ(std::memcmp(direct, "abc", 3), 0);
    for (uint32_t i = 3; i < 4096; ++i)
        ASSERT_EQ(direct[i], 0) << i;

    // Growing the reserve first and the size afterwards takes another path than the steps above,
    // and the uncovered bytes must be zero here as well.
    buffer.setReservedSize(8192);
    buffer.setSize(8192);
    for (uint32_t i = 3; i < 8192; ++i)
        ASSERT_EQ(buffer.getData()[i], 0) << i;
}

TEST_F(ByteBuffers, ReservationTable)
{
    ByteBuffer buffer;
    buffer.fillBuffer(reinterpret_cast<const unsigned char*>("0123456789"), 10);
    // A reserve below the used size cuts the content: of ten bytes the first four remain.
    buffer.setReservedSize(4);
    EXPECT_EQ(buffer.getSize(), 4u);
    EXPECT_EQ(buffer.getReservedSize(), 4u);
    EXPECT_EQ(std::memcmp(buffer.getData(), "0123", 4), 0);
    buffer.assertSize(2); // never shrinks
    EXPECT_EQ(buffer.getReservedSize(), 4u);
    // This raises the reserve only; the used size stays at 4.
    buffer.assertSize(100);
    EXPECT_EQ(buffer.getReservedSize(), 100u);
    EXPECT_EQ(buffer.getSize(), 4u);
    buffer.setReservedSize(0);
    EXPECT_EQ(buffer.getSize(), 0u);
    EXPECT_EQ(buffer.getData(), nullptr);
    EXPECT_EQ(buffer.getState(), ByteBuffer::STATE_NONE);
    EXPECT_EQ(ByteBuffer().getDataDirect(), nullptr);
}

TEST_F(ByteBuffers, CopyHoldsTheUsedBytesOnly)
{
    ByteBuffer a;
    // The reserve is set before filling, and the fill of 10 bytes must not shrink it from 100.
    a.setReservedSize(100);
    a.fillBuffer(reinterpret_cast<const unsigned char*>("0123456789"), 10);
    ByteBuffer b(a);
    // The private block is made for the 10 used bytes, not for the reserve of 100, and a keeps
    // both its reserve and its first byte.
    b.getDataDirect()[0] = 'X'; // the change makes b private
    EXPECT_EQ(b.getReservedSize(), 10u);
    EXPECT_EQ(b.getSize(), 10u);
    EXPECT_EQ(a.getReservedSize(), 100u);
    EXPECT_EQ(a.getData()[0], '0');
    EXPECT_LT(a, b);
    ByteBuffer shorter;
    // 'z' is greater than '0', so comparing content first would give the opposite order.
    shorter.fillBuffer(reinterpret_cast<const unsigned char*>("z"), 1);
    EXPECT_LT(shorter, a); // the longer buffer is greater
    // The first number is the reserved size and the second the used size.
    EXPECT_STREQ(a.toDebugString().c_str(), "ByteBuffer:ByteBuffer: 100 : 10");
    EXPECT_EQ(a.getType(), ByteBuffer::s_TypeClass);
    EXPECT_EQ(TypeClass::getClassByStreamID(17), &ByteBuffer::s_TypeClass);
}

} // namespace
} // namespace Zor::Testing
