#include "LogParser.h"

#include "LineIndexer.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Zor::Vyr
{

namespace
{

// The wait for a thread whose run has just ended or that is asked to stop.
constexpr int s_nThreadWaitMs = 10000;
// Bytes read at a time; a longer line makes the buffer grow.
constexpr size_t s_nReadSize = 256u << 10;

#if defined(__x86_64__)
const bool s_bAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Finds the lines that hold a text, ignoring case. A text of ASCII characters is searched in
// the bytes directly (UTF-8 keeps ASCII bytes for ASCII characters only); any other text line
// by line on the decoded line.
class LineMatcher
{
public:
    explicit LineMatcher(const QString& In_Text) : m_text(In_Text)
    {
        bool ascii = true;
        for (QChar c : In_Text)
            ascii = ascii && c.unicode() < 0x80;
        m_ascii = ascii && !In_Text.isEmpty();
        if (m_ascii)
        {
            for (QChar c : In_Text)
                m_needle.push_back(lowerAscii(static_cast<char>(c.unicode())));
            chooseRarePlaces();
        }
    }

    // A position inside the first line of [In_pFrom, In_pTo) that holds the text, or null.
    // The range holds whole lines.
    const char* find(const char* In_pFrom, const char* In_pTo) const
    {
        return m_ascii ? findAscii(In_pFrom, In_pTo) : findDecoded(In_pFrom, In_pTo);
    }

private:
    bool equalsAt(const char* In_pAt) const
    {
        for (size_t i = 0; i < m_needle.size(); ++i)
            if (lowerAscii(In_pAt[i]) != m_needle[i])
                return false;
        return true;
    }

    const char* findAscii(const char* In_pFrom, const char* In_pTo) const
    {
        const size_t length = m_needle.size();
        if (static_cast<size_t>(In_pTo - In_pFrom) < length)
            return nullptr;
        const char* const lastStart = In_pTo - length; // the last place a match can begin
        const char* at = In_pFrom;
#if defined(__x86_64__)
        if (s_bAvx2)
        {
            const char* found = nullptr;
            at = findAvx2(at, lastStart, found);
            if (found)
                return found;
        }
#endif
#if defined(__SSE2__)
        // Candidates have the text's two rarest characters in place; letters are compared with
        // the case bit set.
        const char first = m_needle[m_nFirst];
        const char second = m_needle[m_nSecond];
        const __m128i firstMask = _mm_set1_epi8(isAsciiLetter(first) ? 0x20 : 0);
        const __m128i secondMask = _mm_set1_epi8(isAsciiLetter(second) ? 0x20 : 0);
        const __m128i firstChar = _mm_set1_epi8(first);
        const __m128i secondChar = _mm_set1_epi8(second);
        while (lastStart - at >= 16)
        {
            const __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_nFirst)), firstMask);
            const __m128i b =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_nSecond)), secondMask);
            unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, firstChar), _mm_cmpeq_epi8(b, secondChar))));
            while (bits != 0)
            {
                const char* candidate = at + __builtin_ctz(bits);
                if (equalsAt(candidate))
                    return candidate;
                bits &= bits - 1;
            }
            at += 16;
        }
#endif
        for (; at <= lastStart; ++at)
            if (equalsAt(at))
                return at;
        return nullptr;
    }

#if defined(__x86_64__)
    // The candidate search 32 places at a time on processors with AVX2: the first match from
    // In_pAt in Out_pFound, or the place where the narrower search goes on.
    __attribute__((target("avx2"))) const char* findAvx2(const char* In_pAt, const char* In_pLastStart,
                                                         const char*& Out_pFound) const
    {
        const char first = m_needle[m_nFirst];
        const char second = m_needle[m_nSecond];
        const __m256i firstMask = _mm256_set1_epi8(isAsciiLetter(first) ? 0x20 : 0);
        const __m256i secondMask = _mm256_set1_epi8(isAsciiLetter(second) ? 0x20 : 0);
        const __m256i firstChar = _mm256_set1_epi8(first);
        const __m256i secondChar = _mm256_set1_epi8(second);
        while (In_pLastStart - In_pAt >= 32)
        {
            const __m256i a = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In_pAt + m_nFirst)), firstMask);
            const __m256i b = _mm256_or_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In_pAt + m_nSecond)), secondMask);
            unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_and_si256(_mm256_cmpeq_epi8(a, firstChar), _mm256_cmpeq_epi8(b, secondChar))));
            while (bits != 0)
            {
                const char* candidate = In_pAt + __builtin_ctz(bits);
                if (equalsAt(candidate))
                {
                    Out_pFound = candidate;
                    return In_pAt;
                }
                bits &= bits - 1;
            }
            In_pAt += 32;
        }
        return In_pAt;
    }
#endif

    // Picks the two places of the text whose characters are rarest in log text, so that few
    // places of the file need a full comparison.
    void chooseRarePlaces()
    {
        // Letters from the most to the least frequent in English and log text; anything else
        // (digits, punctuation, capitals already folded) counts as rare.
        static const char* const common = "etaoinsrhldcumfpgwybvkxjqz";
        const auto rank = [](char c)
        {
            const char* found = std::strchr(common, c);
            return found && c != '\0' ? static_cast<int>(found - common) : 40;
        };
        m_nFirst = 0;
        m_nSecond = m_needle.size() - 1;
        int best = -1;
        for (size_t i = 0; i < m_needle.size(); ++i)
            for (size_t j = i + 1; j < m_needle.size(); ++j)
            {
                const int score = rank(m_needle[i]) + rank(m_needle[j]);
                if (score > best)
                {
                    best = score;
                    m_nFirst = i;
                    m_nSecond = j;
                }
            }
    }

    const char* findDecoded(const char* In_pFrom, const char* In_pTo) const
    {
        if (m_text.isEmpty())
            return nullptr;
        const char* line = In_pFrom;
        while (line < In_pTo)
        {
            const char* lineFeed =
                static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(In_pTo - line)));
            const char* end = lineFeed ? lineFeed : In_pTo;
            if (QString::fromUtf8(line, end - line).contains(m_text, Qt::CaseInsensitive))
                return line;
            line = end + 1;
        }
        return nullptr;
    }

    QString m_text;
    bool m_ascii = false;
    std::vector<char> m_needle;
    // The two places of the text compared first (equal for a text of one character).
    size_t m_nFirst = 0;
    size_t m_nSecond = 0;
};

QString hitText(const char* In_pBegin, const char* In_pEnd)
{
    if (In_pEnd > In_pBegin && In_pEnd[-1] == '\r')
        --In_pEnd;
    return QString::fromUtf8(In_pBegin, In_pEnd - In_pBegin);
}

} // namespace

LogParser::LogParser(QObject* In_pParent) : QThread(In_pParent)
{
    qRegisterMetaType<Zor::Vyr::LogSearchHits>();
}

LogParser::~LogParser()
{
    stop(s_nThreadWaitMs);
}

quint64 LogParser::search(const QString& In_FileName, const QString& In_Text, int In_nBatchLines)
{
    QMutexLocker lock(&m_mutex);
    m_request.fileName = In_FileName;
    m_request.text = In_Text;
    m_request.batchLines = static_cast<uint64_t>(In_nBatchLines > 0 ? In_nBatchLines : 1000);
    const quint64 generation = ++m_request.generation;
    m_restart.store(true, std::memory_order_release);
    if (m_busy)
        return generation; // the running pass starts over with it at its next check
    m_busy = true;
    lock.unlock();
    // A thread that has just left its loop is still ending: start only once it has.
    wait(QDeadlineTimer(s_nThreadWaitMs));
    start();
    return generation;
}

quint64 LogParser::generation() const
{
    const QMutexLocker lock(&m_mutex);
    return m_request.generation;
}

bool LogParser::stop(int In_nWaitMs)
{
    requestInterruption();
    return wait(QDeadlineTimer(In_nWaitMs));
}

void LogParser::run()
{
    for (;;)
    {
        Request request;
        {
            const QMutexLocker lock(&m_mutex);
            if (!m_restart.load(std::memory_order_acquire) || isInterruptionRequested())
            {
                m_busy = false;
                m_restart.store(false, std::memory_order_release);
                return;
            }
            request = m_request;
            m_restart.store(false, std::memory_order_release);
        }
        searchFile(request);
    }
}

bool LogParser::searchFile(const Request& In_Request)
{
    const quint64 generation = In_Request.generation;
    QFile file(In_Request.fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    {
        emit parseUpdate({}, 0, generation);
        emit parseFinished(generation, file.errorString());
        return true;
    }
    const LineMatcher matcher(In_Request.text);
    LogSearchHits pending;
    uint64_t lines = 0; // lines read so far
    uint64_t nextBatch = In_Request.batchLines;
    // Counts In_nLines more lines read, handing a batch over at every multiple reached.
    const auto linesRead = [&](uint64_t In_nLines)
    {
        lines += In_nLines;
        while (lines >= nextBatch)
        {
            emit parseUpdate(pending, nextBatch, generation);
            pending.clear();
            nextBatch += In_Request.batchLines;
        }
    };

    std::vector<char> buffer(s_nReadSize);
    size_t filled = 0;
    bool atEnd = false;
    QString error;
    while (!atEnd)
    {
        if (broken())
            return false;
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // a line longer than the buffer
        const qint64 got = file.read(buffer.data() + filled, static_cast<qint64>(buffer.size() - filled));
        if (got < 0)
        {
            error = file.errorString();
            break;
        }
        atEnd = got == 0;
        filled += static_cast<size_t>(got);
        const char* const begin = buffer.data();
        // Whole lines only, and at the end whatever is left as the last line.
        const char* end = begin + filled;
        if (!atEnd)
        {
            const void* lastLineFeed = memrchr(begin, '\n', filled);
            if (!lastLineFeed)
                continue;
            end = static_cast<const char*>(lastLineFeed) + 1;
        }
        const char* cursor = begin;
        while (cursor < end)
        {
            const char* match = matcher.find(cursor, end);
            if (!match)
            {
                linesRead(LineIndexer::countLineFeeds(cursor, static_cast<size_t>(end - cursor)));
                if (atEnd && end[-1] != '\n')
                    linesRead(1);
                break;
            }
            const void* before = memrchr(cursor, '\n', static_cast<size_t>(match - cursor));
            const char* lineStart = before ? static_cast<const char*>(before) + 1 : cursor;
            linesRead(LineIndexer::countLineFeeds(cursor, static_cast<size_t>(lineStart - cursor)));
            const char* lineFeed =
                static_cast<const char*>(std::memchr(match, '\n', static_cast<size_t>(end - match)));
            const char* lineEnd = lineFeed ? lineFeed : end;
            pending.append({lines + 1, hitText(lineStart, lineEnd)});
            linesRead(1);
            cursor = lineFeed ? lineFeed + 1 : end;
        }
        filled -= static_cast<size_t>(end - begin);
        std::memmove(buffer.data(), end, filled);
        if (buffer.size() > s_nReadSize && filled < s_nReadSize)
        {
            buffer.resize(s_nReadSize);
            buffer.shrink_to_fit();
        }
    }
    if (broken())
        return false;
    emit parseUpdate(pending, lines, generation);
    emit parseFinished(generation, error);
    return true;
}

} // namespace Zor::Vyr
