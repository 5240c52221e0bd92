/*
 * Hashes bytes by xor, multiplication and shifts on 64-bit words. Add cuts its input into 32-byte
 * blocks and keeps a shorter tail in pending_ for the next call; Value folds the length, the lanes
 * and that tail into one number and changes nothing, so adding may go on afterwards.
 * EarlierChecksum is a separate chain with a single running hash.
 */
#include "platform/stream_checksum.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t WordAt(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

}  // namespace

void StreamChecksum::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (pendingLength_ > 0) {
    // With 20 bytes pending, a piece of 50 gives 12 to fill the block; of the other 38, 32 go
    // straight through and 6 wait.
    const size_t taken = std::min(bytes.size(), kBlock - pendingLength_);
    std::memcpy(pending_ + pendingLength_, bytes.data(), taken);
    pendingLength_ += taken;
    bytes.remove_prefix(taken);
    if (pendingLength_ < kBlock) return;
    AddBlock(pending_);
    pendingLength_ = 0;
  }
  for (; bytes.size() >= kBlock; bytes.remove_prefix(kBlock)) AddBlock(bytes.data());
  std::memcpy(pending_, bytes.data(), bytes.size());
  pendingLength_ = bytes.size();
}

uint64_t StreamChecksum::Value() const {
  uint64_t hash = length_ * kMultiplier;
  for (const uint64_t lane : lanes_) {
    hash = (hash ^ lane) * kMultiplier;
    hash ^= hash >> 32;
  }
  for (size_t at = 0; at < pendingLength_; ++at) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
    hash = (hash ^ static_cast<unsigned char>(pending_[at])) * 0x100000001b3;
  }
  return hash ^ (hash >> 29);
}

// Each step of a lane is one-to-one, so that a single changed word always shows.
void StreamChecksum::AddBlock(const char* block) {
  for (size_t lane = 0; lane < 4; ++lane) {
    const uint64_t value = (lanes_[lane] ^ WordAt(block + 8 * lane)) * kMultiplier;
    lanes_[lane] = value ^ (value >> 31);
  }
}

uint64_t Checksum(std::string_view bytes) {
  StreamChecksum checksum;
  checksum.Add(bytes);
  return checksum.Value();
}

uint64_t EarlierChecksum(std::string_view bytes, uint64_t hash) {
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    hash = (hash ^ WordAt(bytes.data() + at)) * 0x9e3779b97f4a7c15;
    hash ^= hash >> 32;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3;
  }
  return hash;
}
