// Random realistic libraries: an addition only appends, a removal only cuts
// the product's own section, and the two undo each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/add_entry.h"
#include "library/registration.h"
#include "library/remove_entry.h"
#include "library/scan.h"
#include "text/text.h"

namespace {

constexpr uint32_t kFirstSeed = 20240;
constexpr uint32_t kCaseCount = 400;

// A product whose folder line is in the library.
struct Owner {
  std::string title;       // "" when the section has no title line
  std::string folder;
  int32_t folderLine = 0;  // position of the folder line
  int32_t head = 0;        // position of the section's head; 0 before the first head
  int32_t end = 0;         // the next head, or the length of the text
};

struct RandomLibrary {
  std::string text;
  std::vector<Owner> owners;
  std::vector<int32_t> heads;
  int32_t highestArea = 0;
  int32_t highestLayer = 0;
};

int Pick(std::mt19937& rng, int count) {
  return std::uniform_int_distribution<int>(0, count - 1)(rng);
}

bool Chance(std::mt19937& rng, int percent) { return Pick(rng, 100) < percent; }

int32_t Position(const std::string& text) { return static_cast<int32_t>(text.size()) + 1; }

std::string LineEnd(std::mt19937& rng) { return Chance(rng, 70) ? "\r\n" : "\n"; }

// A word of letters, digits, blanks and bytes above 127; never a separator,
// "[" or "=", so that it cannot make a head, a key or a folder below another.
std::string Word(std::mt19937& rng, int maxLength) {
  static const std::string kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-()\x80\xC9\xE9\xFF";
  std::string word;
  const int length = 1 + Pick(rng, maxLength);
  for (int i = 0; i < length; ++i) word += kAlphabet[Pick(rng, static_cast<int>(kAlphabet.size()))];
  return word;
}

std::string AnyCase(std::mt19937& rng, const std::string& key) {
  switch (Pick(rng, 4)) {
    case 0: return UpperText(key);
    case 1: {
      std::string lower = key;
      for (char& byte : lower) {
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte + 32);
      }
      return lower;
    }
    default: return key;
  }
}

// How a folder is known to the search: letter case, one trailing separator
// and trailing blanks make no difference.
std::string FolderIdentity(std::string folder) {
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return UpperText(folder);
}

std::string AreaHead(std::mt19937& rng, int32_t area) {
  const std::string number = Chance(rng, 80) ? AreaNumberText(area) : IntegerText(area);
  return AnyCase(rng, "[Area.") + number + "]";
}

// Appends a section for title and folder (either may be "") to library.
void AddSection(std::mt19937& rng, RandomLibrary& library, const std::string& title,
                const std::string& folder, bool withLayer) {
  std::string& text = library.text;
  Owner owner;
  owner.head = Position(text);
  library.heads.push_back(owner.head);
  const int32_t area = 1 + Pick(rng, 999);
  library.highestArea = std::max(library.highestArea, area);
  text += AreaHead(rng, area) + LineEnd(rng);
  if (!title.empty()) text += AnyCase(rng, "Title=") + title + LineEnd(rng);
  if (Chance(rng, 20)) text += "Texture_ID=" + Word(rng, 6) + LineEnd(rng);
  if (!folder.empty()) {
    owner.title = title;
    owner.folder = folder;
    owner.folderLine = Position(text);
    text += AnyCase(rng, "Local=") + folder;
    if (Chance(rng, 15)) {
      text += "\\";
    } else if (Chance(rng, 5)) {
      text += "/";
    }
    if (Chance(rng, 10)) text += Chance(rng, 50) ? " " : "\t ";
    text += LineEnd(rng);
  }
  if (Chance(rng, 10)) text += "Description=" + Word(rng, 350) + LineEnd(rng);
  text += AnyCase(rng, "Active=") + (Chance(rng, 80) ? "TRUE" : "FALSE") + LineEnd(rng);
  if (withLayer) {
    const int32_t layer = 1 + Pick(rng, 999);
    library.highestLayer = std::max(library.highestLayer, layer);
    text += AnyCase(rng, "Layer=") + IntegerText(layer) + LineEnd(rng);
  }
  if (Chance(rng, 60)) text += LineEnd(rng);
  if (!folder.empty()) library.owners.push_back(owner);
}

// A library of up to eight sections, some of them with titles and folders that
// begin with those of the given new product, which itself is not registered.
RandomLibrary MakeLibrary(std::mt19937& rng, const std::string& newTitle,
                          const std::string& newFolder) {
  RandomLibrary library;
  std::set<std::string> folders = {FolderIdentity(newFolder)};
  if (Chance(rng, 50)) {
    library.text += "[General]" + LineEnd(rng) + "Title=FS World" + LineEnd(rng);
    if (Chance(rng, 50)) {
      Owner world;
      world.title = "FS World";
      world.folder = "C:\\Scen\\World";
      world.folderLine = Position(library.text);
      library.text += "Local=" + world.folder + LineEnd(rng);
      library.owners.push_back(world);
      folders.insert(FolderIdentity(world.folder));
    }
    library.text += LineEnd(rng);
  }
  const int sectionCount = 1 + Pick(rng, 8);
  for (int k = 0; k < sectionCount; ++k) {
    const std::string marker = std::to_string(k);
    std::string title = "T" + marker + "_" + Word(rng, 10);
    std::string folder = "C:\\Scen\\F" + marker + "_" + Word(rng, 10);
    const int kind = Pick(rng, 10);
    if (kind < 2) {
      title = newTitle + (Chance(rng, 50) ? " Pro" : "2");
      folder = newFolder + (Chance(rng, 50) ? "\\Sub" : " Pro") + marker;
    } else if (kind < 4 && !library.owners.empty()) {
      const Owner& other = library.owners[Pick(rng, static_cast<int>(library.owners.size()))];
      folder = other.folder + (Chance(rng, 50) ? "\\Sub" : " Pro") + marker;
    }
    if (!folders.insert(FolderIdentity(folder)).second) folder += "#" + marker;
    folders.insert(FolderIdentity(folder));
    AddSection(rng, library, Chance(rng, 85) ? title : "", Chance(rng, 90) ? folder : "",
               k == 0 || Chance(rng, 90));
  }
  while (!library.text.empty() && Chance(rng, 30) &&
         (library.text.back() == '\n' || library.text.back() == '\r')) {
    library.text.pop_back();
  }

  // An owner's section ends at the next head, whoever owns that one.
  for (Owner& owner : library.owners) {
    const auto next = std::upper_bound(library.heads.begin(), library.heads.end(),
                                       owner.folderLine);
    owner.end = next == library.heads.end() ? static_cast<int32_t>(library.text.size()) : *next;
  }
  return library;
}

std::string Visible(const std::string& text) {
  std::string shown;
  for (char byte : text) {
    if (byte == '\r') shown += "<CR>";
    else if (byte == '\n') shown += "<LF>\n";
    else shown += byte;
  }
  return shown;
}

class EditPropertyTest : public testing::TestWithParam<uint32_t> {};

TEST_P(EditPropertyTest, AddAndRemoveTouchOnlyTheirSection) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  // Now and then a title longer than the 300 limit.
  const std::string newTitle = "New " + Word(rng, Chance(rng, 10) ? 400 : 8);
  std::string newFolder = "C:\\Scen\\New_" + Word(rng, 8);
  const RandomLibrary library = MakeLibrary(rng, newTitle, newFolder);
  if (Chance(rng, 30)) newFolder += "\\";
  const std::string& old = library.text;
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", library:\n" << Visible(old));

  const LibraryScan oldScan = ScanLibrary(old, 0);
  ASSERT_EQ(oldScan.highestArea, library.highestArea);
  ASSERT_EQ(oldScan.highestLayer, library.highestLayer);
  ASSERT_FALSE(EditIsSkipped(oldScan));
  const Registration before = CheckRegistration(old, newTitle, newFolder);
  ASSERT_EQ(before.registration, RegistrationState::NotRegistered);
  ASSERT_EQ(before.entryPosition, 0);
  ASSERT_FALSE(before.conflict);

  // An addition only appends.
  std::string added = old;
  const int32_t area = oldScan.highestArea + 1;
  const int32_t layer = oldScan.highestLayer + 1;
  AppendAreaEntry(added, area, layer, newTitle, newFolder, false);
  ASSERT_GT(added.size(), old.size());
  EXPECT_EQ(added.compare(0, old.size(), old), 0);
  const LibraryScan addedScan = ScanLibrary(added, 0);
  EXPECT_EQ(addedScan.highestArea, area);
  EXPECT_EQ(addedScan.highestLayer, layer);

  // The added product is then registered, at its own folder line.
  const Registration after = CheckRegistration(added, newTitle, newFolder);
  EXPECT_EQ(after.registration, RegistrationState::FolderRegistered);
  EXPECT_FALSE(after.conflict);
  const int32_t newHead = Position(old) + 2;
  const std::string beforeFolderLine =
      "\r\n[Area." + AreaNumberText(area) + "]\r\nTitle=" + newTitle + "\r\n";
  EXPECT_EQ(after.entryPosition, Position(old + beforeFolderLine));

  // Removing it again gives back the old text and the two line ends, however
  // long its names: they do not count against the section limit.
  const LibraryScan removeScan = ScanLibrary(added, after.entryPosition, {newTitle, newFolder});
  std::string removed = added;
  RemoveAreaEntry(removed, removeScan.sectionStart, removeScan.sectionEnd);
  EXPECT_EQ(removeScan.sectionStart, newHead);
  EXPECT_EQ(removed, old + "\r\n\r\n");
}

TEST_P(EditPropertyTest, RemoveCutsOnlyTheOwnersSection) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  const RandomLibrary library = MakeLibrary(rng, "New Product", "C:\\Scen\\New Product");
  const std::string& old = library.text;
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", library:\n" << Visible(old));

  for (const Owner& owner : library.owners) {
    std::string folder = owner.folder;
    if (Chance(rng, 20)) folder = UpperText(folder);
    if (Chance(rng, 20)) folder += "/";
    const std::string title = owner.title.empty() ? "No Such Title" : owner.title;
    SCOPED_TRACE(testing::Message() << "folder " << folder);

    const Registration found = CheckRegistration(old, title, folder);
    ASSERT_EQ(found.entryPosition, owner.folderLine);
    EXPECT_EQ(found.registration, RegistrationState::FolderRegistered);
    EXPECT_EQ(found.conflict, owner.title.empty());

    const LibraryScan scan = ScanLibrary(old, found.entryPosition, {title, folder});
    std::string removed = old;
    RemoveAreaEntry(removed, scan.sectionStart, scan.sectionEnd);
    // The owner's own title and folder values do not count against the limit.
    const size_t folderValue = static_cast<size_t>(owner.folderLine) - 1 + 6;
    const int32_t ownValues =
        static_cast<int32_t>(std::min(old.find_first_of("\r\n", folderValue), old.size()) - folderValue) +
        static_cast<int32_t>(owner.title.size());
    if (owner.head == 0 || owner.end - owner.head - ownValues > 300) {
      EXPECT_EQ(scan.sectionStart, 0);
      EXPECT_EQ(removed, old);
      continue;
    }
    ASSERT_EQ(scan.sectionStart, owner.head);
    ASSERT_EQ(scan.sectionEnd, owner.end);
    // The last section is cut to the end of the text; any other up to its next head.
    const bool last = owner.end == static_cast<int32_t>(old.size());
    const size_t prefix = static_cast<size_t>(owner.head) - 1;
    const size_t suffix = last ? 0 : old.size() - (static_cast<size_t>(owner.end) - 1);
    ASSERT_EQ(removed.size(), prefix + 2 + suffix);
    EXPECT_EQ(removed.compare(0, prefix, old, 0, prefix), 0);
    EXPECT_EQ(removed.compare(prefix, 2, "\r\n"), 0);
    EXPECT_EQ(removed.compare(prefix + 2, suffix, old, old.size() - suffix, suffix), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EditPropertyTest,
                         testing::Range(kFirstSeed, kFirstSeed + kCaseCount));

}  // namespace
