// Runs the fuzz function without libFuzzer: a count of pseudo-random inputs from a fixed
// seed, then every file of the corpus directories given. Exits non-zero when a corpus
// directory cannot be read; a broken oracle aborts inside the function.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

int main(int argc, char** argv) {
  unsigned long const count = argc > 1 ? std::stoul(argv[1]) : 100000;
  std::mt19937_64 random(20261229);
  std::vector<std::uint8_t> input;
  for (unsigned long i = 0; i < count; ++i) {
    input.resize(random() % 64);
    for (std::uint8_t& b : input) {
      b = static_cast<std::uint8_t>(random());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::size_t files = 0;
  for (int a = 2; a < argc; ++a) {
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (auto const& entry : std::filesystem::directory_iterator(argv[a], error)) {
      paths.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[a], error.message().c_str());
      return 1;
    }
    // By name, so that a run is the same on every machine.
    std::sort(paths.begin(), paths.end());
    for (std::filesystem::path const& path : paths) {
      std::ifstream file(path, std::ios::binary);
      std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++files;
    }
  }
  std::printf("%lu generated inputs and %zu corpus files passed\n", count, files);
  return 0;
}
