/*
 * Builds a sparse line index from a file fed in chunks of any size. feed counts a chunk's line
 * feeds, with vector instructions where it can, and walks to an exact position just for those that
 * reach the next mark. Totals carry over between chunks, so they must come in file order and
 * without gaps for the offsets to hold. take hands the index over and starts afresh with the same
 * spacing.
 */
#include "LineIndexer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Zor::Vyr
{

LineIndexer::LineIndexer(uint64_t In_nIndexEvery) : m_nIndexEvery(std::max<uint64_t>(1, In_nIndexEvery))
{
    // Entry line L is recorded at the (L - 1)-th line feed; line 1 needs no entry.
    m_nNextMark = m_nIndexEvery - 1;
    if (m_nNextMark == 0)
        m_nNextMark = m_nIndexEvery;
}

namespace
{

#if defined(__x86_64__)
// The same count 32 bytes at a time, on processors with AVX2.
__attribute__((target("avx2"))) uint64_t countLineFeedsAvx2(const char* In_pData, size_t In_nSize,
                                                            size_t& Out_nDone)
{
    uint64_t count = 0;
    size_t pos = 0;
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    while (In_nSize - pos >= 32)
    {
        __m256i counters = _mm256_setzero_si256();
        // At most 255 blocks per round: each block can add 1 to a byte counter, and a 256th could
        // wrap it to 0.
        const size_t blocks = std::min<size_t>((In_nSize - pos) / 32, 255);
        for (size_t block = 0; block < blocks; ++block, pos += 32)
        {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In_pData + pos));
            counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(bytes, lineFeed));
        }
        const __m256i sums = _mm256_sad_epu8(counters, zero);
        count += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    Out_nDone = pos;
    return count;
}

const bool s_bAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

uint64_t LineIndexer::countLineFeeds(const char* In_pData, size_t In_nSize)
{
    uint64_t count = 0;
    size_t pos = 0;
#if defined(__x86_64__)
    // pos comes back as the number of bytes already counted, and the narrower steps go on from
    // there: of 120 bytes AVX2 takes 96, SSE2 16 and std::count the last 8.
    if (s_bAvx2 && In_nSize >= 64)
        count = countLineFeedsAvx2(In_pData, In_nSize, pos);
#endif
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (In_nSize - pos >= 16)
    {
        // Byte counters (each compare adds -1, i.e. subtracting adds 1) summed before they wrap.
        __m128i counters = _mm_setzero_si128();
        const size_t blocks = std::min<size_t>((In_nSize - pos) / 16, 255);
        for (size_t block = 0; block < blocks; ++block, pos += 16)
        {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In_pData + pos));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lineFeed));
        }
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    count += static_cast<uint64_t>(std::count(In_pData + pos, In_pData + In_nSize, '\n'));
    return count;
}

namespace
{

// The position just after the In_nCount-th line feed from In_pCursor (there are enough).
const char* afterLineFeeds(const char* In_pCursor, const char* In_pEnd, uint64_t In_nCount)
{
    // Whole blocks are counted quickly; only the block that holds the line feed is walked.
    constexpr size_t block = 64;
    while (static_cast<size_t>(In_pEnd - In_pCursor) >= block)
    {
        const uint64_t inBlock = LineIndexer::countLineFeeds(In_pCursor, block);
        // Equality stops here too, as the wanted line feed then lies in this block; passing it
        // would leave the walk below a count of 0.
        if (inBlock >= In_nCount)
            break;
        In_nCount -= inBlock;
        In_pCursor += block;
    }
    for (;;)
    {
        const char* lineFeed = static_cast<const char*>(
            std::memchr(In_pCursor, '\n', static_cast<size_t>(In_pEnd - In_pCursor)));
        In_pCursor = lineFeed + 1;
        if (--In_nCount == 0)
            return In_pCursor;
    }
}

} // namespace

void LineIndexer::feed(const char* In_pData, size_t In_nSize)
{
    // An empty chunk has no last byte for end[-1] to read.
    if (In_nSize == 0)
        return;
    const char* cursor = In_pData;
    const char* const end = In_pData + In_nSize;
    uint64_t remaining = countLineFeeds(In_pData, In_nSize);
    // Every multiple in this chunk gets its entry, however many there are.
    while (m_index.lineFeeds + remaining >= m_nNextMark)
    {
        const uint64_t needed = m_nNextMark - m_index.lineFeeds;
        cursor = afterLineFeeds(cursor, end, needed);
        m_index.lineFeeds += needed;
        remaining -= needed;
        m_index.entries.push_back({m_nNextMark + 1, m_index.size + static_cast<uint64_t>(cursor - In_pData)});
        m_nNextMark += m_nIndexEvery;
    }
    m_index.lineFeeds += remaining;
    // Grows after the loop, since entry offsets add the position in this chunk to the size of the
    // chunks before it.
    m_index.size += In_nSize;
    m_index.endsWithLineFeed = end[-1] == '\n';
}

LineIndex LineIndexer::take()
{
    LineIndex index = std::move(m_index);
    *this = LineIndexer(m_nIndexEvery);
    return index;
}

} // namespace Zor::Vyr
