// JSON reader and writer, UTF-8 check and lowercase throughput on typical inputs.
#include <benchmark/benchmark.h>

#include <string>

#include "common/json/cursor.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/text/lowercase.h"
#include "common/text/utf8.h"

namespace {

// One transcript-like line: nested objects, escapes, non-ASCII text, numbers.
std::string transcript_line() {
  std::string text;
  for (int i = 0; i < 20; ++i)
    text += "Refactor the caf\\u00e9 module, \\\"quoted\\\" path\\/x \xc3\xa9\xe2\x82\xac. ";
  // The raw string keeps the JSON quotes unescaped, and the repeated text is spliced in as the
  // value of the "text" member.
  return R"({"type":"response_item","timestamp":"2025-01-02T03:04:05.678Z","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
         text + R"("}],"usage":{"input_tokens":12345,"output_tokens":678,"ratio":0.125}}})";
}

// Joins 2000 copies of the line into one array. The `if (i)` puts a comma only between elements,
// never before the first.
std::string big_document() {
  std::string doc = "[";
  for (int i = 0; i < 2000; ++i) {
    if (i) doc += ',';
    doc += transcript_line();
  }
  return doc + "]";
}

void BM_ParseLine(benchmark::State& state) {
  const std::string line = transcript_line();
  // Each iteration builds a complete value tree, and DoNotOptimize keeps that result from being
  // discarded.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseLine);

void BM_SkipLine(benchmark::State& state) {
  const std::string line = transcript_line();
  for (auto _ : state) {
    json::Cursor c(line);
    // skip_value walks the same bytes without building a tree, so comparing this with BM_ParseLine
    // shows the cost of building the values.
    benchmark::DoNotOptimize(c.skip_value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_SkipLine);

void BM_ParseBigDocument(benchmark::State& state) {
  const std::string doc = big_document();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseBigDocument);

void BM_WriteCompact(benchmark::State& state) {
  // The document is parsed once, outside the timed loop; .value() relies on that parse succeeding.
  const json::Value v = json::parse(big_document()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::to_compact(v);
    // Bytes are counted from the actual output rather than from the input size, because the
    // compact text need not be as long as the parsed input.
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact);

void BM_ValidUtf8(benchmark::State& state) {
  const std::string doc = big_document();
  for (auto _ : state) benchmark::DoNotOptimize(text::is_valid_utf8(doc));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ValidUtf8);

void BM_LowercaseAscii(benchmark::State& state) {
  const std::string s(4096, 'Q');
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_LowercaseAscii);

void BM_LowercaseUnicode(benchmark::State& state) {
  std::string s;
  while (s.size() < 4096) s += "Caf\xc3\x89 \xce\x9f\xce\x94\xce\x9f\xce\xa3 ";
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_LowercaseUnicode);

}  // namespace

BENCHMARK_MAIN();
