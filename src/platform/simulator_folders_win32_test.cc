// The known folders and the registry values that the simulators' libraries are
// found through, as Windows (or wine) tells them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/wide_win32.h"
#include "run/simulators.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The tests pass this same key to RegistryFolderPath as narrow text, so the spellings must change
// together.
constexpr wchar_t kTestKey[] = L"Software\\sceneryreg-test";

// The environment variable, which the system sets from the same folders; "" when unset.
std::string Environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value == nullptr ? "" : Utf8Text(value);
}

TEST(KnownFolderPathTest, AsTheSystemTellsIt) {
  const std::string programData = KnownFolderPath(KnownFolder::kProgramData);
  const std::string roaming = KnownFolderPath(KnownFolder::kRoamingAppData);
  EXPECT_EQ(programData, Environment(L"ProgramData"));
  EXPECT_EQ(roaming, Environment(L"APPDATA"));
  // Needed beside the comparison above: a failed lookup and an unset variable are both "" and
  // would pass as equal.
  EXPECT_NE(programData, "");
  // Folders that differ from each other show that no two enumerators lead to the same place.
  EXPECT_NE(roaming, programData);
  EXPECT_TRUE(fs::is_directory(fs::path(WideText(programData))));
  // The user's own: the local application data and the documents, each its own folder.
  const std::string local = KnownFolderPath(KnownFolder::kLocalAppData);
  const std::string documents = KnownFolderPath(KnownFolder::kDocuments);
  EXPECT_EQ(local, Environment(L"LOCALAPPDATA"));
  EXPECT_NE(local, roaming);
  // No variable is compared for the documents, so they are checked only for being there and for
  // differing from the application data folders.
  EXPECT_NE(documents, "");
  EXPECT_NE(documents, local);
  EXPECT_NE(documents, roaming);
}

// A key of the test's own under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE in one
// view of the registry, removed with its values when the object goes.
class TestKey {
 public:
  TestKey(HKEY root, REGSAM view) : root_(root), view_(view) {
    // A constructor cannot use ASSERT_EQ, which returns from the function, so the outcome is kept
    // for created() and each test decides whether to fail or skip.
    created_ = RegCreateKeyExW(root, kTestKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                               &key_, nullptr) == ERROR_SUCCESS;
  }
  ~TestKey() {
    // Without a created key there is no handle to close, and nothing of this object's to delete.
    if (!created_) return;
    RegCloseKey(key_);
    // The view must be the one the key was created in, or the deletion would look in the other
    // half of the registry and leave this key behind.
    RegDeleteKeyExW(root_, kTestKey, view_, 0);
  }
  // A copy would close the same handle and delete the same key a second time.
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  bool created() const { return created_; }

  void SetNumber(const wchar_t* name, DWORD number) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof(number)),
              ERROR_SUCCESS);
  }

  void Set(const wchar_t* name, DWORD type, std::wstring_view data) {
    // The registry counts bytes, so the character count is doubled by the size of wchar_t. Nothing
    // is added to data: a closing NUL is stored only when the caller's view includes it.
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

 private:
  HKEY root_;
  REGSAM view_;
  HKEY key_ = nullptr;
  bool created_ = false;
};

TEST(RegistryFolderPathTest, StringValuesOfTheUsersKey) {
  // RegistryFolderPath opens its keys in the 32-bit view, so the values are put there too.
  TestKey key(HKEY_CURRENT_USER, KEY_WOW64_32KEY);
  ASSERT_TRUE(key.created());
  // Stored with the terminating NUL, as programs store them, and without.
  key.Set(L"EXE Path", REG_SZ, std::wstring_view(L"C:\\Fl\u00fcge\\FS9\0", 15));
  key.Set(L"Unterminated", REG_SZ, L"C:\\Unterminated");
  // The length is given because a plain literal would end at the first NUL. All 16 characters are
  // stored, and reading cuts them at index 9, just after "C:\Before".
  key.Set(L"Inner Nul", REG_SZ, std::wstring_view(L"C:\\Before\0After\0", 16));
  key.Set(L"Expandable", REG_EXPAND_SZ, std::wstring_view(L"%ProgramData%\\Sims\0", 19));
  key.SetNumber(L"Number", 9);

  const std::string key8 = "Software\\sceneryreg-test";
  const auto read = [&](std::string_view name) {
    return RegistryFolderPath(RegistryRoot::kCurrentUser, key8, name);
  };
  // The result is UTF-8, in which U+00FC becomes the two bytes c3 bc.
  EXPECT_EQ(read("EXE Path"), "C:\\Fl\xc3\xbcge\\FS9");
  // Registry value names match in any letter case.
  EXPECT_EQ(read("exe path"), "C:\\Fl\xc3\xbcge\\FS9");
  EXPECT_EQ(read("Unterminated"), "C:\\Unterminated");
  EXPECT_EQ(read("Inner Nul"), "C:\\Before");
  EXPECT_EQ(read("Expandable"), KnownFolderPath(KnownFolder::kProgramData) + "\\Sims");
  // A number has neither string type, so it reads like a missing value.
  EXPECT_EQ(read("Number"), "");
  EXPECT_EQ(read("Missing"), "");
  EXPECT_EQ(RegistryFolderPath(RegistryRoot::kCurrentUser, key8 + "\\Missing", "EXE Path"), "");
  // The key exists under the user's root only, so an answer here would mean that the root was
  // ignored.
  EXPECT_EQ(RegistryFolderPath(RegistryRoot::kLocalMachine, key8, "EXE Path"), "");
}

TEST(RegistryFolderPathTest, ThirtyTwoBitViewOfTheMachine) {
  TestKey wide(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
  TestKey narrow(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
  // Writing under HKEY_LOCAL_MACHINE usually takes an administrator's rights, so an ordinary run
  // skips. A key that was created is still removed on that return.
  if (!wide.created() || !narrow.created()) {
    GTEST_SKIP() << "this user may not write HKEY_LOCAL_MACHINE\\Software";
  }
  // The two views get different texts, so the answer tells which one was read.
  wide.Set(L"EXE Path", REG_SZ, L"C:\\Sixty Four");
  narrow.Set(L"EXE Path", REG_SZ, L"C:\\Thirty Two");
  EXPECT_EQ(
      RegistryFolderPath(RegistryRoot::kLocalMachine, "SOFTWARE\\sceneryreg-test", "EXE Path"),
      "C:\\Thirty Two");
}

TEST(FindSimulatorLibraryWin32Test, LibraryInProgramData) {
  const fs::path shared(WideText(KnownFolderPath(KnownFolder::kProgramData)));
  const fs::path company = shared / L"Lockheed Martin";
  const fs::path folder = company / L"Prepar3D v6";
  // A folder that is already there is left alone, since the clean-up below would delete it with
  // its contents.
  if (fs::exists(folder)) GTEST_SKIP() << "this machine has a Prepar3D v6 folder of its own";
  // Asked before the folders are made, because afterwards the parent always exists. The clean-up
  // takes the parent away only if this test brought it.
  const bool madeCompany = !fs::exists(company);
  fs::create_directories(folder);
  WriteBytes(Utf8Text((folder / L"scenery.cfg").wstring()), "[General]\r\n");
  const SimulatorLibrary library = FindSimulatorLibrary("p3dv6");
  // Removed before the expectations, which need only the result already held in library.
  fs::remove_all(madeCompany ? company : folder);
  EXPECT_EQ(library.folder, Utf8Text(folder.wstring()));
  // The folder found is also the single one tried, so the search stopped at its first candidate.
  EXPECT_EQ(library.tried, std::vector<std::string>{library.folder});
}

}  // namespace
