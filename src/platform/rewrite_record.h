// The record a rewrite in place keeps while it overwrites a file: the file's
// identity and its content before and after, so that a run ended in the middle
// can be finished later, and only on the file in the state that run left it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kRewriteHeadLength = 76;

struct RewriteRecord {
  uint64_t volume = 0;   // the file's device or volume
  uint64_t index = 0;    // its inode or file index
  uint64_t birth = 0;    // what tells the file from a later one that got the same index: its
                         // creation time and generation where the system keeps them; 0 if not
  std::string oldText;   // the whole content before the rewrite
  std::string newText;   // the whole content it is rewritten to
};

/// The bytes kept for the record: a head of kRewriteHeadLength bytes (a mark,
/// the identity, the lengths and a checksum of the rest), then the new
/// content, then the old from where it first differs from the new.
std::string EncodeRewriteRecord(const RewriteRecord& record);

/// EncodeRewriteRecord's bytes for the identity and the two contents, appended
/// to *bytes, which the caller may have made room for (RewriteRecordLength):
/// neither content is copied anywhere else.
void AppendRewriteRecord(uint64_t volume, uint64_t index, uint64_t birth, std::string_view oldText,
                         std::string_view newText, std::string* bytes);

/// The length of the record of a rewrite of oldText to newText.
size_t RewriteRecordLength(std::string_view oldText, std::string_view newText);

/// The record in bytes that EncodeRewriteRecord made, whole and unaltered;
/// false for anything else (a copy cut short, another file).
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
/// that was cut short leaves each byte either old or new, in any order the
/// disk took them, and a length between the two.
RewriteState StateAgainstRewrite(std::string_view current, const RewriteRecord& record);
