// The codec bench in a scratch working directory: its two lines without input, and the encoded
// and decoded files of a generated sample.
#include "CodecTestSupport.h"

#include <Zor/CodecBench.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Zor::Testing;

namespace
{

// Makes a scratch folder the working directory for one test.
class InScratchDir : public ::testing::Test
{
protected:
    // The bench is given no path, so the relative testVectors names resolve against the working
    // directory that is set here.
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.path().empty());
        m_sSaved = std::filesystem::current_path().string();
        std::filesystem::current_path(m_Dir.path());
    }
    // gtest runs TearDown before the fixture's members are destroyed, so the process has left the
    // scratch folder by the time m_Dir goes away.
    void TearDown() override { std::filesystem::current_path(m_sSaved); }

    std::string run(unsigned int In_nRepetitions)
    {
        ::testing::internal::CaptureStdout();
        {
            // The inner scope destroys the bench before the captured text is fetched, so output
            // from its destructor would be included too.
            Zor::CodecBench bench;
            bench.testVoiceAgeG729A(In_nRepetitions);
        }
        return ::testing::internal::GetCapturedStdout();
    }

    ScratchDir m_Dir;
    std::string m_sSaved;
};

TEST_F(InScratchDir, WithoutTheSampleItSaysSoAndWritesNothing)
{
    // The folder is present and only the sample is absent, so the emptiness check below would
    // notice an output file created too early.
    std::filesystem::create_directory("testVectors");
    EXPECT_EQ(run(3), "failed to open testVectors/sample16.pcm\n"
                      "assert that testVectors/sample16.pcm is in working directory\n");
    EXPECT_TRUE(std::filesystem::is_empty("testVectors"));
}

#ifdef ZOR_WITH_G729
TEST_F(InScratchDir, EncodesToOneSixteenthAndDecodesToTheInputLength)
{
    const std::string missing = toolsMissing({"espeak-ng", "sox"});
    ASSERT_TRUE(missing.empty()) << missing;
    Samples pcm = speech(8000);
    // Integer division drops a partial frame: 8050 samples become 100 * 80 = 8000.
    pcm.resize(pcm.size() / 80 * 80); // whole 10 ms frames
    ASSERT_GT(pcm.size(), 8000u);
    std::filesystem::create_directory("testVectors");
    writeSamples("testVectors/sample16.pcm", pcm);

    const std::string printed = run(2);
    // Sizes are in bytes from here on. A frame of 80 samples is 160 bytes and codes to 10 bytes,
    // hence the division by 16 below.
    const size_t input = pcm.size() * 2;
    EXPECT_NE(printed.find("Duration testVoiceAgeG729A Encoding :"), std::string::npos) << printed;
    EXPECT_NE(printed.find("size2 " + std::to_string(input / 16) + "  retsize " + std::to_string(input) +
                           "  size1 " + std::to_string(input) + "\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Duration testVoiceAgeG729A Decoding: "), std::string::npos) << printed;
    EXPECT_EQ(readBytes("testVectors/outencoded.g729").size(), input / 16);
    const Samples decoded = readSamples("testVectors/testVoiceAgeG729A.pcm");
    EXPECT_EQ(decoded.size(), pcm.size());
    // Speech comes back as speech (a coded, delayed copy: only a loose bound).
    double energy = 0;
    for (int16_t s : decoded)
        energy += static_cast<double>(s) * s;
    // A mean square of 1e4 is an RMS amplitude of 100, which silence or an all-zero file would not
    // reach.
    EXPECT_GT(energy / static_cast<double>(decoded.size()), 1e4);

    // With zero repetitions the PCM file from the earlier run must be emptied, while the encoded
    // file is still expected at its full size.
    run(0);
    EXPECT_TRUE(std::filesystem::exists("testVectors/testVoiceAgeG729A.pcm"));
    EXPECT_EQ(std::filesystem::file_size("testVectors/testVoiceAgeG729A.pcm"), 0u);
    EXPECT_EQ(readBytes("testVectors/outencoded.g729").size(), input / 16);
}
#else
TEST_F(InScratchDir, WithoutG729NothingIsEncoded)
{
    std::filesystem::create_directory("testVectors");
    // The input holds 1600 bytes, so the zeros in the report cannot come from an empty sample.
    writeSamples("testVectors/sample16.pcm", Samples(800, 100));
    const std::string printed = run(1);
    EXPECT_NE(printed.find("size2 0  retsize 0  size1 0"), std::string::npos) << printed;
    EXPECT_EQ(std::filesystem::file_size("testVectors/outencoded.g729"), 0u);
}
#endif

} // namespace
