#include "platform/rewrite_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// The head: the mark, then seven little-endian 64-bit numbers.
constexpr std::string_view kMark = "sceneryreg-rewrite-1";
static_assert(kMark.size() + size_t{7} * 8 == kRewriteHeadLength);

// 64-bit FNV-1a of the units (bytes or UTF-16 units), each taken as unsigned.
template <typename Unit>
uint64_t Fnv1a(std::basic_string_view<Unit> units) {
  uint64_t hash = 0xcbf29ce484222325;
  for (const Unit unit : units) {
    hash = (hash ^ static_cast<std::make_unsigned_t<Unit>>(unit)) * 0x100000001b3;
  }
  return hash;
}

// A record cut short or damaged fails it; no one is expected to forge one, since only a
// record of the running user's own is ever read. It goes on from hash, so that pieces
// checked one after another give what the whole gives. Eight bytes a step, in the machine's byte
// order (a record is read where it was written): a library's record is checked in a few
// milliseconds, where a byte a step took tens.
uint64_t Checksum(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325) {
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * 0x9e3779b97f4a7c15;
    hash ^= hash >> 32;
  }
  for (; at < bytes.size(); ++at) {
    hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3;
  }
  return hash;
}

// How many bytes the two texts begin with alike. Compared a block at a time with memcmp,
// which is many times faster than a byte at a time over a library of megabytes.
size_t SharedStartLength(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t shorter = std::min(a.size(), b.size());
  size_t at = 0;
  while (at + kBlock <= shorter && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) {
    at += kBlock;
  }
  while (at < shorter && a[at] == b[at]) ++at;
  return at;
}

std::string NameOfPathHash(uint64_t pathHash) {
  std::string name = "rewrite-";
  for (int shift = 60; shift >= 0; shift -= 4) {
    name += "0123456789abcdef"[(pathHash >> shift) & 0xf];
  }
  return name;
}

void AppendNumber(std::string* bytes, uint64_t number) {
  for (int shift = 0; shift < 64; shift += 8) {
    bytes->push_back(static_cast<char>((number >> shift) & 0xff));
  }
}

uint64_t NumberAt(std::string_view bytes, size_t at) {
  uint64_t number = 0;
  for (int i = 7; i >= 0; --i) {
    number = (number << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return number;
}

}  // namespace

size_t RewriteRecordLength(std::string_view oldText, std::string_view newText) {
  return kRewriteHeadLength + newText.size() + oldText.size() - SharedStartLength(oldText, newText);
}

void AppendRewriteRecord(uint64_t volume, uint64_t index, uint64_t birth, std::string_view oldText,
                         std::string_view newText, std::string* bytes) {
  // The old content is kept from where it first differs from the new: the start they share is
  // in the new content already, and an addition shares all of the old.
  const size_t shared = SharedStartLength(oldText, newText);
  const std::string_view oldRest = oldText.substr(shared);
  bytes->reserve(bytes->size() + kRewriteHeadLength + newText.size() + oldRest.size());
  *bytes += kMark;
  AppendNumber(bytes, volume);
  AppendNumber(bytes, index);
  AppendNumber(bytes, birth);
  AppendNumber(bytes, newText.size());
  AppendNumber(bytes, shared);
  AppendNumber(bytes, oldRest.size());
  AppendNumber(bytes, Checksum(oldRest, Checksum(newText)));
  *bytes += newText;
  *bytes += oldRest;
}

std::string EncodeRewriteRecord(const RewriteRecord& record) {
  std::string bytes;
  AppendRewriteRecord(record.volume, record.index, record.birth, record.oldText, record.newText,
                      &bytes);
  return bytes;
}

std::string RewriteRecordName(std::string_view pathBytes) {
  return NameOfPathHash(Fnv1a(pathBytes));
}

std::string RewriteRecordName(std::u16string_view pathUnits) {
  return NameOfPathHash(Fnv1a(pathUnits));
}

bool LooksLikeRewriteRecord(std::string_view bytes) {
  // A record cut within its mark, or before any byte of it, is one still.
  return bytes.size() < kMark.size() ? kMark.substr(0, bytes.size()) == bytes
                                     : bytes.substr(0, kMark.size()) == kMark;
}

bool DecodeRewriteRecord(std::string_view bytes, RewriteRecord* record) {
  if (!LooksLikeRewriteRecord(bytes) || bytes.size() < kRewriteHeadLength) return false;
  const std::string_view content = bytes.substr(kRewriteHeadLength);
  const size_t numbers = kMark.size();
  const uint64_t newLength = NumberAt(bytes, numbers + 24);
  const uint64_t shared = NumberAt(bytes, numbers + 32);
  const uint64_t oldRestLength = NumberAt(bytes, numbers + 40);
  if (newLength > content.size() || oldRestLength != content.size() - newLength ||
      shared > newLength) {
    return false;
  }
  if (Checksum(content.substr(newLength), Checksum(content.substr(0, newLength))) !=
      NumberAt(bytes, numbers + 48)) {
    return false;
  }
  record->volume = NumberAt(bytes, numbers);
  record->index = NumberAt(bytes, numbers + 8);
  record->birth = NumberAt(bytes, numbers + 16);
  record->newText.assign(content.substr(0, newLength));
  record->oldText.assign(content.substr(0, shared));
  record->oldText.append(content.substr(newLength));
  return true;
}

RewriteState StateAgainstRewrite(std::string_view current, const RewriteRecord& record) {
  const std::string_view oldText = record.oldText;
  const std::string_view newText = record.newText;
  if (current == newText) return RewriteState::kDone;
  if (current == oldText) return RewriteState::kNotBegun;
  // The rewrite writes from the start and cuts the file to the new length last: before
  // the cut the file is at least as long as the old content and no longer than both.
  const size_t longest = std::max(oldText.size(), newText.size());
  if (current.size() != newText.size() &&
      (current.size() < oldText.size() || current.size() > longest)) {
    return RewriteState::kChangedSince;
  }
  for (size_t at = 0; at < current.size(); ++at) {
    const bool isOld = at < oldText.size() && current[at] == oldText[at];
    const bool isNew = at < newText.size() && current[at] == newText[at];
    if (!isOld && !isNew) return RewriteState::kChangedSince;
  }
  return RewriteState::kPartlyWritten;
}
