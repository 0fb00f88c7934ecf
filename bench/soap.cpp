// Parsing a search page of 50 conversations as the fake recording system answers it (captured
// into bench/data): the generated gSOAP deserializer, as the export service reads the answer,
// against libxml2's xmlReadMemory into a DOM on the same bytes (a parse floor).
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

const std::string& page()
{
    // Read in binary mode, so the bytes are exactly those of the file. If it cannot be opened the
    // text is empty, and both benchmarks then report a failed parse.
    static const std::string text = []
    {
        std::ifstream in(ZOR_BENCH_DATA_DIR "/soap-search-page-50.xml", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

void oursParse(benchmark::State& state)
{
    const std::string& text = page();
    // One context serves all passes. The flag makes plain char strings hold UTF-8.
    struct soap* soap = soap_new1(SOAP_C_UTFSTRING);
    size_t conversations = 0;
    for (auto _ : state)
    {
        // The context keeps only a pointer to this stream, which ends with the pass, so a new one
        // is set before each receive.
        std::istringstream in(text);
        soap->is = &in;
        zor__searchConversationsResponse response;
        // The order matters: the pointers are looked at only after a successful receive, the outer
        // one before the inner one.
        if (soap_recv_zor__searchConversations(soap, response) != SOAP_OK || !response.return_ ||
            !response.return_->conversations)
        {
            // The error alone does not end a range-based loop, hence the break after it.
            state.SkipWithError("parse failed");
            break;
        }
        // Taken before the cleanup below, which frees what response points to.
        conversations = response.return_->conversations->conversation.size();
        benchmark::DoNotOptimize(response.return_);
        // Objects first, then the remaining data: gSOAP requires soap_destroy before soap_end.
        // Without the pair, memory would grow with each pass.
        soap_destroy(soap);
        soap_end(soap);
    }
    soap_free(soap);
    // Guards against a page that parses but holds something else; the count also stays 0 when the
    // parse failed.
    if (conversations != 50)
        state.SkipWithError("the page does not hold 50 conversations");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void refParse(benchmark::State& state)
{
    const std::string& text = page();
    for (auto _ : state)
    {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "page.xml", nullptr, 0);
        if (!doc)
        {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(oursParse)->Name("ours/SoapSearchPage50")->Unit(benchmark::kMicrosecond);
BENCHMARK(refParse)->Name("ref/SoapSearchPage50")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
