#include "formats/libs/pngidat.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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
  // The band now held.
  int32_t rows = 0;
  bool first = false, last = false;
  size_t packedBytes = 0;  // deflate data, without header and trailer
  uLong adler = 1;
  bool ok = false;
  bool packedDone = false;  // guarded by the crew's lock
};

// One zlib deflater, reset for every band it packs. The default strategy:
// on filtered photographs it is faster than the filtered one and the files
// differ by a few hundredths of a percent.
struct Deflater {
  z_stream z{};
  bool ready = false;
  explicit Deflater(int level) {
    ready = deflateInit2(&z, std::clamp(level, 0, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

void PackBand(Slot& s, z_stream& z, const TPngImageData& image) {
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
  s.ok = deflateReset(&z) == Z_OK;
  z.next_out = s.packed.data() + 2;
  const size_t room = s.packed.size() - 6;
  size_t done = 0;
  while (s.ok) {
    const size_t piece = std::min(in - done, kZlibPiece);
    z.next_in = s.filtered.data() + done;
    z.avail_in = static_cast<uInt>(piece);
    done += piece;
    const bool end = done == in;
    const int flush = !end ? Z_NO_FLUSH : s.last ? Z_FINISH : Z_SYNC_FLUSH;
    const size_t used = static_cast<size_t>(z.next_out - (s.packed.data() + 2));
    z.avail_out = static_cast<uInt>(std::min(room - used, kZlibPiece));
    const int rc = deflate(&z, flush);
    // The output holds a whole band's worst case, so each call consumes
    // all its input and completes its flush.
    s.ok = z.avail_in == 0 && (flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK);
    if (end) break;
  }
  s.packedBytes = static_cast<size_t>(z.next_out - (s.packed.data() + 2));
}

// Threads that pack the bands handed to them, in any order; the writing
// thread fills the slots and writes the packed bands in order.
class Crew {
 public:
  Crew(std::vector<Slot>& slots, const TPngImageData& image, int threads) : slots_(slots), image_(image) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  void Hand(size_t slot) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      slots_[slot].packedDone = false;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  void AwaitPacked(size_t slot) {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return slots_[slot].packedDone; });
  }

 private:
  void Work() {
    Deflater d(image_.level);
    for (;;) {
      size_t slot;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      Slot& s = slots_[slot];
      if (d.ready) PackBand(s, d.z, image_);
      else s.ok = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        s.packedDone = true;
      }
      done_.notify_all();
    }
  }
  std::vector<Slot>& slots_;
  const TPngImageData& image_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::deque<size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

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
  const int threads = std::max(1, std::min(ThreadCount(), bands));
  // Two slots per thread: the writing thread fills one while the other is
  // packed. A single band is packed on the writing thread.
  const int slots = threads == 1 ? 1 : std::min(2 * threads, bands);
  const int64_t bandIn = PxCheckedBytes(bandRows, static_cast<int64_t>(rb) + 1);
  if (bandIn < 0) return TakeDecodeMemory(-1, pr, "the PNG encoder");
  // Room for the worst case of deflate (stored blocks and the flush
  // marker) plus the zlib header and trailer.
  const int64_t packedRoom = bandIn + (bandIn >> 10) + 64;

  std::vector<Slot> slot(static_cast<size_t>(slots));
  if (!TakeDecodeMemory(kDeflaterBytes * threads, pr, "the PNG encoder")) return false;
  struct Charge {
    int64_t bytes;
    ~Charge() { GiveDecodeMemory(bytes); }
  } charge{kDeflaterBytes * threads};
  for (Slot& s : slot) {
    if (!s.raw.Allocate((static_cast<int64_t>(bandRows) + 1) * static_cast<int64_t>(rb), pr, "the PNG encoder") ||
        !s.filtered.Allocate(bandIn, pr, "the PNG encoder") ||
        !s.choices.Allocate(image.filter == TPngFilterChoice::Smallest ? 4 * static_cast<int64_t>(rb) : 0, pr,
                            "the PNG encoder") ||
        !s.packed.Allocate(packedRoom, pr, "the PNG encoder"))
      return false;
  }
  std::unique_ptr<Deflater> own;
  std::unique_ptr<Crew> crew;
  if (threads == 1) {
    own = std::make_unique<Deflater>(image.level);
    if (!own->ready) return pr.Fail("The PNG encoder could not start"), false;
  } else {
    crew = std::make_unique<Crew>(slot, image, threads);
  }

  uLong adler = 1;
  int32_t written = 0;  // bands in the file
  // Writes band b, packed by now or soon, from its slot.
  auto writeBand = [&](int32_t b) {
    Slot& s = slot[static_cast<size_t>(b % slots)];
    if (crew) crew->AwaitPacked(static_cast<size_t>(b % slots));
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
    ++written;
    return !pr.Aborted();
  };

  const uint8_t* lastRow = nullptr;  // the bottom row of the band before
  for (int32_t band = 0; band < bands; ++band) {
    // The slot is free once the band it held is in the file.
    while (written <= band - slots)
      if (!writeBand(written)) return false;
    Slot& s = slot[static_cast<size_t>(band % slots)];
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
    if (pr.Aborted()) return false;
    if (crew) {
      crew->Hand(static_cast<size_t>(band % slots));
    } else {
      PackBand(s, own->z, image);
    }
  }
  while (written < bands)
    if (!writeBand(written)) return false;
  return true;
}
