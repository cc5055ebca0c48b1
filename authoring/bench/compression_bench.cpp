// Compares zlib and libdeflate on configuration records: stored size and
// time. Run by scripts/bench-compression; the figures go into
// docs/payload-format.md.
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "authoring/project.h"
#include "authoring/record_writer.h"

using namespace cavalon::authoring;

namespace {

// Gives the mean wall time of one call over `rounds` calls, by a clock that is not affected by
// changes of the system time.
template <typename F>
double microseconds(F&& f, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void measure(const char* name, const Bytes& record) {
  std::printf("%s: %zu bytes plain\n", name, record.size());
  // Records above 1000000 bytes get 3 rounds instead of 50 to keep the run short.
  const int rounds = record.size() > 1000000 ? 3 : 50;
  for (int level : {6, 9}) {
    Bytes out(compressBound(uLong(record.size())));
    uLongf size = 0;
    const double us = microseconds([&] {
      // compress2 reads `size` as the room in `out` and overwrites it with the result's length, so
      // the full room must be set again in each round.
      size = uLongf(out.size());
      compress2(out.data(), &size, record.data(), uLong(record.size()), level);
    }, rounds);
    std::printf("  zlib %-2d        %8lu bytes %10.0f us\n", level, size, us);
  }
  for (int level : {6, 9, 12}) {
    // The compressor is allocated outside the timed call and reused, whereas compress2 sets up its
    // state anew each time; the zlib figures include that work.
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, record.size()));
    size_t size = 0;
    const double us = microseconds([&] { size = libdeflate_zlib_compress(c, record.data(), record.size(), out.data(), out.size()); }, rounds);
    libdeflate_free_compressor(c);
    std::printf("  libdeflate %-2d  %8zu bytes %10.0f us\n", level, size, us);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compression_bench PROJECT.toml\n");
    return 1;
  }
  const ProjectLoad load = load_project(argv[1]);
  if (!load.project) {
    for (const Diagnostic& d : load.diagnostics) std::fprintf(stderr, "%s\n", d.text().c_str());
    return 2;
  }
  Configuration c = load.project->config;
  measure("example project", write_record(c));

  // A product translated into 40 languages: every text differs per language.
  Configuration many = c;
  const size_t first = many.languages.size();
  // Starting from 2 languages this adds 38. Index 27 is named "Language B1": 27 % 26 = 1 gives B,
  // 27 / 26 = 1 gives the digit.
  for (size_t lang = first; lang < 40; ++lang) {
    many.languages.push_back(u"Language " + std::u16string(1, char16_t(u'A' + lang % 26)) + char16_t(u'0' + lang / 26));
    // Appends one entry to each text so that texts and languages stay equal in number. It relies
    // on `text[0]` being there. For index 2, "a" becomes "c" and "z" becomes "b"; capitals and
    // other characters stay.
    for (auto& text : many.texts) {
      std::u16string t = text[0];
      for (char16_t& ch : t)
        if (ch >= u'a' && ch <= u'z') ch = char16_t(u'a' + (ch - u'a' + lang) % 26);  // a different "language"
      text.push_back(t);
    }
  }
  measure("40 languages", write_record(many));
  return 0;
}
