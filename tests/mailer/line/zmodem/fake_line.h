// A serial line in memory for the protocol tests: what the peer sends arrives in chunks,
// what we send is kept, and waits run on the fake clock.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct FakeLine {
  std::deque<std::uint8_t> input;    // arrived and not yet read
  std::vector<std::uint8_t> output;  // everything sent
  bool carrier = true;
  // Called when a read finds nothing: the peer may put its next chunk into input.
  std::function<void()> on_starve;
  // Called after each write: a reactive peer reads output from here.
  std::function<void()> on_output;
  int inputs_cleared = 0;

  void push(const std::vector<std::uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
  void push(const char* text) { while (*text) input.push_back(static_cast<std::uint8_t>(*text++)); }
};

// The line the com operations use; the tests set it.
extern FakeLine* fake_line;
