// Figures for the nodelist benchmark (not a test): look-ups per second in a node
// index through the mailer's variant, and the time of a plain in-memory sort of
// the keys of the given indexes, the lower bound for building them.
//
// usage: bench_index_lookup NODE_INDEX [OTHER_INDEX...] [--dump FILE]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/index_file.h"

namespace {

std::vector<std::string> all_keys(const char* path) {
  std::vector<std::string> keys;
  _IndexFile f;
  if (!idx_open_tree(path, &f, 1)) return keys;
  _IndexEntry e;
  while (idx_next(&e, &f) == 1) keys.emplace_back(e.key);
  idx_close_tree(&f);
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> indexes;
  const char* dump = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
      dump = argv[++i];
    else
      indexes.push_back(argv[i]);
  }
  if (indexes.empty()) {
    std::fprintf(stderr, "usage: bench_index_lookup NODE_INDEX [OTHER_INDEX...] [--dump FILE]\n");
    return 2;
  }
  std::vector<std::string> node_keys = all_keys(indexes[0]);
  std::vector<std::string> keys = node_keys;
  for (size_t i = 1; i < indexes.size(); ++i) {
    std::vector<std::string> more = all_keys(indexes[i]);
    keys.insert(keys.end(), more.begin(), more.end());
  }
  if (node_keys.empty() || idx_error_flag()) {
    std::fprintf(stderr, "cannot read %s\n", indexes[0]);
    return 1;
  }
  std::mt19937 rng(42);
  std::shuffle(keys.begin(), keys.end(), rng);
  if (dump) {
    std::FILE* f = std::fopen(dump, "w");
    for (const std::string& k : keys) std::fprintf(f, "%s\n", k.c_str());
    std::fclose(f);
  }

  // Look-ups as the mailer makes them: seek to a whole key, random order.
  _IndexFile f;
  idx_open_tree(indexes[0], &f, 1);
  std::vector<std::string> probes = node_keys;
  std::shuffle(probes.begin(), probes.end(), rng);
  long lookups = 0, found = 0;
  std::int64_t start = plat::clock().monotonic_ms();
  std::int64_t elapsed = 0;
  while (elapsed < 1000) {
    for (size_t i = 0; i < probes.size() && i < 20000; ++i, ++lookups) {
      _IndexEntry e;
      std::snprintf(e.key, sizeof e.key, "%s", probes[(static_cast<size_t>(lookups)) % probes.size()].c_str());
      if (idx_seek(&e, &f) == 1) ++found;
    }
    elapsed = plat::clock().monotonic_ms() - start;
  }
  idx_close_tree(&f);

  // The plain sort, repeated for a readable time.
  constexpr int kRounds = 10;
  std::int64_t sort_ms = 0;
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::string> copy = keys;
    std::int64_t t0 = plat::clock().monotonic_ms();
    std::sort(copy.begin(), copy.end());
    sort_ms += plat::clock().monotonic_ms() - t0;
  }
  std::printf("keys %zu lookups_per_second %.0f found %ld/%ld sort_ms %.1f\n", keys.size(),
              1000.0 * static_cast<double>(lookups) / static_cast<double>(elapsed), found, lookups,
              static_cast<double>(sort_ms) / kRounds);
  return 0;
}
