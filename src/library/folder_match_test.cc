/*
 * Checks NormalFolder and SameFolder on tables of spellings, with text alone and no folder on
 * disk. The first table fixes the exact normal text of each spelling, and the second says which
 * pairs count as one folder. A change to the root or ".." rules shows up in the first, and its
 * effect on comparing in the second.
 */
#include "library/folder_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The rows go from plain separators through drive, share and device roots to relative folders. In
// "C:X\..\..\Y" the first ".." takes away X and the second is kept, because "C:" without a
// separator is no absolute root; the result is "C:..\Y".
TEST(NormalFolderTest, SpellingsOfOneFolderBecomeOne) {
  const struct {
    const char* folder;
    const char* normal;
  } cases[] = {
      {"C:\\Addons\\X", "C:\\Addons\\X"},
      {"C:/Addons/X", "C:\\Addons\\X"},
      {"C:\\Addons\\X\\", "C:\\Addons\\X"},
      {"C:\\Addons/X//", "C:\\Addons\\X"},
      {"C:\\\\Addons\\\\\\X", "C:\\Addons\\X"},
      {"C:\\Addons\\Y\\..\\X", "C:\\Addons\\X"},
      {"C:\\Addons\\.\\X\\.", "C:\\Addons\\X"},
      {"C:\\Addons\\X\\Y\\..\\..\\X", "C:\\Addons\\X"},
      {"c:\\addons\\x", "c:\\addons\\x"},  // letters as written: SameFolder compares them
      {"C:\\Addons\\X.", "C:\\Addons\\X."},
      {"C:\\..\\..\\Addons", "C:\\Addons"},  // never above the root
      {"C:\\", "C:\\"},                      // a root keeps its separator
      {"C:/", "C:\\"},
      {"C:\\Addons\\..", "C:\\"},
      {"\\Addons\\X\\", "\\Addons\\X"},
      {"/Addons/../X", "\\X"},
      {"\\\\server\\share\\X\\", "\\\\server\\share\\X"},
      {"//server/share//X", "\\\\server\\share\\X"},
      {"\\\\server\\share\\..\\..\\X", "\\\\server\\share\\X"},  // the share is the root
      {"\\\\?\\C:\\Addons\\X\\", "\\\\?\\C:\\Addons\\X"},
      {"\\\\?\\C:\\..\\X", "\\\\?\\C:\\X"},
      {"\\\\?\\UNC\\server\\share\\..\\X", "\\\\?\\UNC\\server\\share\\X"},
      {"\\\\.\\C:\\X\\", "\\\\.\\C:\\X"},
      // A relative folder is never completed.
      {"Addons\\X\\", "Addons\\X"},
      {"./Addons/Y/../X", "Addons\\X"},
      {"..\\..\\X", "..\\..\\X"},
      {"X\\..\\..\\Y", "..\\Y"},
      {"X\\..", "."},
      {".", "."},
      {"C:X\\..\\..\\Y", "C:..\\Y"},  // the drive's own current folder
      {"", ""},
  };
  for (const auto& c : cases) {
    // Names the row's input in a failure, which the loop's line number alone would not tell.
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(NormalFolder(c.folder), c.normal);
  }
}

// The false rows guard against matching too much: a longer name, a parent, another drive, and ""
// against ".", which keep separate normal texts.
TEST(SameFolderTest, OneFolderInAnySpellingAndNoOther) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Addons\\X", "C:/Addons/X", true},
      {"C:\\Addons\\X", "C:\\Addons\\X\\", true},
      {"C:\\Addons\\X", "C:\\Addons\\Y\\..\\X", true},
      {"C:\\Addons\\X", "c:\\ADDONS\\x", true},
      {"\\\\server\\share\\X", "//SERVER/share/X/", true},
      {"Addons\\X", "Addons/X/", true},
      {"C:\\Addons\\X", "C:\\Addons\\XY", false},
      {"C:\\Addons\\X", "C:\\Addons", false},
      {"C:\\Addons\\X", "D:\\Addons\\X", false},
      {"C:\\Addons\\X", "Addons\\X", false},            // a relative one is not completed
      {"C:\\Addons\\X", "\\\\?\\C:\\Addons\\X", false},  // the prefix is kept
      {"C:\\Addons\\X", "C:Addons\\X", false},
      {"C:\\Addons\\X", "C:\\Addons\\X.", false},
      {"C:\\Addons\\\xC9t\xE9", "C:\\Addons\\\xE9t\xE9", false},  // a-z alone change case
      {"", "", true},
      {"", ".", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(SameFolder(c.a, c.b), c.same);
    // Asked both ways round, so that the answer cannot depend on which folder comes first.
    EXPECT_EQ(SameFolder(c.b, c.a), c.same);
  }
}

}  // namespace
