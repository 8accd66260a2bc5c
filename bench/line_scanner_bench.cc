// How fast the relay's own work goes: cutting and stamping lines into batches, and formatting
// stamps, without any system call but the clock.
#include <benchmark/benchmark.h>

#include <string>

#include "timestamper/line_scanner.h"
#include "timestamper/piece_batch.h"
#include "process/stamp.h"

namespace timestamper {
namespace {

/// A read's worth of lines of `lineBytes` bytes each, LF included.
std::string chunkOfLines(size_t lineBytes, size_t chunkBytes) {
  std::string line(lineBytes - 1, 'x');
  line += '\n';
  std::string chunk;
  while (chunk.size() + line.size() <= chunkBytes) chunk += line;
  return chunk;
}

void BM_CutAndStamp(benchmark::State& state) {
  const std::string chunk = chunkOfLines(static_cast<size_t>(state.range(0)), 256 * 1024);
  size_t written = 0;
  PieceBatch batch(384 * 1024);
  LineScanner scanner;
  timespec stamp = process::realtimeNow();
  for (auto _ : state) {
    ++stamp.tv_nsec;
    for (std::string_view rest = chunk; !rest.empty(); batch.clear()) {
      rest.remove_prefix(scanner.feed(rest, stamp, batch));
      written += batch.size();
    }
  }
  benchmark::DoNotOptimize(written);
  const auto chunkBytes = static_cast<int64_t>(chunk.size());
  state.SetBytesProcessed(state.iterations() * chunkBytes);
  state.SetItemsProcessed(state.iterations() * (chunkBytes / state.range(0)));
}
BENCHMARK(BM_CutAndStamp)->Arg(1)->Arg(80)->Arg(1000)->Arg(10000);

void BM_FormatStamp(benchmark::State& state) {
  process::StampFormatter formatter;
  char out[process::kStampLength];
  timespec t = process::realtimeNow();
  for (auto _ : state) {
    ++t.tv_nsec;
    if (t.tv_nsec == 1'000'000'000) t = {t.tv_sec + 1, 0};
    formatter.format(t, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FormatStamp);

void BM_ReadClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(process::realtimeNow());
}
BENCHMARK(BM_ReadClock);

}  // namespace
}  // namespace timestamper
