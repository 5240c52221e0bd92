// The record a rewrite in place keeps while it overwrites a file: the file's
// identity, and what a later run needs to tell how far the rewrite got and to
// finish it, so that a run ended in the middle can be finished later, and only
// on the file in the state that run left it. The rewrite leaves the start that
// the old and the new content share as it stands, and the record keeps only a
// checksum of it, the old content from the first difference on, and the new
// bytes that take the place of a stretch of that old tail.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// The length of a record's head; the body and an eight-byte checksum follow.
constexpr size_t kRewriteHeadLength = 92;

/// The record is written in pieces of this many bytes, each one write.
constexpr size_t kRewritePiece = size_t{4} << 20;

/// What tells the file a record was kept for from any other.
struct RewriteIdentity {
  uint64_t volume = 0;  // the file's device or volume
  uint64_t index = 0;   // its inode or file index
  uint64_t birth = 0;   // what tells the file from a later one that got the same index: its
                        // creation time and generation where the system keeps them; 0 if not
};

/// Reads length bytes of the file being rewritten, from offset on, into into;
/// false when they cannot be had.
using ReadFileRange = std::function<bool(uint64_t offset, size_t length, char* into)>;

/// Writes the next bytes of a record; false when they cannot be written.
using WriteRecordPiece = std::function<bool(std::string_view piece)>;

/// How a file's content is to be rewritten in place into a new content: the
/// start both share, which is never written, and the end both share, which
/// moves with the new length. What lies between is the old content's cut and
/// the new content's insertion.
struct RewritePlan {
  uint64_t oldLength = 0;
  uint64_t headLength = 0;       // the start the two share
  uint64_t headChecksum = 0;     // of those bytes
  uint64_t sharedEndLength = 0;  // the end the two share, beyond the head in both
};

/// Compares the file's oldLength bytes (read through read) with newText from
/// both ends: one pass over the file, a piece at a time. False when a read fails.
bool PlanRewrite(uint64_t oldLength, std::string_view newText, const ReadFileRange& read,
                 RewritePlan* plan);

/// Writes the record of the rewrite that plan describes, of the file with the
/// identity, to newText, through write in pieces of kRewritePiece bytes: the
/// old content from the head on is read from the file through read (where it
/// is the new content's end, it is taken from newText). False when a read or a
/// write fails.
bool WriteRewriteRecord(const RewriteIdentity& identity, const RewritePlan& plan,
                        std::string_view newText, const ReadFileRange& read,
                        const WriteRecordPiece& write);

/// The bytes WriteRewriteRecord writes for a rewrite of oldText to newText.
std::string EncodeRewriteRecord(const RewriteIdentity& identity, std::string_view oldText,
                                std::string_view newText);

/// A record as a later run reads it.
struct RewriteRecord {
  RewriteIdentity identity;
  uint64_t headLength = 0;    // the start of the file that the rewrite never writes
  uint64_t headChecksum = 0;  // of those bytes as they were
  std::string oldTail;        // the old content from headLength on
  uint64_t cutLength = 0;     // how much of oldTail's start the new content drops
  std::string inserted;       // the new bytes in its place
};

/// The new content from headLength on, in two pieces: the inserted bytes, then
/// the old tail after the cut.
std::array<std::string_view, 2> NewTailPieces(const RewriteRecord& record);

/// The record in bytes that WriteRewriteRecord made, whole and unaltered, or
/// one that earlier versions of the tool made (which kept the whole new
/// content); false for anything else (a copy cut short, another file).
bool DecodeRewriteRecord(std::string_view bytes, RewriteRecord* record);

/// True when bytes begin like a record, whether or not the rest of it is whole:
/// a record cut short by a run ended while it was written is one, also one
/// cut within its mark or before its first byte.
bool LooksLikeRewriteRecord(std::string_view bytes);

/// The name of the record kept in the user's private folder for the file at a
/// resolved path, given as its bytes (Linux) or as its UTF-16 units in upper
/// case (Windows, where letter case tells no two files apart). It names the
/// path alone: a file put in its place later must still meet the record, to be
/// told apart by its identity. Records left by earlier versions of the tool
/// are found by it, so it never changes.
std::string RewriteRecordName(std::string_view pathBytes);
std::string RewriteRecordName(std::u16string_view pathUnits);

/// Where a file stands against the rewrite that a record was kept for.
enum class RewriteState {
  kNotBegun,       // the old content, untouched
  kPartlyWritten,  // the old content partly overwritten by the new
  kDone,           // the new content
  kChangedSince,   // anything else: someone changed the file after the rewrite
};

/// The state of a file holding current against the record's rewrite. A write
/// that was cut short leaves the head as it was, each byte after it either old
/// or new, in any order the disk took them, and a length between the two.
RewriteState StateAgainstRewrite(std::string_view current, const RewriteRecord& record);
