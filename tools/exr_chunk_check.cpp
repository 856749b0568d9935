#include "tools/exr_chunk_check.h"

#include <openexr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostsim/terminal_text.h"
#include "tools/atomic_file.h"
#include "tools/image_formats.h"

namespace tavu::render {
namespace {

using hostsim::TerminalText;

struct ExrCoreInput {
  int fd;
  std::uint64_t size;
};

// The core library reads through the file's descriptor at the offsets it asks for, so the stream
// position of the C++ reader on the same file is left where it was, and several threads can read
// at once.
std::int64_t ExrCoreRead(exr_const_context_t, void* input, void* buffer, std::uint64_t size,
                         std::uint64_t offset, exr_stream_error_func_ptr_t) {
  const int fd = static_cast<ExrCoreInput*>(input)->fd;
  std::uint64_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, static_cast<char*>(buffer) + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += std::uint64_t(n);
  }
  return std::int64_t(done);
}

std::int64_t ExrCoreSize(exr_const_context_t, void* input) {
  return std::int64_t(static_cast<ExrCoreInput*>(input)->size);
}

// What the core library told about the header or the chunk being checked: its first message
// (a library must not print; the message goes into the error instead), and whether an allocation
// of its own failed, which tells running out of memory from damaged PIZ data, reported alike.
// The library calls back on the thread that met the trouble, so each thread keeps its own.
// The record allocates nothing: a thread_local with a destructor has it registered on the
// thread's first use, which aborts the process when memory has run out, and the library calls
// back from C code that nothing may be thrown through. A message longer than the library's own
// (names of up to 255 bytes in a sentence) is cut; it is escaped where it enters an error, so a
// cut within a character does no harm.
struct ExrCoreTrouble {
  char message[1024] = {};
  bool allocationFailed = false;
};
static_assert(std::is_trivially_destructible_v<ExrCoreTrouble>,
              "a thread's first use of the record must not register a destructor");
thread_local ExrCoreTrouble exrCoreTrouble;

void* ExrCoreAllocate(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) exrCoreTrouble.allocationFailed = true;
  return memory;
}

void ExrCoreError(exr_const_context_t, exr_result_t, const char* message) {
  if (exrCoreTrouble.message[0] != '\0' || message == nullptr) return;
  const std::size_t length = std::min(std::strlen(message), sizeof exrCoreTrouble.message - 1);
  std::memcpy(exrCoreTrouble.message, message, length);
  exrCoreTrouble.message[length] = '\0';
}

// What the trouble on this thread says of a failed call: the library's message, or the text of
// its result code when it said nothing.
std::string TroubleText(exr_result_t result) {
  return exrCoreTrouble.message[0] == '\0' ? exr_get_default_error_message(result)
                                            : exrCoreTrouble.message;
}

// zlib's result for `packed` inflated into `size` bytes; *inflated: how many it gave.
int Inflate(const Bytef* packed, std::uint64_t packedSize, std::uint64_t size,
            std::uint64_t* inflated) {
  std::vector<Bytef> out(size);
  uLongf length = uLongf(size);
  const int result = uncompress(out.data(), &length, packed, uLong(packedSize));
  *inflated = length;
  return result;
}

// Whether zlib ran out of memory as the core library decompressed a chunk that it then called
// corrupt: zlib allocates through malloc, not through the library's routines, and the library
// tells every zlib failure alike. zlib, given the chunk again, tells. A ZIP chunk that inflates
// to exactly its size leaves the library nothing to refuse but memory; PXR24 data is checked
// further once inflated, so of PXR24 only zlib's own word counts.
bool ZlibRanOutOfMemory(exr_const_context_t context, int part, const exr_chunk_info_t& chunk) {
  if (chunk.compression != EXR_COMPRESSION_ZIP && chunk.compression != EXR_COMPRESSION_ZIPS &&
      chunk.compression != EXR_COMPRESSION_PXR24) {
    return false;
  }
  std::vector<Bytef> packed(chunk.packed_size);
  if (exr_read_chunk(context, part, &chunk, packed.data()) != EXR_ERR_SUCCESS) return false;
  std::uint64_t size = 0;
  const int result = Inflate(packed.data(), packed.size(), chunk.unpacked_size, &size);
  return result == Z_MEM_ERROR || (result == Z_OK && size == chunk.unpacked_size &&
                                    chunk.compression != EXR_COMPRESSION_PXR24);
}

class ExrCoreFile {
 public:
  ~ExrCoreFile() {
    if (context_ != nullptr) exr_finish(&context_);
  }
  exr_result_t Open(const std::string& path, ExrCoreInput* input) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = ExrCoreError;
    init.alloc_fn = ExrCoreAllocate;
    init.free_fn = std::free;
    init.user_data = input;
    init.read_fn = ExrCoreRead;
    init.size_fn = ExrCoreSize;
    return exr_start_read(&context_, path.c_str(), &init);
  }
  exr_const_context_t get() const { return context_; }

 private:
  exr_context_t context_ = nullptr;
};

// ---- DWAA and DWAB ------------------------------------------------------------------------------
//
// The core library of OpenEXR 3.1 cannot decompress DWA chunks, and OpenEXR's C++ decoder
// (ImfDwaCompressor) trusts the sizes in each chunk's header: a part its sizes leave out, or make
// too small, keeps whatever its buffer held before, and the rows carry memory the file never
// defined. So each DWA chunk's header is checked against what the part's channels need for the
// chunk's pixels, as that decoder sorts the channels by the rules the chunk carries: lossy DCT
// (blocks of 8 x 8: a DC value each, zlib-compressed, and run-length coded AC values), run-length
// coded, or the rest (unknown), zlib-compressed as they are. What the decoder checks itself
// (that the AC, DC and run-length data decode to the counts given) is left to it; the unknown
// data, whose length it does not check, is inflated here.

// The header: eleven 64-bit little-endian fields, in this order.
enum DwaField {
  kDwaVersion,
  kDwaUnknownUncompressed,
  kDwaUnknownCompressed,
  kDwaAcCompressed,
  kDwaDcCompressed,
  kDwaRleCompressed,
  kDwaRleUncompressed,
  kDwaRleRaw,
  kDwaAcCount,
  kDwaDcCount,
  kDwaAcCompression,
  kDwaFields
};
enum DwaScheme { kDwaUnknown, kDwaLossyDct, kDwaRle };

// A channel whose name ends in `suffix` (after its last '.'), of `type`, takes `scheme`; of the
// rules that match, the last counts.
struct DwaRule {
  std::string suffix;
  int scheme;
  int type;
  bool caseInsensitive;
};

// The rules of a chunk of version 0 or 1, which carries none.
const std::vector<DwaRule>& LegacyDwaRules() {
  static const std::vector<DwaRule> rules = [] {
    std::vector<DwaRule> list;
    for (const char* name :
         {"r", "red", "g", "grn", "green", "b", "blu", "blue", "y", "by", "ry"}) {
      for (int type : {EXR_PIXEL_HALF, EXR_PIXEL_FLOAT}) {
        list.push_back({name, kDwaLossyDct, type, true});
      }
    }
    for (int type : {EXR_PIXEL_UINT, EXR_PIXEL_HALF, EXR_PIXEL_FLOAT}) {
      list.push_back({"a", kDwaRle, type, true});
    }
    return list;
  }();
  return rules;
}

// Reads the rules a chunk of version 2 carries after its header: their size in bytes, its own two
// included, then for each a NUL-terminated suffix, a byte of flags (the colour-transform index
// plus one, the scheme, whether case is ignored) and the pixel type. `at` moves past them.
bool ReadDwaRules(const unsigned char* data, std::uint64_t size, std::uint64_t& at,
                  std::vector<DwaRule>& rules) {
  if (size - at < 2) return false;
  const std::uint64_t bytes = data[at] | std::uint64_t{data[at + 1]} << 8;
  if (bytes < 2 || size - at < bytes) return false;
  const std::uint64_t end = at + bytes;
  at += 2;
  while (at < end) {
    const auto* nul = static_cast<const unsigned char*>(std::memchr(data + at, 0, end - at));
    if (nul == nullptr || end - std::uint64_t(nul - data) < 3) return false;
    const std::uint64_t length = std::uint64_t(nul - (data + at));
    if (length > 255) return false;  // longer than any channel name
    const unsigned flags = nul[1], type = nul[2];
    const int scheme = int(flags >> 2 & 3);
    if ((flags >> 4) > 3 || scheme > kDwaRle || type > EXR_PIXEL_FLOAT) return false;
    rules.push_back({std::string(reinterpret_cast<const char*>(data + at), length), scheme,
                     int(type), (flags & 1) != 0});
    at += length + 3;
  }
  return true;
}

int DwaSchemeOf(const exr_attr_chlist_entry_t& channel, const std::vector<DwaRule>& rules) {
  const std::string_view name(channel.name.str, std::size_t(std::max(channel.name.length, 0)));
  const std::size_t dot = name.rfind('.');
  const std::string_view suffix = dot == std::string_view::npos ? name : name.substr(dot + 1);
  int scheme = kDwaUnknown;
  for (const DwaRule& rule : rules) {
    if (rule.type != channel.pixel_type || rule.suffix.size() != suffix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < suffix.size() && same; ++i) {
      const unsigned char c = static_cast<unsigned char>(suffix[i]);
      same = (rule.caseInsensitive ? char(std::tolower(c)) : char(c)) == rule.suffix[i];
    }
    if (same) scheme = rule.scheme;
  }
  return scheme;
}

// The samples of a channel sampled every `s` pixels among pixels a..b, as OpenEXR counts them.
std::int64_t SamplesIn(std::int64_t s, std::int64_t a, std::int64_t b) {
  auto floorDiv = [s](std::int64_t v) { return v >= 0 ? v / s : -((s - 1 - v) / s); };
  const std::int64_t first = floorDiv(a), last = floorDiv(b);
  return last - first + (first * s < a ? 0 : 1);
}

// Whether the chunk's header fits its pixels, x0..x0 + width - 1 by y0..y0 + height - 1, and its
// unknown data inflates to what they need. Running out of memory is std::bad_alloc.
bool DwaChunkFits(const exr_attr_chlist_t& channels, const unsigned char* data,
                  std::uint64_t size, std::int64_t x0, std::int64_t y0, std::int64_t width,
                  std::int64_t height) {
  std::uint64_t field[kDwaFields];
  std::uint64_t at = 8 * kDwaFields;
  if (size < at) return false;
  for (int f = 0; f < kDwaFields; ++f) {
    field[f] = 0;
    for (int b = 7; b >= 0; --b) field[f] = field[f] << 8 | data[8 * f + b];
  }
  std::vector<DwaRule> chunkRules;
  if (field[kDwaVersion] > 2) return false;
  if (field[kDwaVersion] == 2 && !ReadDwaRules(data, size, at, chunkRules)) return false;
  const std::vector<DwaRule>& rules = field[kDwaVersion] == 2 ? chunkRules : LegacyDwaRules();

  // What the channels need: bytes of unknown and of run-length coded samples, and DCT blocks.
  std::uint64_t unknown = 0, rle = 0, blocks = 0;
  for (int c = 0; c < channels.num_channels; ++c) {
    const exr_attr_chlist_entry_t& channel = channels.entries[c];
    if (channel.x_sampling < 1 || channel.y_sampling < 1) return false;
    const std::int64_t across = SamplesIn(channel.x_sampling, x0, x0 + width - 1);
    const std::int64_t down = SamplesIn(channel.y_sampling, y0, y0 + height - 1);
    const std::uint64_t samples = std::uint64_t(across) * std::uint64_t(down);
    const std::uint64_t bytes = samples * (channel.pixel_type == EXR_PIXEL_HALF ? 2 : 4);
    switch (DwaSchemeOf(channel, rules)) {
      case kDwaLossyDct:
        blocks += std::uint64_t((across + 7) / 8) * std::uint64_t((down + 7) / 8);
        break;
      case kDwaRle: rle += bytes; break;
      default: unknown += bytes; break;
    }
  }

  // The parts follow the header and rules, filling the rest of the chunk exactly.
  std::uint64_t rest = size - at;
  for (const int part : {kDwaUnknownCompressed, kDwaAcCompressed, kDwaDcCompressed,
                         kDwaRleCompressed}) {
    if (field[part] > rest) return false;
    rest -= field[part];
  }
  if (rest != 0) return false;
  // Each block has from 1 to 63 AC values, coded by Huffman (0) or zlib (1).
  const bool acFits =
      blocks == 0 ? field[kDwaAcCompressed] == 0 && field[kDwaAcCount] == 0
                  : field[kDwaAcCompressed] > 0 && field[kDwaAcCompression] <= 1 &&
                        field[kDwaAcCount] >= blocks && field[kDwaAcCount] <= 63 * blocks;
  if (!acFits || field[kDwaDcCount] != blocks || (blocks > 0) != (field[kDwaDcCompressed] > 0) ||
      field[kDwaRleRaw] != rle || (rle > 0) != (field[kDwaRleCompressed] > 0) ||
      field[kDwaUnknownUncompressed] != unknown ||
      (unknown > 0) != (field[kDwaUnknownCompressed] > 0)) {
    return false;
  }
  if (unknown == 0) return true;
  std::uint64_t length = 0;
  const int result = Inflate(data + at, field[kDwaUnknownCompressed], unknown, &length);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  return result == Z_OK && length == unknown;
}

// Decompresses chunks, unpacking nothing. The core library lets several threads read one context
// at once, each through a pipeline of its own: one decoder serves one thread.
class ChunkDecoder {
 public:
  ChunkDecoder(exr_const_context_t context, int part) : context_(context), part_(part) {}
  ~ChunkDecoder() {
    if (started_) exr_decoding_destroy(context_, &pipeline_);
  }
  exr_result_t Decode(const exr_chunk_info_t& chunk) {
    exr_result_t result = EXR_ERR_SUCCESS;
    if (!started_) {
      started_ = true;
      result = exr_decoding_initialize(context_, part_, &chunk, &pipeline_);
      if (result == EXR_ERR_SUCCESS) {
        result = exr_decoding_choose_default_routines(context_, part_, &pipeline_);
      }
    } else {
      result = exr_decoding_update(context_, part_, &chunk, &pipeline_);
    }
    return result == EXR_ERR_SUCCESS ? exr_decoding_run(context_, part_, &pipeline_) : result;
  }

 private:
  exr_const_context_t context_;
  int part_;
  exr_decode_pipeline_t pipeline_ = EXR_DECODE_PIPELINE_INITIALIZER;
  bool started_ = false;
};

// A chunk that does not hold its rows, or whose check ran out of memory.
struct Finding {
  enum class What { kDamaged, kOutOfMemory };
  std::int64_t chunk;
  What what;
  std::string detail;  // of a damaged chunk
};

// The chunks of a part, numbered top to bottom (tiles row by row, left to right), whatever their
// order in the file, shared among threads. Each takes the next chunk not yet taken; what counts is
// the finding of the lowest number, so the error does not depend on which thread was quicker, and
// chunks past a finding are not looked at.
class ChunkCheck {
 public:
  // `dwaChannels`: the part's channels, when its chunks are DWAA or DWAB.
  ChunkCheck(exr_const_context_t context, int part, bool tiled, std::int64_t count,
             std::int64_t across, const exr_attr_box2i_t& window, int tileWidth, int tileHeight,
             int rowsPerChunk, const exr_attr_chlist_t* dwaChannels)
      : context_(context),
        part_(part),
        tiled_(tiled),
        across_(across),
        firstColumn_(window.min.x),
        firstRow_(window.min.y),
        tileWidth_(tileWidth),
        tileHeight_(tileHeight),
        rowsPerChunk_(rowsPerChunk),
        dwaChannels_(dwaChannels),
        end_(count) {}

  // Run by each thread; throws nothing.
  void Work() {
    ChunkDecoder decoder(context_, part_);
    for (;;) {
      const std::int64_t chunk = next_.fetch_add(1);
      if (chunk >= end_.load()) return;
      std::optional<Finding> found;
      try {
        found = Check(decoder, chunk);
      } catch (const std::bad_alloc&) {
        found = Finding{chunk, Finding::What::kOutOfMemory, {}};
      }
      if (found) {
        // Every chunk this thread would take next lies further on.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!first_ || found->chunk < first_->chunk) first_ = std::move(found);
        end_.store(first_->chunk);
        return;
      }
    }
  }

  // Once every thread has finished.
  const std::optional<Finding>& first() const { return first_; }

  // The chunk's place in the file and its sizes, from the part's chunk offset table and the
  // chunk's leader.
  exr_result_t LookUp(std::int64_t index, exr_chunk_info_t* chunk) const {
    return tiled_ ? exr_read_tile_chunk_info(context_, part_, int(index % across_),
                                             int(index / across_), 0, 0, chunk)
                  : exr_read_scanline_chunk_info(context_, part_, RowOf(index), chunk);
  }

  // The chunk's place, as the error names it.
  std::string Where(std::int64_t chunk) const {
    if (tiled_) {
      return "tile " + std::to_string(chunk % across_) + ", " + std::to_string(chunk / across_) +
             ": ";
    }
    return "the chunk of row " + std::to_string(RowOf(chunk)) + ": ";
  }

 private:
  int RowOf(std::int64_t chunk) const { return int(firstRow_ + chunk * rowsPerChunk_); }

  std::optional<Finding> Check(ChunkDecoder& decoder, std::int64_t index) {
    exrCoreTrouble = {};
    exr_chunk_info_t chunk{};
    exr_result_t result = LookUp(index, &chunk);
    // Where compressing a chunk would not make it smaller, OpenEXR's writer stores it as it is,
    // and OpenEXR's C++ reader takes any chunk no smaller than its rows so, whatever the part's
    // compression. Such a chunk is checked by its length alone, as it is read: the core library's
    // decoder would refuse one of B44 or B44A.
    if (result == EXR_ERR_SUCCESS && chunk.packed_size >= chunk.unpacked_size) return std::nullopt;
    if (result == EXR_ERR_SUCCESS && chunk.compression == EXR_COMPRESSION_NONE) {
      return Finding{index, Finding::What::kDamaged,
                     std::to_string(chunk.packed_size) + " bytes of pixel data where " +
                         std::to_string(chunk.unpacked_size) + " are needed"};
    }
    if (result == EXR_ERR_SUCCESS && dwaChannels_ != nullptr) {
      std::vector<unsigned char> data(chunk.packed_size);
      result = exr_read_chunk(context_, part_, &chunk, data.data());
      if (result == EXR_ERR_SUCCESS) {
        // Its first pixel: a tile's, or the first of the chunk's rows.
        const std::int64_t x0 = tiled_ ? firstColumn_ + index % across_ * tileWidth_ : firstColumn_;
        const std::int64_t y0 = tiled_ ? firstRow_ + index / across_ * tileHeight_ : chunk.start_y;
        if (DwaChunkFits(*dwaChannels_, data.data(), chunk.packed_size, x0, y0, chunk.width,
                         chunk.height)) {
          return std::nullopt;
        }
        return Finding{index, Finding::What::kDamaged,
                       "its DWA sizes do not fit the pixels of its channels"};
      }
    } else if (result == EXR_ERR_SUCCESS) {
      result = decoder.Decode(chunk);
    }
    if (result == EXR_ERR_SUCCESS) return std::nullopt;
    if (exrCoreTrouble.allocationFailed ||
        ZlibRanOutOfMemory(context_, part_, chunk)) {
      return Finding{index, Finding::What::kOutOfMemory, {}};
    }
    return Finding{index, Finding::What::kDamaged, TroubleText(result)};
  }

  const exr_const_context_t context_;
  const int part_;
  const bool tiled_;
  const std::int64_t across_;  // tiles in a row of tiles
  const std::int64_t firstColumn_;
  const std::int64_t firstRow_;
  const std::int64_t tileWidth_;
  const std::int64_t tileHeight_;
  const std::int64_t rowsPerChunk_;
  const exr_attr_chlist_t* const dwaChannels_;
  std::atomic<std::int64_t> next_{0};
  std::atomic<std::int64_t> end_;  // no chunk from here on needs a look
  std::mutex mutex_;
  std::optional<Finding> first_;
};

// The core library loads a part's chunk offset table within the first look-up of one of its
// chunks, rebuilding a damaged table from the chunks' leaders, and keeps the table once loaded; a
// table it failed to load is loaded again by the next look-up. So the table is loaded here, by
// looking up the first chunk before the chunks are shared, and what the loading said is told as
// the table's. The library does not say whether its words were the table's or the first chunk's;
// the look-ups tell as far as they can: from a kept table, the first chunk looked up again says
// only what is its own, so what differs was said by the loading; and a failure that the last
// chunk's look-up repeats word for word is the loading failing again. Returns what the table's
// loading said, if anything.
std::optional<std::string> LoadTable(const ChunkCheck& check, std::int64_t last) {
  auto lookUp = [&check](std::int64_t index) {
    exrCoreTrouble = {};
    exr_chunk_info_t chunk{};
    const exr_result_t result = check.LookUp(index, &chunk);
    if (exrCoreTrouble.allocationFailed) throw std::bad_alloc();
    return std::make_pair(result, TroubleText(result));
  };
  const auto first = lookUp(0);
  if (lookUp(0) != first) return first.second;
  if (first.first != EXR_ERR_SUCCESS && last > 0 && lookUp(last) == first) return first.second;
  return std::nullopt;  // the first chunk's own fault, if any, is told when it is checked
}

}  // namespace

bool CheckExrChunks(const std::string& path, int fd, std::uint64_t size, int part, int threads) {
  // Some of the core library's decompressors (PIZ's) allocate through its default routines, not
  // the context's.
  static std::once_flag defaults;
  std::call_once(defaults, [] { exr_set_default_memory_routines(ExrCoreAllocate, std::free); });
  ExrCoreInput input{fd, size};
  exrCoreTrouble = {};
  ExrCoreFile file;
  auto failHeader = [&](exr_result_t result) {
    if (exrCoreTrouble.allocationFailed) throw std::bad_alloc();
    Fail(ImageErrorKind::kCorrupt, path,
         "damaged OpenEXR file: the header: " + TerminalText(TroubleText(result)));
  };
  exr_result_t result = file.Open(path, &input);
  // The library goes on past some allocations of its own that failed, with the header read
  // wrong: what it says of the file from there on may be memory's fault.
  if (exrCoreTrouble.allocationFailed) throw std::bad_alloc();
  if (result != EXR_ERR_SUCCESS) failHeader(result);
  const exr_const_context_t context = file.get();
  exr_storage_t storage = EXR_STORAGE_SCANLINE;
  exr_attr_box2i_t window{};
  result = exr_get_storage(context, part, &storage);
  if (result == EXR_ERR_SUCCESS) result = exr_get_data_window(context, part, &window);
  if (result != EXR_ERR_SUCCESS) failHeader(result);
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;

  const bool tiled = storage == EXR_STORAGE_TILED;
  std::int32_t tileWidth = 1, tileHeight = 1, rowsPerChunk = 1;
  result = tiled ? exr_get_tile_sizes(context, part, 0, 0, &tileWidth, &tileHeight)
                 : exr_get_scanlines_per_chunk(context, part, &rowsPerChunk);
  if (result == EXR_ERR_SUCCESS && (tileWidth < 1 || tileHeight < 1 || rowsPerChunk < 1)) {
    result = EXR_ERR_INVALID_ATTR;  // the chunks below could not be counted
  }
  if (result != EXR_ERR_SUCCESS) failHeader(result);
  exr_compression_t compression = EXR_COMPRESSION_NONE;
  const exr_attr_chlist_t* channels = nullptr;
  result = exr_get_compression(context, part, &compression);
  if (result == EXR_ERR_SUCCESS) result = exr_get_channels(context, part, &channels);
  if (result != EXR_ERR_SUCCESS) failHeader(result);
  const bool dwa = compression == EXR_COMPRESSION_DWAA || compression == EXR_COMPRESSION_DWAB;
  // Of a tiled part, the full-resolution tiles; of a scanline part, one column of chunks.
  const std::int64_t across = tiled ? (width + tileWidth - 1) / tileWidth : 1;
  const std::int64_t down =
      tiled ? (height + tileHeight - 1) / tileHeight : (height + rowsPerChunk - 1) / rowsPerChunk;
  ChunkCheck check(context, part, tiled, across * down, across, window, tileWidth, tileHeight,
                   rowsPerChunk, dwa ? channels : nullptr);
  if (const std::optional<std::string> table = LoadTable(check, across * down - 1)) {
    Fail(ImageErrorKind::kCorrupt, path,
         "damaged OpenEXR file: the chunk offset table: " + TerminalText(*table));
  }

  // This thread works too; fewer helpers than asked for are enough when no more can be started.
  const std::int64_t helping = std::min<std::int64_t>(threads, across * down) - 1;
  std::vector<std::thread> helpers;
  helpers.reserve(std::size_t(std::max<std::int64_t>(helping, 0)));
  {
    // The helpers start with the cleanup signals held back and keep them so (tools/atomic_file.h).
    const CleanupSignalsHeld held;
    for (std::int64_t i = 0; i < helping; ++i) {
      try {
        helpers.emplace_back([&check] { check.Work(); });
      } catch (const std::exception&) {
        // No thread to be had (std::system_error) or no memory for one (std::bad_alloc): either
        // must end the loop here, as leaving with helpers running would terminate the process.
        break;
      }
    }
  }
  check.Work();
  for (std::thread& helper : helpers) helper.join();

  const std::optional<Finding>& first = check.first();
  if (!first) return !dwa;  // DWA chunks were checked by their headers, not decompressed
  if (first->what == Finding::What::kOutOfMemory) throw std::bad_alloc();
  Fail(ImageErrorKind::kCorrupt, path,
       "damaged OpenEXR file: " + check.Where(first->chunk) + TerminalText(first->detail));
}

}  // namespace tavu::render
