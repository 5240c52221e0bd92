// The checksums that guard a record of a rewrite in place (rewrite_record.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// A checksum of bytes handed over in pieces of any size, the same for any split. A record
/// cut short or damaged fails it, and so does a head of the file that was changed; no one is
/// expected to forge one, since only a record of the running user's own is ever read. Four
/// lanes take eight bytes each of every 32, in the machine's byte order (a record is read
/// where it was written), so that the processor works on them side by side: the head of a
/// library of 64 MiB is checked in a few milliseconds.
class StreamChecksum {
 public:
  void Add(std::string_view bytes);
  uint64_t Value() const;

 private:
  static constexpr size_t kBlock = 32;
  static constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15;

  void AddBlock(const char* block);

  uint64_t lanes_[4] = {0xcbf29ce484222325, 0x84222325cbf29ce4, 0x9ce484222325cbf2,
                        0x2325cbf29ce48422};
  char pending_[kBlock] = {};
  size_t pendingLength_ = 0;
  uint64_t length_ = 0;
};

/// StreamChecksum of the bytes in one piece.
uint64_t Checksum(std::string_view bytes);

/// The checksum of earlier versions' records, which goes on from hash: eight bytes a step, in
/// the machine's byte order.
uint64_t EarlierChecksum(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325);
