#include "platform/rewrite_record.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/stream_checksum.h"

namespace {

// The head: the mark, then nine little-endian 64-bit numbers at these places.
constexpr std::string_view kMark = "sceneryreg-rewrite-2";
constexpr size_t kVolumeAt = 20;
constexpr size_t kIndexAt = 28;
constexpr size_t kBirthAt = 36;
constexpr size_t kNewLengthAt = 44;
constexpr size_t kHeadLengthAt = 52;
constexpr size_t kOldLengthAt = 60;
constexpr size_t kCutLengthAt = 68;
constexpr size_t kInsertedLengthAt = 76;
constexpr size_t kHeadChecksumAt = 84;
static_assert(kHeadChecksumAt + 8 == kRewriteHeadLength);
constexpr size_t kChecksumLength = 8;

// Earlier versions kept the whole new content and the old from where it first differed, after
// a head of 76 bytes: the mark, the volume, index and birth, the new length, the length of the
// start the two share, the length of the old content kept, and a checksum of what follows.
constexpr std::string_view kEarlierMark = "sceneryreg-rewrite-1";
constexpr size_t kEarlierHeadLength = 76;

// The file is compared with the new content a piece of this size at a time.
constexpr size_t kComparePiece = size_t{1} << 20;

// 64-bit FNV-1a of the units (bytes or UTF-16 units), each taken as unsigned.
template <typename Unit>
uint64_t Fnv1a(std::basic_string_view<Unit> units) {
  uint64_t hash = 0xcbf29ce484222325;
  for (const Unit unit : units) {
    hash = (hash ^ static_cast<std::make_unsigned_t<Unit>>(unit)) * 0x100000001b3;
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

// How many bytes the two texts end with alike.
size_t SharedEndLength(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 4096;
  const size_t shorter = std::min(a.size(), b.size());
  const char* aEnd = a.data() + a.size();
  const char* bEnd = b.data() + b.size();
  size_t same = 0;
  while (same + kBlock <= shorter &&
         std::memcmp(aEnd - same - kBlock, bEnd - same - kBlock, kBlock) == 0) {
    same += kBlock;
  }
  while (same < shorter && *(aEnd - same - 1) == *(bEnd - same - 1)) ++same;
  return same;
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

// A stretch of a record's bytes: from memory, or length bytes of the file from fileOffset on.
struct RecordPart {
  bool fromFile = false;
  std::string_view bytes;
  uint64_t fileOffset = 0;
  uint64_t length = 0;
};

// The record's bytes from `from` to `to` (within one piece): *gathered points at them where
// they lie in one part in memory, and otherwise into *buffer, which receives them.
bool GatherRecordBytes(const std::vector<RecordPart>& parts, uint64_t from, uint64_t to,
                       const ReadFileRange& read, std::string* buffer,
                       std::string_view* gathered) {
  buffer->clear();
  uint64_t partStart = 0;
  for (const RecordPart& part : parts) {
    const uint64_t partEnd = partStart + part.length;
    if (partEnd > from && partStart < to) {
      const size_t offset = static_cast<size_t>(std::max(from, partStart) - partStart);
      const size_t length = static_cast<size_t>(std::min(to, partEnd) - partStart) - offset;
      if (!part.fromFile && partStart <= from && to <= partEnd) {
        *gathered = part.bytes.substr(offset, length);
        return true;
      }
      if (!part.fromFile) {
        buffer->append(part.bytes.substr(offset, length));
      } else {
        const size_t at = buffer->size();
        buffer->resize(at + length);
        if (!read(part.fileOffset + offset, length, buffer->data() + at)) return false;
      }
    }
    partStart = partEnd;
  }
  *gathered = *buffer;
  return true;
}

}  // namespace

bool PlanRewrite(uint64_t oldLength, std::string_view newText, const ReadFileRange& read,
                 RewritePlan* plan) {
  const uint64_t shorter = std::min<uint64_t>(oldLength, newText.size());
  std::string piece(static_cast<size_t>(std::min<uint64_t>(kComparePiece, shorter)), '\0');
  StreamChecksum head;
  uint64_t headLength = 0;
  while (headLength < shorter) {
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>(kComparePiece, shorter - headLength));
    if (!read(headLength, length, piece.data())) return false;
    const std::string_view old(piece.data(), length);
    const size_t same =
        SharedStartLength(old, newText.substr(static_cast<size_t>(headLength), length));
    head.Add(old.substr(0, same));
    headLength += same;
    if (same < length) break;
  }
  // The shared end lies beyond the head in both contents.
  const uint64_t room = shorter - headLength;
  uint64_t endLength = 0;
  while (endLength < room) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kComparePiece, room - endLength));
    if (!read(oldLength - endLength - length, length, piece.data())) return false;
    const size_t newAt = newText.size() - static_cast<size_t>(endLength) - length;
    const size_t same =
        SharedEndLength(std::string_view(piece.data(), length), newText.substr(newAt, length));
    endLength += same;
    if (same < length) break;
  }
  *plan = RewritePlan{oldLength, headLength, head.Value(), endLength};
  return true;
}

bool WriteRewriteRecord(const RewriteIdentity& identity, const RewritePlan& plan,
                        std::string_view newText, const ReadFileRange& read,
                        const WriteRecordPiece& write) {
  const size_t headLength = static_cast<size_t>(plan.headLength);
  const size_t sharedEndLength = static_cast<size_t>(plan.sharedEndLength);
  const uint64_t oldTailLength = plan.oldLength - plan.headLength;
  const std::string_view inserted =
      newText.substr(headLength, newText.size() - headLength - sharedEndLength);
  const std::string_view sharedEnd = newText.substr(newText.size() - sharedEndLength);

  std::string head(kMark);
  for (const uint64_t number :
       {identity.volume, identity.index, identity.birth, uint64_t{newText.size()}, plan.headLength,
        plan.oldLength, oldTailLength - plan.sharedEndLength, uint64_t{inserted.size()},
        plan.headChecksum}) {
    AppendNumber(&head, number);
  }
  // The old tail: its cut read from the file, its end the same bytes as the new content's end.
  const std::vector<RecordPart> parts = {
      {false, head, 0, head.size()},
      {true, {}, plan.headLength, oldTailLength - plan.sharedEndLength},
      {false, sharedEnd, 0, sharedEnd.size()},
      {false, inserted, 0, inserted.size()},
  };
  uint64_t bodyEnd = 0;
  for (const RecordPart& part : parts) bodyEnd += part.length;
  const uint64_t recordEnd = bodyEnd + kChecksumLength;

  StreamChecksum checksum;
  std::string buffer;
  std::string trailer;
  for (uint64_t start = 0; start < recordEnd; start += kRewritePiece) {
    const uint64_t end = std::min<uint64_t>(start + kRewritePiece, recordEnd);
    std::string_view piece;
    if (!GatherRecordBytes(parts, std::min(start, bodyEnd), std::min(end, bodyEnd), read, &buffer,
                           &piece)) {
      return false;
    }
    checksum.Add(piece);
    if (end > bodyEnd) {
      // The checksum closes the record, once every byte before it is counted.
      if (trailer.empty()) AppendNumber(&trailer, checksum.Value());
      if (piece.data() != buffer.data()) buffer.assign(piece);
      const uint64_t trailerFrom = std::max(start, bodyEnd) - bodyEnd;
      buffer.append(trailer.substr(static_cast<size_t>(trailerFrom),
                                   static_cast<size_t>(end - bodyEnd - trailerFrom)));
      piece = buffer;
    }
    if (!write(piece)) return false;
  }
  return true;
}

std::string EncodeRewriteRecord(const RewriteIdentity& identity, std::string_view oldText,
                                 std::string_view newText) {
  const ReadFileRange read = [oldText](uint64_t offset, size_t length, char* into) {
    if (offset > oldText.size() || length > oldText.size() - offset) return false;
    std::memcpy(into, oldText.data() + offset, length);
    return true;
  };
  RewritePlan plan;
  std::string bytes;
  PlanRewrite(oldText.size(), newText, read, &plan);
  WriteRewriteRecord(identity, plan, newText, read, [&bytes](std::string_view piece) {
    bytes += piece;
    return true;
  });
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
  const auto begins = [bytes](std::string_view mark) {
    return bytes.size() < mark.size() ? mark.substr(0, bytes.size()) == bytes
                                      : bytes.substr(0, mark.size()) == mark;
  };
  return begins(kMark) || begins(kEarlierMark);
}

namespace {

bool DecodeEarlierRecord(std::string_view bytes, RewriteRecord* record) {
  if (bytes.size() < kEarlierHeadLength) return false;
  const std::string_view content = bytes.substr(kEarlierHeadLength);
  const uint64_t newLength = NumberAt(bytes, 44);
  const uint64_t shared = NumberAt(bytes, 52);
  const uint64_t oldRestLength = NumberAt(bytes, 60);
  if (newLength > content.size() || oldRestLength != content.size() - newLength ||
      shared > newLength) {
    return false;
  }
  const std::string_view newText = content.substr(0, static_cast<size_t>(newLength));
  const std::string_view oldRest = content.substr(static_cast<size_t>(newLength));
  if (EarlierChecksum(oldRest, EarlierChecksum(newText)) != NumberAt(bytes, 68)) return false;
  // The old rest is replaced whole by the new content from the shared start on.
  record->identity = {NumberAt(bytes, kVolumeAt), NumberAt(bytes, kIndexAt),
                      NumberAt(bytes, kBirthAt)};
  record->headLength = shared;
  record->headChecksum = Checksum(newText.substr(0, static_cast<size_t>(shared)));
  record->oldTail.assign(oldRest);
  record->cutLength = oldRest.size();
  record->inserted.assign(newText.substr(static_cast<size_t>(shared)));
  return true;
}

}  // namespace

bool DecodeRewriteRecord(std::string_view bytes, RewriteRecord* record) {
  if (bytes.substr(0, kEarlierMark.size()) == kEarlierMark) {
    return DecodeEarlierRecord(bytes, record);
  }
  if (bytes.substr(0, kMark.size()) != kMark || bytes.size() < kRewriteHeadLength + kChecksumLength)
    return false;
  const uint64_t bodyLength = bytes.size() - kRewriteHeadLength - kChecksumLength;
  const uint64_t newLength = NumberAt(bytes, kNewLengthAt);
  const uint64_t headLength = NumberAt(bytes, kHeadLengthAt);
  const uint64_t oldLength = NumberAt(bytes, kOldLengthAt);
  const uint64_t cutLength = NumberAt(bytes, kCutLengthAt);
  const uint64_t insertedLength = NumberAt(bytes, kInsertedLengthAt);
  if (headLength > oldLength) return false;
  const uint64_t oldTailLength = oldLength - headLength;
  if (oldTailLength > bodyLength || insertedLength != bodyLength - oldTailLength ||
      cutLength > oldTailLength || headLength > newLength ||
      newLength - headLength != insertedLength + (oldTailLength - cutLength)) {
    return false;
  }
  const size_t checked = bytes.size() - kChecksumLength;
  if (Checksum(bytes.substr(0, checked)) != NumberAt(bytes, checked)) return false;
  record->identity = {NumberAt(bytes, kVolumeAt), NumberAt(bytes, kIndexAt),
                      NumberAt(bytes, kBirthAt)};
  record->headLength = headLength;
  record->headChecksum = NumberAt(bytes, kHeadChecksumAt);
  record->oldTail.assign(bytes.substr(kRewriteHeadLength, static_cast<size_t>(oldTailLength)));
  record->cutLength = cutLength;
  record->inserted.assign(
      bytes.substr(kRewriteHeadLength + static_cast<size_t>(oldTailLength),
                   static_cast<size_t>(insertedLength)));
  return true;
}

std::array<std::string_view, 2> NewTailPieces(const RewriteRecord& record) {
  return {record.inserted,
          std::string_view(record.oldTail).substr(static_cast<size_t>(record.cutLength))};
}

RewriteState StateAgainstRewrite(std::string_view current, const RewriteRecord& record) {
  // The rewrite never writes the head: it must be as it was.
  if (current.size() < record.headLength ||
      Checksum(current.substr(0, static_cast<size_t>(record.headLength))) != record.headChecksum) {
    return RewriteState::kChangedSince;
  }
  const std::string_view tail = current.substr(static_cast<size_t>(record.headLength));
  const std::string_view oldTail = record.oldTail;
  const std::array<std::string_view, 2> newTail = NewTailPieces(record);
  const std::string_view inserted = newTail[0];
  const std::string_view kept = newTail[1];
  const size_t newTailLength = inserted.size() + kept.size();
  const auto newByte = [inserted, kept](size_t at) {
    return at < inserted.size() ? inserted[at] : kept[at - inserted.size()];
  };
  if (tail.size() == newTailLength && tail.substr(0, inserted.size()) == inserted &&
      tail.substr(inserted.size()) == kept) {
    return RewriteState::kDone;
  }
  if (tail == oldTail) return RewriteState::kNotBegun;
  // The rewrite writes from the head on and cuts the file to the new length last: before
  // the cut the file is at least as long as the old content and no longer than both.
  const size_t longest = std::max(oldTail.size(), newTailLength);
  if (tail.size() != newTailLength && (tail.size() < oldTail.size() || tail.size() > longest)) {
    return RewriteState::kChangedSince;
  }
  for (size_t at = 0; at < tail.size(); ++at) {
    const bool isOld = at < oldTail.size() && tail[at] == oldTail[at];
    const bool isNew = at < newTailLength && tail[at] == newByte(at);
    if (!isOld && !isNew) return RewriteState::kChangedSince;
  }
  return RewriteState::kPartlyWritten;
}
