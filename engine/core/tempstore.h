// TPxFileBuffer: the temporary file behind a buffer in temporary-file
// storage, plus the process-wide temporary-folder setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The folder for temporary row stores; empty means the system's temporary
// folder. Process-wide, set before images are allocated.
void SetPxTempFolder(const std::string& folder);
std::string PxTempFolder();
// Creates the folder and its parents when missing; throws EPxError
// "Cannot Create Directory" for an empty path.
void ForceDirectories(const std::string& path);

class TPxFileBuffer {
 public:
  TPxFileBuffer() = default;
  ~TPxFileBuffer() { Close(); }
  TPxFileBuffer(const TPxFileBuffer&) = delete;
  TPxFileBuffer& operator=(const TPxFileBuffer&) = delete;
  void Swap(TPxFileBuffer& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
  }

  // Creates a new temporary file of size bytes (zero-filled by the file
  // system). Answers false when it cannot be created or sized.
  bool Create(int64_t size);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t FileSize() const { return size_; }

  // Whole transfers at an offset; false on a short read or write.
  bool ReadAt(int64_t offset, void* buffer, size_t count) const;
  bool WriteAt(int64_t offset, const void* buffer, size_t count);
  // Copies the first count bytes of another store into this one.
  bool CopyFrom(const TPxFileBuffer& src, int64_t count);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};
