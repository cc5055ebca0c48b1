/*
 * Turns source files into the installer's archive. Worker threads read a source, wrap it in its
 * entry record, compress and encipher it as the options say, and put length and checksum in front.
 * The calling thread passes finished blocks to a sink in index order while it adds up length,
 * checksum and part sizes. The public functions that write an archive differ in where contents
 * come from and where blocks go, and share assemble and its scheduler. An error on either side
 * stops the workers before it is thrown on.
 */
#include "authoring/archive.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>

#include "authoring/build_error.h"
#include "authoring/compression.h"
#include "format/blowfish.h"
#include "format/checksum.h"
#include "format/encoding.h"
#include "format/payload_format.h"

namespace cavalon::authoring {
namespace {

namespace fs = std::filesystem;

// Compares size and time with what the project recorded both before and after reading, so a write
// during the read shows up too. The size limit is tested before the buffer is allocated.
Bytes read_source(const ArchiveFile& file) {
  const fs::path& path = file.source;
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) throw BuildError("cannot read the file \"" + path.string() + "\": " + error.message());
  if (size > uintmax_t(kMaxPartSize))
    throw BuildError("the file \"" + path.string() + "\" is larger than 0x40000000 bytes");
  // A failing lookup counts as a change; `e` is tested after each call because the second call
  // sets it anew.
  const auto changed = [&] {
    std::error_code e;
    const fs::file_time_type time = fs::last_write_time(path, e);
    return e || fs::file_size(path, e) != size || e || (file.seen && (file.seen->first != size || file.seen->second != time));
  };
  const std::string changed_text = "the file \"" + path.string() + "\" changed while the installer was being built";
  if (changed()) throw BuildError(changed_text);
  Bytes bytes(size);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("cannot read the file \"" + path.string() + "\": " + std::strerror(errno));
  // A file that shrank makes the read fail, and one that grew leaves a byte for peek to find: with
  // 10 bytes expected, 9 or 11 are refused.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)) || in.peek() != EOF || changed())
    throw BuildError(changed_text);
  return bytes;
}

Bytes plain_part(const FileEntry& entry, const Bytes& content, const std::string& what) {
  ByteWriter w;
  if (!write_file_entry(w, entry, content.data(), content.size()))
    throw BuildError("the entry \"" + what + "\" cannot be stored (empty name, a text holding a zero, or too large)");
  return w.take();
}

// Makes blocks 0..count-1 with `make(i)` on every core and appends them in
// order; only a window of finished blocks waits for its turn, and the files
// being packed or waiting (by `cost(i)`, their sizes) stay within
// kBytesInFlight, so memory is bounded by that and the largest single file,
// never by the whole payload.
constexpr uint64_t kBytesInFlight = 256ull << 20;

// Workers claim indexes in rising order, and the calling thread runs `take` itself. `make` runs on
// several threads at once, so it must write to nothing but its own item. `cost(i)` must give the
// same number at each call, since it is added on claiming and subtracted after `take`.
void make_blocks_in_order(size_t count, const ArchiveOptions& options, const std::function<uint64_t(size_t)>& cost,
                          const std::function<Bytes(size_t)>& make, const std::function<void(size_t, Bytes&&)>& take) {
  unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = unsigned(std::min<size_t>(threads, std::max<size_t>(count, 1)));
  // With 8 threads the window is 32: once 10 blocks have been taken out, indexes up to 41 may be
  // claimed.
  const size_t window = size_t(threads) * 4;
  std::vector<std::optional<Bytes>> done(count);
  std::vector<std::exception_ptr> failure(count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, written = 0;
  uint64_t in_flight = 0;  // cost of the blocks taken by a worker and not yet handed on
  bool stop = false;

  const auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        // One file alone may always go, however large it is.
        changed.wait(lock, [&] {
          // This cannot stall the consumer: if the block it waits for is still unclaimed, the
          // earlier ones have been handed on, so `in_flight` is 0 and the claim goes through.
          return stop || next >= count ||
                 (next < written + window && (in_flight == 0 || in_flight + cost(next) <= kBytesInFlight));
        });
        if (stop || next >= count) return;
        i = next++;
        in_flight += cost(i);
      }
      std::optional<Bytes> block;
      std::exception_ptr error;
      try {
        block = make(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(mutex);
      done[i] = std::move(block);
      failure[i] = error;
      if (error) stop = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  std::exception_ptr first_error;
  for (size_t i = 0; i < count; ++i) {
    Bytes block;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[i].has_value() || failure[i] || stop; });
      // An error in a later block also ends the wait, perhaps with block i unfinished, so the
      // search for the lowest recorded failure starts at i.
      if (failure[i] || !done[i]) {
        for (size_t k = i; k < count && !first_error; ++k) first_error = failure[k];
        stop = true;
        changed.notify_all();
        break;
      }
      block = std::move(*done[i]);
      done[i].reset();
      written = i + 1;
    }
    // A failure of the consumer (a limit) stops the workers too: a thread
    // still joinable when the error leaves this function ends the process.
    try {
      // Runs without the lock, so workers go on while the sink writes. The cost is given back
      // afterwards, because until then the block is still in memory.
      take(i, std::move(block));
      std::lock_guard lock(mutex);
      in_flight -= cost(i);
      changed.notify_all();
    } catch (...) {
      first_error = std::current_exception();
      std::lock_guard lock(mutex);
      stop = true;
      changed.notify_all();
      break;
    }
  }
  for (std::thread& t : pool) t.join();
  if (!first_error)
    for (const std::exception_ptr& e : failure)
      if (e) first_error = e;
  if (first_error) std::rethrow_exception(first_error);
}

// The lambda runs on the calling thread, so its totals and running checksum need no lock.
// `part_size(i)` is asked for after block i is made, which lets the maker fill in the size as it
// reads.
ArchiveSummary assemble(size_t count, const ArchiveOptions& options, const std::function<uint64_t(size_t)>& cost,
                        const std::function<int32_t(size_t)>& part_size, const std::function<Bytes(size_t)>& make,
                        const ArchiveSink& sink) {
  ArchiveSummary archive;
  archive.partSizes.resize(count);
  uint64_t bytes_done = 0;
  PayloadChecksum check;
  make_blocks_in_order(count, options, cost, make, [&](size_t i, Bytes&& block) {
    if (archive.length + block.size() > options.lengthLimit) throw BuildError("the archive is larger than 2 GB");
    sink(block);
    check.add(block.data(), block.size());
    archive.length += block.size();
    archive.partSizes[i] = part_size(i);
    bytes_done += uint64_t(archive.partSizes[i]);
    if (options.progress) options.progress(i + 1, bytes_done);
  });
  archive.check = check.value();
  return archive;
}

Archive in_memory(const std::function<ArchiveSummary(const ArchiveSink&)>& write) {
  Archive archive;
  ArchiveSummary summary = write([&](const Bytes& block) { archive.bytes.insert(archive.bytes.end(), block.begin(), block.end()); });
  archive.partSizes = std::move(summary.partSizes);
  archive.check = summary.check;
  return archive;
}

}  // namespace

// Compression comes first because enciphered bytes hardly compress. The checksum covers the bytes
// as stored, so a reader can check a block before undoing either step.
Bytes make_archive_block(Bytes plain, const ArchiveOptions& options) {
  // A large file is held at most twice at a time: plain and stored, then
  // stored and the block.
  Bytes stored = options.compress ? compress_block(plain, options.level) : std::move(plain);
  plain = Bytes();
  if (options.cipherKey) {
    Blowfish cipher;
    if (!cipher.setKey(options.cipherKey->data(), options.cipherKey->size())) throw BuildError("the cipher key was refused");
    stored = blowfishEncipher(cipher, stored.data(), stored.size());
  }
  // The 8 bytes kept free are for the block's head: 2147483639 stored bytes give a block of
  // 2147483647, the largest int32_t.
  if (stored.empty() || stored.size() > size_t(INT32_MAX) - 8) throw BuildError("an archive block is too large");
  ByteWriter w;
  w.i32(int32_t(stored.size()));
  w.u32(payloadChecksum(stored.data(), int32_t(stored.size())));
  w.raw(stored.data(), stored.size());
  return w.take();
}

ArchiveSummary write_archive_to(const std::vector<ArchiveFile>& files, const ArchiveOptions& options,
                                const ArchiveSink& sink) {
  std::vector<int32_t> sizes(files.size());
  std::vector<uint64_t> costs(files.size());
  // Sizes are taken once in advance, so a file's cost stays fixed even if the file changes. A
  // failed lookup costs 0 here and is left for read_source to report.
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ignored;
    const uintmax_t size = std::filesystem::file_size(files[i].source, ignored);
    costs[i] = ignored ? 0 : uint64_t(size);
  }
  return assemble(
      files.size(), options, [&](size_t i) { return costs[i]; }, [&](size_t i) { return sizes[i]; },
      [&](size_t i) {
        Bytes plain;
        {
          // The inner scope frees `content` before compression needs memory of its own. The
          // calling thread sees `sizes[i]` because the worker locks the mutex afterwards to
          // publish the block.
          const Bytes content = read_source(files[i]);
          sizes[i] = int32_t(content.size());
          plain = plain_part(files[i].entry, content, files[i].source.string());
        }
        return make_archive_block(std::move(plain), options);
      },
      sink);
}

Archive write_archive(const std::vector<ArchiveFile>& files, const ArchiveOptions& options) {
  return in_memory([&](const ArchiveSink& sink) { return write_archive_to(files, options, sink); });
}

Archive write_archive_from_memory(const std::vector<std::pair<FileEntry, Bytes>>& files, const ArchiveOptions& options) {
  return in_memory([&](const ArchiveSink& sink) {
    return assemble(
        files.size(), options, [&](size_t i) { return uint64_t(files[i].second.size()); },
        [&](size_t i) { return int32_t(files[i].second.size()); },
        [&](size_t i) { return make_archive_block(plain_part(files[i].first, files[i].second, files[i].first.name), options); },
        sink);
  });
}

}  // namespace cavalon::authoring
