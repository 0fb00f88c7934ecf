// Reading and writing a 20 MB configuration-like XML document (many jobs, each with groups of
// values, attributes and a little text): the Section reader and writer against libxml2's
// xmlReadMemory into a DOM and xmlDocDumpMemory.
#include <Zor/Section.h>

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <random>
#include <string>

namespace
{

// 20,971,520 bytes.
constexpr size_t kDocumentSize = 20u << 20;

const std::string& document()
{
    // Built on first use and kept. The seed is fixed and the mt19937 sequence is defined by the
    // standard, so the random numbers are the same in each run.
    static const std::string text = []
    {
        std::mt19937 rng(11);
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n";
        // Appended directly and not through snprintf, so the percent signs stand single.
        out += "\t<ExportOptions DateTimeFormat=\"%Y-%m-%d %H:%M:%S\" Path=\"D:\\Export\\Calls\"/>\n";
        char buffer[512];
        // Stops 4096 bytes short. A job takes far less than that, so the last one and the closing
        // tag still fit and the document stays below kDocumentSize.
        for (unsigned job = 0; out.size() < kDocumentSize - 4096; ++job)
        {
            // Gives the readers harder input: attributes spread over lines with tabs around the
            // equals sign, an escaped ampersand and a two-byte UTF-8 letter. Job 100 gets a
            // PollInterval of 40 (30 + 100 % 90).
            std::snprintf(
                buffer, sizeof buffer,
                "\t<Job\n\t\tJobID\t=\t\"%08x-2911-0c8d-ef54-d5e15fa9f4d7\"\n\t\tJobName\t=\t\"Export "
                "job %u &amp; "
                "m\xC3\xBCller\"\n\t\tStatus\t=\t\"Activate\"\n\t\tPollInterval\t=\t\"%u\"\n\t>\n",
                static_cast<unsigned>(rng()), job, 30 + job % 90);
            out += buffer;
            // Job 100 gets Compression 2 (100 % 7) and TTL 130. The doubled escapes leave two
            // backslashes before server and one before the other parts.
            std::snprintf(buffer, sizeof buffer,
                          "\t\t<ExportOptions Format=\"XML\" Compression=\"%u\" TTL=\"%u\" "
                          "Folder=\"\\\\server\\share\\job%u\"/>\n",
                          job % 7, 30 + job % 365, job);
            out += buffer;
            out += "\t\t<Metadata>\n";
            for (unsigned field = 0; field < 6; ++field)
            {
                // Even fields are not visible, odd ones are; the label needs two entities decoded.
                std::snprintf(buffer, sizeof buffer,
                              "\t\t\t<Field Name=\"field%u\" Label=\"Label &lt;%u&gt;\" Visible=\"%s\"/>\n",
                              field, static_cast<unsigned>(rng() % 1000), field % 2 ? "true" : "false");
                out += buffer;
            }
            out += "\t\t</Metadata>\n";
            // The day runs from 01 to 28, so it exists in any month: job 27 gives 28, job 28 gives
            // 01 again. This is the element that carries text and not only attributes.
            std::snprintf(
                buffer, sizeof buffer,
                "\t\t<Search From=\"2024-01-%02u 00:00:00\" To=\"2024-12-31 23:59:59\">agent = %u and "
                "direction = inbound</Search>\n",
                1 + job % 28, static_cast<unsigned>(rng() % 5000));
            out += buffer;
            out += "\t</Job>\n";
        }
        out += "</Configuration>\n";
        return out;
    }();
    return text;
}

// Converted once, so that the copy into a Zor::String is not part of the read time.
const Zor::String& documentText()
{
    static const Zor::String text(document().c_str());
    return text;
}

void oursRead(benchmark::State& state)
{
    const Zor::String& text = documentText();
    for (auto _ : state)
    {
        // A new Section per pass starts empty, and its destruction is timed, as xmlFreeDoc is in
        // refRead.
        Zor::Section section;
        if (!section.ReadFromString(text, Zor::Section::KeepAll, Zor::Section::s_defaultReadCharset,
                                    Zor::String::s_defaultCharset))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(section);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void refRead(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state)
    {
        // The length parameter is an int, which 20 MB fits easily. Options 0 keep the whitespace
        // between elements as text nodes in the DOM.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "config.xml", nullptr, 0);
        if (!doc)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(doc);
        // Does nothing on a null document, so the failed case may pass through here.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void oursWrite(benchmark::State& state)
{
    Zor::Section section;
    // Parsed once outside the loop; the passes then serialize the same Section.
    section.ReadFromString(documentText(), Zor::Section::KeepAll, Zor::Section::s_defaultReadCharset,
                           Zor::String::s_defaultCharset);
    size_t bytes = 0;
    for (auto _ : state)
    {
        Zor::String out;
        if (!section.WriteToString(out, false, false, false, Zor::Section::s_defaultWriteCharset,
                                   Zor::String::s_defaultCharset))
            state.SkipWithError("write failed");
        // The size written, not the size read: the writer need not reproduce the layout of the
        // input, so the throughput counts its own output.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void refWrite(benchmark::State& state)
{
    const std::string& text = document();
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "config.xml", nullptr, 0);
    size_t bytes = 0;
    for (auto _ : state)
    {
        xmlChar* out = nullptr;
        int size = 0;
        // Allocates the buffer itself, which is why xmlFree has to release it in each pass.
        xmlDocDumpMemory(doc, &out, &size);
        if (!out)
            state.SkipWithError("write failed");
        bytes = static_cast<size_t>(size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    // The document is shared by all passes, so it is freed only after the loop.
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

} // namespace

// Read and write pairs share the name after the prefix, so the results can be set side by side.
BENCHMARK(oursRead)->Name("ours/XmlRead")->Unit(benchmark::kMillisecond);
BENCHMARK(refRead)->Name("ref/XmlRead")->Unit(benchmark::kMillisecond);
BENCHMARK(oursWrite)->Name("ours/XmlWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(refWrite)->Name("ref/XmlWrite")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
