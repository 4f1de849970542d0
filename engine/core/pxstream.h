// The engine's byte streams: an abstract stream with an inline byte-read
// fast path, a buffered file stream and a growable memory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TPxStream {
 public:
  virtual ~TPxStream() = default;

  // Reads up to count bytes; answers how many were read (0 at the end).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes up to count bytes; answers how many were accepted.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; answers the new position, or -1 when refused.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

  // One byte, or -1 at the end. Inline so codecs can read item by item
  // without a virtual call per byte.
  int ReadByte() {
    if (rcur_ < rend_) return *rcur_++;
    return ReadByteSlow();
  }
  // True when exactly count bytes were read.
  bool ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }
  bool WriteExact(const void* buffer, size_t count) { return Write(buffer, count) == count; }

  // Little- and big-endian helpers; a short read sets ok to false.
  uint16_t ReadU16LE(bool& ok);
  uint32_t ReadU32LE(bool& ok);
  uint16_t ReadU16BE(bool& ok);
  uint32_t ReadU32BE(bool& ok);

 protected:
  virtual int ReadByteSlow();

  // The read window: bytes [rcur_, rend_) are the stream's next bytes.
  // Subclasses keep it consistent with their position.
  const uint8_t* rcur_ = nullptr;
  const uint8_t* rend_ = nullptr;
};

// A file stream with a 64 KiB buffer for both reading and writing.
class TPxFileStream : public TPxStream {
 public:
  enum TMode { fmOpenRead, fmCreate, fmOpenReadWrite };
  TPxFileStream() = default;
  ~TPxFileStream() override;
  TPxFileStream(const TPxFileStream&) = delete;
  TPxFileStream& operator=(const TPxFileStream&) = delete;

  // Opens the file; answers false (with errno set) when it cannot.
  bool Open(const std::string& path, TMode mode);
  // Flushes pending writes and closes; answers false when the flush or
  // close failed.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& FileName() const { return path_; }

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Writes buffered bytes to the file; false on a short write.
  bool Flush();

 protected:
  int ReadByteSlow() override;

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  bool FillReadBuffer();
  void DropReadBuffer();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<uint8_t> buf_;
  int64_t bufPos_ = 0;   // file offset of buf_[0]
  size_t wlen_ = 0;      // pending write bytes in buf_
  bool writeError_ = false;
};

// A stream over a growable block of memory.
class TPxMemoryStream : public TPxStream {
 public:
  TPxMemoryStream() = default;
  // A stream over a copy of the given bytes, positioned at 0.
  TPxMemoryStream(const void* data, size_t size);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const uint8_t* Data() const { return data_.data(); }
  std::vector<uint8_t>& Bytes() { return data_; }
  void Clear();
  // Replaces the contents; the position goes to 0.
  void Assign(const void* data, size_t size);

 private:
  size_t Pos() const { return rcur_ ? static_cast<size_t>(rcur_ - data_.data()) : detached_; }
  void SetWindow(size_t pos);
  std::vector<uint8_t> data_;
  size_t detached_ = 0;  // the position while no window exists (empty data or past the end)
};

// Reads a whole file into memory; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
