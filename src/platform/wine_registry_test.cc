/*
 * Checks the registry reader against registry texts held as string constants, so no test touches a
 * file or needs wine. Two long texts, a 64-bit machine hive and a user hive, are shared by the
 * tests, and shorter ones are built where a value must be absent or different. The lookup of one
 * string value comes first, since the later tests rest on it: the 32-bit view of a key, the
 * expansion of variables and the search for known folders. Splitting a Windows path into drive and
 * folders is tested last and needs no registry text. The shared texts are constants, so the tests
 * can run in any order.
 */
#include "platform/wine_registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lines as wine 8 writes them into system.reg (a 64-bit prefix), with the
// forms a hand-edited file may hold as well.
constexpr std::string_view kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1797441710\n"
    "#time=1dd8d81efcce182\n"
    "\"Common Administrative Tools\"=\"C:\\\\ProgramData\\\\Microsoft\\\\Windows\\\\Start "
    "Menu\\\\Programs\\\\Administrative Tools\"\n"
    "\"Common AppData\"=\"C:\\\\ProgramData\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] "
    "1797441710\n"
    "\"Common AppData\"=str(2):\"%ProgramData%\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1797441711\n"
    "\"ProfilesDirectory\"=str(2):\"C:\\\\users\"\n"
    "\"ProgramData\"=str(2):\"%SystemDrive%\\\\ProgramData\"\n"
    "\"Public\"=str(2):\"C:\\\\users\\\\Public\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\"
    "S-1-5-21-0-0-0-1000] 1797441711\n"
    "\"Flags\"=dword:00000000\n"
    "\"ProfileImagePath\"=\"C:\\\\users\\\\pilot\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\9.0] "
    "1797441744\n"
    "#time=1dd8d8203d658c0\n"
    "\"EXE Path\"=\"C:\\\\FS9\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] "
    "1797441706\n"
    "#link\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
    "  00,5c,00,4d,00,61,00,63,00,68,00\n"
    "\n"
    "[Software\\\\Samples] 1797441744\n"
    "@=\"the default\"\n"
    "\"Escapes\"=\"q\\\"uote\\\\back\\tT\\nN\\rR\\aA\\x41\\101\"\n"
    "\"Wide\"=\"C:\\\\Fl\\xfcge\\\\\\x98db\\x884c \\x00e91\"\n"
    "\"Pair\"=\"\\xd83d\\xde00\"\n"
    "\"Nul\"=\"before\\0after\"\n"
    "\"Mixed Case Name\"=\"mixed\"\n"
    "\"Plain\"=str:\"plain\"\n"
    "\"Expand\"=str(2):\"%PUBLIC%\\\\Docs\"\n"
    "\"Number\"=dword:00000001\n"
    "\"Bytes\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"After Bytes\"=\"after\"\n"
    "\"Texts\"=str(7):\"one\\0two\\0\"\n"
    "\"Text As Bytes\"=hex(1):41,00,00,00\n"
    "\"Twice\"=\"first\"\n"
    "\"Twice\"=\"second\"\n"
    "\"Then Number\"=\"text\"\n"
    "\"Then Number\"=dword:00000002\n"
    "\"Unterminated\"=\"no end\n"
    "\"Raw Byte\"=\"caf\xc3\xa9\"\n"
    "\"Bad Hex\"=\"a\\xg\"\n"
    "\"Ends In Backslash\"=\"a\\\n"
    "\"No Equals\" \"text\"\n"
    "  \"Indented\" = \"indented\"\n"
    "\"Crlf\"=\"crlf\"\r\n"
    "\n"
    "[Software\\\\Samples\\\\Sub] 1797441744\n"
    "\"Only Below\"=\"below\"\n"
    "[Software\\\\Bracket\\]Key] 1797441744\n"
    "\"Inside\"=\"bracket\"\n"
    "[Software\\\\Samples 1797441744\n"
    "\"After Bad Head\"=\"lost\"\n"
    "[software\\\\samples] 1797441800\n"
    "\"Twice\"=\"third, in the key given again\"\n";

// One lookup in kSystemReg and its expected result. The rows are filled by position, so the order
// of the fields must stay as it is. A row that expects nothing still gives an empty text and false
// for expandable, because all three results are compared.
struct LookupCase {
  std::string_view key;
  std::string_view value;
  bool found;
  std::string_view text;
  bool expandable;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LookupCase. Without it a failing row would be shown as the raw bytes of the struct, not as its
// key and value name.
void PrintTo(const LookupCase& lookup, std::ostream* out) {
  *out << lookup.key << " : " << lookup.value;
}

// Empty, as it only ties the parameter type to the suite; the text searched is a constant.
class FindWineRegistryStringTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindWineRegistryStringTest, ReadsValueAsWineDoes) {
  const LookupCase& wanted = GetParam();
  const WineRegistryString found = FindWineRegistryString(kSystemReg, wanted.key, wanted.value);
  // EXPECT and not ASSERT, so that one failing row shows which of the three results differ.
  EXPECT_EQ(found.found, wanted.found);
  EXPECT_EQ(found.text, wanted.text);
  EXPECT_EQ(found.expandable, wanted.expandable);
}

// Keys are passed with single backslashes, which C++ writes as two. In the registry texts the same
// backslash is written as four, since the file format doubles it and the C++ literal doubles it
// again.
constexpr std::string_view kSamples = "Software\\Samples";
// Spelled out with its Wow6432Node part, so these rows test the lookup alone, without Wow32Key.
constexpr std::string_view kFs9 = "Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0";

// Some rows need a look at the text above. In "Escapes", \x41 and \101 (octal) are both "A", so
// with the plain "A" before them three follow the bell character. In "Wide", \x takes at most four
// digits: \x00e91 is U+00E9 and then the digit 1. The expected literal is split before that 1,
// which C++ would otherwise read as part of \xa9. In "Pair", the units d83d and de00 join into
// U+1F600, four bytes in UTF-8. "After Bytes" shows that the continued line of hex data before it
// does not upset the lines that follow.
INSTANTIATE_TEST_SUITE_P(
    Values, FindWineRegistryStringTest,
    ::testing::Values(
        // Keys and names.
        LookupCase{kFs9, "EXE Path", true, "C:\\FS9", false},
        LookupCase{"SOFTWARE\\wow6432node\\MICROSOFT\\Microsoft Games\\Flight Simulator\\9.0",
                   "exe path", true, "C:\\FS9", false},
        LookupCase{"\\Software\\Samples\\", "Plain", true, "plain", false},
        LookupCase{kSamples, "", true, "the default", false},
        LookupCase{kSamples, "mixed case name", true, "mixed", false},
        LookupCase{kSamples, "Only Below", false, "", false},
        LookupCase{"Software\\Samples\\Sub", "Plain", false, "", false},
        LookupCase{"Software\\Samples\\Sub", "Only Below", true, "below", false},
        LookupCase{"Software\\Bracket]Key", "Inside", true, "bracket", false},
        LookupCase{"Software\\Missing", "Plain", false, "", false},
        LookupCase{kSamples, "Missing", false, "", false},
        LookupCase{kSamples, "Indented", true, "indented", false},
        LookupCase{kSamples, "Crlf", true, "crlf", false},
        // The text's escapes, characters outside ASCII in UTF-16 units among them.
        LookupCase{kSamples, "Escapes", true, "q\"uote\\back\tT\nN\rR\aAAA", false},
        LookupCase{kSamples, "Wide", true,
                   "C:\\Fl\xc3\xbc" "ge\\\xe9\xa3\x9b\xe8\xa1\x8c \xc3\xa9" "1", false},
        LookupCase{kSamples, "Pair", true, "\xf0\x9f\x98\x80", false},
        LookupCase{kSamples, "Nul", true, "before", false},
        // The kinds of values: only text is read.
        LookupCase{kSamples, "Expand", true, "%PUBLIC%\\Docs", true},
        LookupCase{kSamples, "Number", false, "", false},
        LookupCase{kSamples, "Bytes", false, "", false},
        LookupCase{kSamples, "After Bytes", true, "after", false},
        LookupCase{kSamples, "Texts", false, "", false},
        LookupCase{kSamples, "Text As Bytes", false, "", false},
        // A value there twice: the last counts, even in the key given again or when no text.
        LookupCase{kSamples, "Twice", true, "third, in the key given again", false},
        LookupCase{kSamples, "Then Number", false, "", false},
        // Malformed lines read as missing, and so does a value under a malformed head.
        LookupCase{kSamples, "Unterminated", false, "", false},
        LookupCase{kSamples, "Raw Byte", false, "", false},
        LookupCase{kSamples, "Bad Hex", false, "", false},
        LookupCase{kSamples, "Ends In Backslash", false, "", false},
        LookupCase{kSamples, "No Equals", false, "", false},
        LookupCase{kSamples, "After Bad Head", false, "", false}));

TEST(FindWineRegistryStringEdgeTest, EmptyOrCutFilesFindNothing) {
  // The texts stop at successive points of one entry: before the head, inside it, after it, after
  // the name, after the equals sign, after the opening quote, after a type with no text, and
  // inside an escape with no digits.
  for (const std::string_view text :
       {std::string_view(""), std::string_view("["), std::string_view("[Software\\\\Samples]"),
        std::string_view("[Software\\\\Samples]\n\"Plain\""),
        std::string_view("[Software\\\\Samples]\n\"Plain\"="),
        std::string_view("[Software\\\\Samples]\n\"Plain\"=\""),
        std::string_view("[Software\\\\Samples]\n\"Plain\"=str(2):"),
        std::string_view("[Software\\\\Samples]\n\"Plain\"=\"\\x")}) {
    EXPECT_FALSE(FindWineRegistryString(text, kSamples, "Plain").found) << text;
  }
  // The counterpart of the cut texts: with its closing quote an empty string is a value, so found
  // is what tells empty from missing. The last line needs no line break either.
  EXPECT_TRUE(FindWineRegistryString("[Software\\\\Samples]\n\"Plain\"=\"\"", kSamples, "Plain").found);
}

// The same program's key as in kSystemReg but without Wow6432Node, and with another path, so that
// a result read from the wrong place shows.
constexpr std::string_view kWin32SystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\Machine\n"
    "\n"
    "#arch=win32\n"
    "\n"
    "[Software\\\\Microsoft\\\\Microsoft Games\\\\Flight Simulator\\\\9.0] 1797441744\n"
    "\"EXE Path\"=\"C:\\\\FS9 32\"\n";

TEST(WineRegistryViewTest, ThirtyTwoBitViewOfTheMachineKey) {
  const std::string key = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0";
  EXPECT_FALSE(IsWin32Prefix(kSystemReg));
  EXPECT_TRUE(IsWin32Prefix(kWin32SystemReg));
  // The new name goes in after the first one, and the caller's spelling "SOFTWARE" is kept; that
  // does no harm, since the lookup ignores letter case.
  EXPECT_EQ(Wow32Key(kSystemReg, key),
            "SOFTWARE\\Wow6432Node\\Microsoft\\Microsoft Games\\Flight Simulator\\9.0");
  EXPECT_EQ(Wow32Key(kWin32SystemReg, key), key);
  // The two functions used together: the key asked for has no entry of its own in kSystemReg, and
  // only the rewritten key leads to the value.
  EXPECT_EQ(FindWineRegistryString(kSystemReg, Wow32Key(kSystemReg, key), "EXE Path").text,
            "C:\\FS9");
  EXPECT_EQ(FindWineRegistryString(kWin32SystemReg, Wow32Key(kWin32SystemReg, key), "EXE Path")
                .text,
            "C:\\FS9 32");
  // Only keys under Software have a 32-bit place of their own.
  EXPECT_EQ(Wow32Key(kSystemReg, "\\Software"), "Software\\Wow6432Node");
  EXPECT_EQ(Wow32Key(kSystemReg, "System\\Setup"), "System\\Setup");
  // The first name must match as a whole; sharing its first eight letters with "Software" is not
  // enough.
  EXPECT_EQ(Wow32Key(kSystemReg, "SoftwareX\\Y"), "SoftwareX\\Y");
  // Wine reads the architecture before the first key only.
  EXPECT_FALSE(IsWin32Prefix("WINE REGISTRY Version 2\n[Software] 1\n#arch=win32\n"));
  // Line ends of CR and LF must not become part of the architecture's name.
  EXPECT_TRUE(IsWin32Prefix("WINE REGISTRY Version 2\r\n#arch=win32\r\n"));
  // With no architecture line the prefix does not count as a 32-bit one.
  EXPECT_FALSE(IsWin32Prefix("WINE REGISTRY Version 2\n"));
}

// The SID in the second line matters although it stands in a comment: it selects the subkey of
// ProfileList in kSystemReg whose ProfileImagePath is the user's profile. The two must name the
// same SID, or %USERPROFILE% cannot be expanded.
constexpr std::string_view kUserReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 1797441710\n"
    "\"AppData\"=\"C:\\\\users\\\\pilot\\\\AppData\\\\Roaming\"\n"
    "\n"
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] "
    "1797441710\n"
    "\"AppData\"=str(2):\"%USERPROFILE%\\\\AppData\\\\Roaming\"\n";

TEST(ExpandWineVariablesTest, VariablesFromTheRegistry) {
  struct Case {
    std::string_view text;
    std::string_view expanded;
  };
  // %ProgramData% takes two steps: its value is "%SystemDrive%\ProgramData", which then becomes
  // "C:\ProgramData". A percent sign that encloses no name stays as it is, in "100% sure" as in
  // "%% twice". One unknown variable empties the whole result, even after another was replaced, so
  // a caller never gets half a path.
  for (const Case& check : std::vector<Case>{
           {"plain", "plain"},
           {"%ProgramData%\\X", "C:\\ProgramData\\X"},  // ProgramData itself names %SystemDrive%
           {"%programdata%", "C:\\ProgramData"},
           {"%ALLUSERSPROFILE%", "C:\\ProgramData"},
           {"%PUBLIC%", "C:\\users\\Public"},
           {"%USERPROFILE%\\AppData\\Roaming", "C:\\users\\pilot\\AppData\\Roaming"},
           {"%SystemDrive%%SystemDrive%", "C:C:"},
           {"100% sure", "100% sure"},
           {"%% twice", "%% twice"},
           {"%WINDIR%", ""},
           {"%SystemDrive%\\%Unknown%", ""},
       }) {
    EXPECT_EQ(ExpandWineVariables(check.text, kSystemReg, kUserReg), check.expanded) << check.text;
  }
  // Without the user's SID, or with no profile list, the profile folders are not known.
  EXPECT_EQ(ExpandWineVariables("%USERPROFILE%", kSystemReg, "WINE REGISTRY Version 2\n"), "");
  EXPECT_EQ(ExpandWineVariables("%ProgramData%", "", kUserReg), "");
}

TEST(ExpandWineVariablesTest, ValueThatNamesItselfEnds) {
  // Each replacement would bring back %ProgramData% with one more "\x" behind it, so expansion has
  // to stop by itself, and it gives nothing rather than a partly expanded text.
  const std::string_view loop =
      "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n"
      "\"ProgramData\"=str(2):\"%ProgramData%\\\\x\"\n";
  EXPECT_EQ(ExpandWineVariables("%ProgramData%", loop, kUserReg), "");
}

TEST(WineKnownFolderTest, ShellFoldersThenUserShellFoldersThenWinesDefault) {
  // Both folder keys of kSystemReg lead to this same path, so this line cannot tell which was
  // used; the moved folder below can. The common folder is looked up in the machine's text, the
  // roaming one in the user's.
  EXPECT_EQ(WineKnownFolder(kSystemReg, kUserReg, KnownFolder::kProgramData), "C:\\ProgramData");
  EXPECT_EQ(WineKnownFolder(kSystemReg, kUserReg, KnownFolder::kRoamingAppData),
            "C:\\users\\pilot\\AppData\\Roaming");

  // Shell Folders wins over the others, which wine writes it from.
  const std::string movedSystem =
      std::string(kSystemReg) +
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 2\n"
      "\"Common AppData\"=\"D:\\\\Shared\"\n";
  // The key appended at the end repeats an earlier one, and its value counts as the last. User
  // Shell Folders still leads to C:\ProgramData here, so D: can come only from Shell Folders.
  EXPECT_EQ(WineKnownFolder(movedSystem, kUserReg, KnownFolder::kProgramData), "D:\\Shared");

  // Without Shell Folders' value: User Shell Folders', expanded.
  const std::string userOnly =
      ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] 1\n"
      "\"AppData\"=str(2):\"%USERPROFILE%\\\\Roams\"\n";
  // "Roams" differs from the default's "AppData\Roaming", which proves that the value was read.
  // The profile path comes from kSystemReg, through the SID in the first line of userOnly.
  EXPECT_EQ(WineKnownFolder(kSystemReg, userOnly, KnownFolder::kRoamingAppData),
            "C:\\users\\pilot\\Roams");
  const std::string systemUserShellOnly =
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders] 1\n"
      "\"Common AppData\"=str(2):\"%SystemDrive%\\\\Data\"\n";
  // This text has no ProfileList, so %SystemDrive% is known without one, unlike the profile
  // folders.
  EXPECT_EQ(WineKnownFolder(systemUserShellOnly, kUserReg, KnownFolder::kProgramData),
            "C:\\Data");

  // Each of the user's folders under its own value; the roaming one's is no other's.
  const std::string userFolders =
      ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] 2\n"
      "\"AppData\"=\"C:\\\\users\\\\pilot\\\\AppData\\\\Roaming\"\n"
      "\"Local AppData\"=\"E:\\\\Here\"\n"
      "\"Personal\"=\"F:\\\\Papers\"\n";
  // Separate drives for the local folder and the documents make a mix-up of value names visible;
  // the documents are stored as "Personal".
  EXPECT_EQ(WineKnownFolder(kSystemReg, userFolders, KnownFolder::kLocalAppData), "E:\\Here");
  EXPECT_EQ(WineKnownFolder(kSystemReg, userFolders, KnownFolder::kDocuments), "F:\\Papers");
  EXPECT_EQ(WineKnownFolder(kSystemReg, userFolders, KnownFolder::kRoamingAppData),
            "C:\\users\\pilot\\AppData\\Roaming");

  // Without either: wine's default, from the profile list.
  const std::string sidOnly = ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n";
  // Holds just what the defaults need: ProgramData in the list itself, and the user's
  // ProfileImagePath in the subkey named by the SID. Neither folder key is there.
  const std::string profilesOnly =
      "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList] 1\n"
      "\"ProgramData\"=str(2):\"C:\\\\ProgramData\"\n"
      "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\"
      "S-1-5-21-0-0-0-1000] 1\n"
      "\"ProfileImagePath\"=\"C:\\\\users\\\\pilot\"\n";
  EXPECT_EQ(WineKnownFolder(profilesOnly, sidOnly, KnownFolder::kProgramData), "C:\\ProgramData");
  EXPECT_EQ(WineKnownFolder(profilesOnly, sidOnly, KnownFolder::kRoamingAppData),
            "C:\\users\\pilot\\AppData\\Roaming");
  EXPECT_EQ(WineKnownFolder(profilesOnly, sidOnly, KnownFolder::kLocalAppData),
            "C:\\users\\pilot\\AppData\\Local");
  EXPECT_EQ(WineKnownFolder(profilesOnly, sidOnly, KnownFolder::kDocuments),
            "C:\\users\\pilot\\Documents");

  // No registry at all: no folder.
  EXPECT_EQ(WineKnownFolder("", "", KnownFolder::kProgramData), "");
  EXPECT_EQ(WineKnownFolder("", "", KnownFolder::kRoamingAppData), "");
}

TEST(SplitDrivePathTest, DriveAndNames) {
  struct Case {
    std::string_view path;
    bool onDrive;
    char drive;
    std::string_view rest;
  };
  // In "C:\a\..\..\b" the first ".." removes "a", the second has nothing left to remove and stays
  // at the root, so only "/b" is left. Doubled and trailing separators add no empty names. "Z:"
  // alone counts as the drive's root, but "C:relative" is refused, as it depends on the drive's
  // current folder. The "\\?\" prefix is dropped when a drive follows, while a server's share has
  // no drive letter.
  for (const Case& check : std::vector<Case>{
           {"C:\\ProgramData", true, 'c', "/ProgramData"},
           {"c:/users/pilot/", true, 'c', "/users/pilot"},
           {"D:\\Games\\\\FS9\\.\\", true, 'd', "/Games/FS9"},
           {"C:\\a\\..\\..\\b", true, 'c', "/b"},
           {"Z:", true, 'z', ""},
           {"C:\\", true, 'c', ""},
           {"\\\\?\\C:\\Long", true, 'c', "/Long"},
           {"C:relative", false, 0, ""},
           {"relative\\x", false, 0, ""},
           {"\\\\server\\share", false, 0, ""},
           {"1:\\x", false, 0, ""},
           {"", false, 0, ""},
       }) {
    const WineDrivePath split = SplitDrivePath(check.path);
    EXPECT_EQ(split.onDrive, check.onDrive) << check.path;
    // For a path on no drive the letter must be 0 and the rest empty, so nothing of a refused path
    // is left in the result.
    EXPECT_EQ(split.drive, check.drive) << check.path;
    EXPECT_EQ(split.rest, check.rest) << check.path;
  }
}

}  // namespace
