#include "formats/libs/pngidat.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/decodebudget.h"
#include "core/progress.h"
#include "core/pxstream.h"

namespace {

// About this much filtered data per band: large enough that restarting the
// deflate window costs well under a percent of the file, small enough that
// a 12-megapixel picture gives dozens of bands to share out.
constexpr size_t kBandBytes = size_t{1} << 20;
// zlib's own memory per deflater at window 15 and memory level 8.
constexpr int64_t kDeflaterBytes = 272 * 1024;
// Largest piece handed to zlib at once (its counters are 32-bit).
constexpr size_t kZlibPiece = size_t{1} << 30;

std::atomic<int> g_threads{0};

int ThreadCount() {
  const int set = g_threads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

void PutBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The two bytes that open a zlib stream with a 32 KiB window, its level
// class as zlib itself writes it.
void ZlibHeader(int level, uint8_t* out) {
  const unsigned cmf = 0x78;
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned flg = flevel << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<uint8_t>(cmf);
  out[1] = static_cast<uint8_t>(flg);
}

// One chunk: length, type, data, CRC of type and data. Data longer than a
// chunk may hold is split over several chunks of the same type.
bool WriteChunks(TPxStream& stream, TProgressRec& pr, const char* type, const uint8_t* data, size_t length) {
  do {
    const size_t part = std::min(length, kZlibPiece);
    uint8_t head[8];
    PutBigEndian(head, static_cast<uint32_t>(part));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32_z(crc, data, part);
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    if (!CheckedWrite(pr, stream, head, 8) || !CheckedWrite(pr, stream, data, part) ||
        !CheckedWrite(pr, stream, tail, 4))
      return false;
    data += part;
    length -= part;
  } while (length > 0);
  return true;
}

// The buffers of one band in flight and the deflater that packs them.
struct Slot {
  TPxScratch<uint8_t> raw;       // the row above the band, then its rows
  TPxScratch<uint8_t> filtered;  // filter byte and filtered bytes per row
  TPxScratch<uint8_t> choices;   // the candidate rows of the per-row choice
  TPxScratch<uint8_t> packed;    // 2 bytes of zlib header, deflate data, 4 of Adler-32
  z_stream z{};
  bool zReady = false;
  // The band now held.
  int32_t rows = 0;
  bool first = false, last = false;
  size_t packedBytes = 0;  // deflate data, without header and trailer
  uLong adler = 1;
  bool ok = false;

  ~Slot() {
    if (zReady) deflateEnd(&z);
  }
};

void PackBand(Slot& s, const TPngImageData& image) {
  const size_t rb = image.rowBytes;
  const uint8_t* above = s.first ? nullptr : s.raw.data();
  for (int32_t r = 0; r < s.rows; ++r) {
    const uint8_t* cur = s.raw.data() + (static_cast<size_t>(r) + 1) * rb;
    FilterPngRow(image.filter, above, cur, rb, image.bpp, s.filtered.data() + static_cast<size_t>(r) * (rb + 1),
                 s.choices.data());
    above = cur;
  }
  const size_t in = static_cast<size_t>(s.rows) * (rb + 1);
  s.adler = adler32_z(1, s.filtered.data(), in);
  s.ok = deflateReset(&s.z) == Z_OK;
  s.z.next_out = s.packed.data() + 2;
  const size_t room = s.packed.size() - 6;
  size_t done = 0;
  while (s.ok) {
    const size_t piece = std::min(in - done, kZlibPiece);
    s.z.next_in = s.filtered.data() + done;
    s.z.avail_in = static_cast<uInt>(piece);
    done += piece;
    const bool end = done == in;
    const int flush = !end ? Z_NO_FLUSH : s.last ? Z_FINISH : Z_SYNC_FLUSH;
    const size_t used = static_cast<size_t>(s.z.next_out - (s.packed.data() + 2));
    s.z.avail_out = static_cast<uInt>(std::min(room - used, kZlibPiece));
    const int rc = deflate(&s.z, flush);
    // The output holds a whole band's worst case, so each call consumes
    // all its input and completes its flush.
    s.ok = s.z.avail_in == 0 && (flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK);
    if (end) break;
  }
  s.packedBytes = static_cast<size_t>(s.z.next_out - (s.packed.data() + 2));
}

}  // namespace

int32_t PngBandRows(size_t rowBytes) {
  return static_cast<int32_t>(std::max<size_t>(1, kBandBytes / (rowBytes + 1)));
}

void SetPngWriteThreads(int threads) { g_threads.store(std::max(0, threads), std::memory_order_relaxed); }

bool WritePngImageData(TPxStream& stream, const TPngImageData& image, const TPngRowBuilder& buildRow,
                       TProgressRec& pr) {
  const size_t rb = image.rowBytes;
  const int32_t bandRows = PngBandRows(rb);
  const int32_t bands = (image.height + bandRows - 1) / bandRows;
  const int slots = std::max(1, std::min(ThreadCount(), bands));
  const int64_t bandIn = PxCheckedBytes(bandRows, static_cast<int64_t>(rb) + 1);
  if (bandIn < 0) return TakeDecodeMemory(-1, pr, "the PNG encoder");
  // Room for the worst case of deflate (stored blocks and the flush
  // marker) plus the zlib header and trailer.
  const int64_t packedRoom = bandIn + (bandIn >> 10) + 64;

  std::vector<Slot> slot(static_cast<size_t>(slots));
  if (!TakeDecodeMemory(kDeflaterBytes * slots, pr, "the PNG encoder")) return false;
  struct Charge {
    int64_t bytes;
    ~Charge() { GiveDecodeMemory(bytes); }
  } charge{kDeflaterBytes * slots};
  const int strategy = image.filter == TPngFilterChoice::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
  for (Slot& s : slot) {
    if (!s.raw.Allocate((static_cast<int64_t>(bandRows) + 1) * static_cast<int64_t>(rb), pr, "the PNG encoder") ||
        !s.filtered.Allocate(bandIn, pr, "the PNG encoder") ||
        !s.choices.Allocate(image.filter == TPngFilterChoice::Smallest ? 4 * static_cast<int64_t>(rb) : 0, pr,
                            "the PNG encoder") ||
        !s.packed.Allocate(packedRoom, pr, "the PNG encoder"))
      return false;
    s.zReady = deflateInit2(&s.z, std::clamp(image.level, 0, 9), Z_DEFLATED, -15, 8, strategy) == Z_OK;
    if (!s.zReady) return pr.Fail("The PNG encoder could not start"), false;
  }

  uLong adler = 1;
  const uint8_t* lastRow = nullptr;  // the bottom row of the band before
  for (int32_t firstBand = 0; firstBand < bands; firstBand += slots) {
    const int busy = std::min(slots, bands - firstBand);
    if (pr.Aborted()) return false;
    for (int k = 0; k < busy; ++k) {
      Slot& s = slot[static_cast<size_t>(k)];
      const int32_t band = firstBand + k;
      const int32_t y0 = band * bandRows;
      s.rows = std::min(bandRows, image.height - y0);
      s.first = band == 0;
      s.last = band == bands - 1;
      if (lastRow) std::memcpy(s.raw.data(), lastRow, rb);
      for (int32_t r = 0; r < s.rows; ++r) {
        uint8_t* row = s.raw.data() + (static_cast<size_t>(r) + 1) * rb;
        buildRow(y0 + r, row);
        lastRow = row;
      }
    }
    std::vector<std::thread> helpers;
    for (int k = 1; k < busy; ++k) helpers.emplace_back(PackBand, std::ref(slot[static_cast<size_t>(k)]), std::cref(image));
    PackBand(slot[0], image);
    for (std::thread& t : helpers) t.join();
    for (int k = 0; k < busy; ++k) {
      Slot& s = slot[static_cast<size_t>(k)];
      if (!s.ok) return pr.Fail("The PNG encoder failed"), false;
      const size_t inBytes = static_cast<size_t>(s.rows) * (rb + 1);
      adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(inBytes));
      uint8_t* begin = s.packed.data() + 2;
      size_t length = s.packedBytes;
      if (s.first) {
        begin -= 2;
        length += 2;
        ZlibHeader(image.level, begin);
      }
      if (s.last) {
        PutBigEndian(begin + length, static_cast<uint32_t>(adler));
        length += 4;
      }
      if (!WriteChunks(stream, pr, "IDAT", begin, length)) return false;
      // Rows count as done once they are in the file.
      for (int32_t r = 0; r < s.rows; ++r) pr.Step();
      if (pr.Aborted()) return false;
    }
  }
  return true;
}
