// Records of rewrites in place seen across elevation: elevated runs keep theirs among the
// administrators' files, other runs among the user's, and neither applies the other's. A
// run that finds the other kind's record of a library left partly rewritten ends with 1 and
// says which run left it, so that the torn bytes are never edited as they stand.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/scratch_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

namespace {

namespace fs = std::filesystem;

// Pieces of this size go to the disk one write each (a rewrite in place writes its record,
// then the file): a failure after the first write into the file leaves it partly overwritten.
constexpr size_t kPiece = size_t{4} << 20;

fs::path AdministratorsRecordFolder() {
  wchar_t* programData = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) != S_OK) return {};
  const fs::path folder = fs::path(programData) / L"sceneryreg";
  CoTaskMemFree(programData);
  return folder;
}

struct CrossedRecord {
  const char* what;
  bool leftByElevatedRun;  // else by a run without elevation; the run tested is the other kind
  bool changedSince;       // the library was written again after the run that left it ended
  int32_t exitStatus;
};

void PrintTo(const CrossedRecord& c, std::ostream* out) { *out << c.what; }

class CrossedRecordTest : public ScratchLibraryTest,
                          public ::testing::WithParamInterface<CrossedRecord> {
 protected:
  void TearDown() override {
    ScratchLibraryTest::TearDown();
    std::error_code error;
    if (!movedRecord.empty()) fs::remove(movedRecord, error);
    fs::remove(AdministratorsRecordFolder(), error);  // only when empty
  }

  // Has a run without elevation rewrite the library in place from oldText to newText and
  // end after its first write into it; returns the record it left, "" when none.
  std::string LeaveLibraryPartlyRewritten(const std::string& oldText,
                                          const std::string& newText) {
    WriteBytes(library, oldText);
    const size_t recordLength = EncodeRewriteRecord({0, 0, 0}, oldText, newText).size();
    const int recordWrites = static_cast<int>((recordLength + kPiece - 1) / kPiece);
    ArmFault(FaultPoint::kFolderRefusesNewFile);
    ArmFault(FaultPoint::kWrite, recordWrites + 1);
    EXPECT_EQ(WriteWholeFile(library, newText), kFileWriteFailed);
    ClearFaultsKeepingHome();
    const std::string names = ListFolder(home.Join("sceneryreg"));
    if (names.empty() || names.find('\n') != names.size() - 1) return "";
    return home.Join("sceneryreg") + "\\" + names.substr(0, names.size() - 1);
  }

  fs::path movedRecord;
};

const CrossedRecord kCrossedRecords[] = {
    {"a run without elevation's record, seen by an elevated run", false, false, 1},
    {"an elevated run's record, seen by a run without elevation", true, false, 1},
    {"a run without elevation's record of a library changed since", false, true, 0},
    {"an elevated run's record of a library changed since", true, true, 0},
};

TEST_P(CrossedRecordTest, LibraryPartlyRewrittenByTheOtherKindOfRunIsNotEdited) {
  const CrossedRecord& c = GetParam();
  const std::string oldText(6 << 20, 'a');
  const std::string newText(6 << 20, 'b');
  const std::string record = LeaveLibraryPartlyRewritten(oldText, newText);
  ASSERT_NE(record, "");
  const std::string torn = ReadBytes(library);
  ASSERT_TRUE(torn != oldText && torn != newText) << "not left partly rewritten";
  std::string recordNow = record;
  if (c.leftByElevatedRun) {
    // The record as an elevated run keeps it: the same name, among the administrators' files.
    const fs::path folderThere = AdministratorsRecordFolder();
    ASSERT_FALSE(folderThere.empty());
    fs::create_directories(folderThere);
    movedRecord = folderThere / fs::u8path(record).filename();
    fs::rename(fs::u8path(record), movedRecord);
    const std::u8string moved = movedRecord.u8string();
    recordNow.assign(moved.begin(), moved.end());
  } else {
    CountRunAsElevated();
  }
  if (c.changedSince) WriteBytes(library, kSampleLibrary);
  const std::string before = ReadBytes(library);

  ::testing::internal::CaptureStderr();
  const UpdateOutcome outcome = UpdateSceneryLibrary(request);
  const std::string told = Backslashed(::testing::internal::GetCapturedStderr());

  // The record is never applied nor removed by the other kind of run.
  EXPECT_TRUE(fs::exists(fs::u8path(recordNow)));
  if (c.exitStatus == 0) {
    EXPECT_EQ(told.find("may be left partly rewritten"), std::string::npos) << told;
    if (outcome.exitStatus == 0) {
      EXPECT_NE(ReadBytes(library).find("Title=New Field\r\n"), std::string::npos);
    } else {
      // Wine keeps no ACL: an elevated run has no folder of the administrators' alone for
      // the record its rewrite needs, and refuses the edit, as it says.
      EXPECT_TRUE(ElevatedRunRefusedUnderWine(told)) << told;
      EXPECT_TRUE(ReadBytes(library) == before);
    }
  } else {
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_TRUE(ReadBytes(library) == before);
    EXPECT_EQ(ListFolder(product), "");
    const std::string who = c.leftByElevatedRun ? "an elevated run" : "a run without elevation";
    EXPECT_NE(told.find(Backslashed(library) + " may be left partly rewritten: " +
                        Backslashed(recordNow) + " holds"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("holds what " + who + " of sceneryreg that was ended in the middle"),
              std::string::npos)
        << told;
  }
}

INSTANTIATE_TEST_SUITE_P(BothDirections, CrossedRecordTest, ::testing::ValuesIn(kCrossedRecords));

}  // namespace
