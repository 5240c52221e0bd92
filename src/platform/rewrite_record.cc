#include "platform/rewrite_record.h"

#include <algorithm>
#include <type_traits>

namespace {

// The head: the mark, then six little-endian 64-bit numbers.
constexpr std::string_view kMark = "sceneryreg-rewrite-1";
static_assert(kMark.size() + size_t{6} * 8 == kRewriteHeadLength);

// 64-bit FNV-1a of the units (bytes or UTF-16 units), each taken as unsigned.
template <typename Unit>
uint64_t Fnv1a(std::basic_string_view<Unit> units) {
  uint64_t hash = 0xcbf29ce484222325;
  for (const Unit unit : units) {
    hash = (hash ^ static_cast<std::make_unsigned_t<Unit>>(unit)) * 0x100000001b3;
  }
  return hash;
}

// A copy cut short or damaged fails it; no one is expected to forge one, since only
// a copy of the running user's own is ever read.
uint64_t Checksum(std::string_view bytes) { return Fnv1a(bytes); }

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

std::string EncodeRewriteRecord(const RewriteRecord& record) {
  std::string bytes;
  bytes.reserve(kRewriteHeadLength + record.newText.size() + record.oldText.size());
  bytes += kMark;
  AppendNumber(&bytes, record.volume);
  AppendNumber(&bytes, record.index);
  AppendNumber(&bytes, record.birth);
  AppendNumber(&bytes, record.newText.size());
  AppendNumber(&bytes, record.oldText.size());
  AppendNumber(&bytes, 0);  // the checksum, once the contents are in
  bytes += record.newText;
  bytes += record.oldText;
  const uint64_t checksum = Checksum(std::string_view(bytes).substr(kRewriteHeadLength));
  for (int shift = 0; shift < 64; shift += 8) {
    bytes[kRewriteHeadLength - 8 + static_cast<size_t>(shift / 8)] =
        static_cast<char>((checksum >> shift) & 0xff);
  }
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
  const uint64_t oldLength = NumberAt(bytes, numbers + 32);
  if (newLength > content.size() || oldLength != content.size() - newLength) return false;
  if (Checksum(content) != NumberAt(bytes, numbers + 40)) return false;
  record->volume = NumberAt(bytes, numbers);
  record->index = NumberAt(bytes, numbers + 8);
  record->birth = NumberAt(bytes, numbers + 16);
  record->newText.assign(content.substr(0, newLength));
  record->oldText.assign(content.substr(newLength));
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
