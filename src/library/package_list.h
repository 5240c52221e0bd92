// The add-on package list, add-ons.cfg, that Prepar3D v4 to v6 read beside
// scenery.cfg: its lines read as sections and keys, its packages found by
// their folder and title, a package section appended or cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// One "[Package.<digits>]" section of the list (the head in any letter case).
/// Offsets count bytes from 0.
struct PackageSection {
  size_t start = 0;         // where its head's line begins (after a byte order mark)
  size_t end = 0;           // where the next head's line begins (or the comment lines directly
                            // above it, which belong to it), or the text's length
  size_t head = 0;          // the head's "["
  size_t digits = 0;        // the number's first digit
  std::string_view number;  // the digits as the head writes them
  std::string_view path;    // the first PATH value, blanks and tabs around it trimmed
  std::string_view title;   // likewise TITLE
  std::string_view active;  // likewise ACTIVE
  bool hasPath = false;
  bool hasTitle = false;
  bool hasActive = false;
};

/// The list as read: its packages in the order of the text.
struct PackageList {
  std::vector<PackageSection> packages;
  std::string_view lineEnd;  // the file's own line end: the first one in it; CR LF when none
  size_t strayLine = 0;      // the first line (from 1) that is neither blank, a comment (";"
                             // or "#" first), a head nor a "key=value" line; 0 when none
  bool hasListHead = false;  // a "[Package.<digits>]" or "[DiscoveryPath.<digits>]" head
  bool hasContent = false;   // a line that is neither blank nor a comment
  // The "[DiscoveryPath.<digits>]" sections, read as packages are (head, PATH, ACTIVE); the
  // simulator takes each folder directly in such a PATH that holds an add-on.xml as a package.
  std::vector<PackageSection> discoveryPaths;
};

/// True when the discovery section is active: unless its ACTIVE is "false" in
/// any letter case, blanks and tabs around it not counting.
bool IsActiveDiscovery(const PackageSection& section);

/// Reads the list text. A head is a line whose first byte other than blanks
/// and tabs (and, on the first line, a UTF-8 byte order mark) is "[" and whose
/// last is "]"; every head bounds a section, and only "[Package.<digits>]"
/// begins a package. A key line is "key=value", blanks and tabs around key and
/// value left out, the key in any letter case; the first of each key counts.
PackageList ReadPackageList(std::string_view text);

/// Where a product is in the list: the first package whose PATH is its folder,
/// and the first whose TITLE is its title; -1 for none. paths holds every
/// package whose PATH is its folder, in the order of the text.
struct PackageMatch {
  int path = -1;
  int title = -1;
  std::vector<size_t> paths;
};

/// True when value names folder: one folder (SameFolder) once blanks and tabs
/// around either are left out.
bool IsSameFolder(std::string_view value, std::string_view folder);

/// True when value is title: equal but for the case of "a" to "z" and blanks
/// or tabs around either.
bool IsSameTitle(std::string_view value, std::string_view title);

/// Finds the product's folder, in any of its spellings, and title among the
/// list's packages.
PackageMatch FindPackage(const PackageList& list, std::string_view title,
                         const std::vector<std::string>& folders);

/// FindPackage for the folder in one spelling.
PackageMatch FindPackage(const PackageList& list, std::string_view title,
                         std::string_view folder);

/// The number one above the highest package number, in plain digits; "0" when
/// the list has no package. Computed on the digits, so no number is too large.
std::string NextPackageNumber(const PackageList& list);

/// The bytes AppendPackage adds to text for this package: a line end of the
/// text's own when its last line has none, then the section (head, PATH,
/// TITLE, ACTIVE=true, REQUIRED=false) and an empty line, in lineEnd.
std::string PackageBlock(std::string_view text, std::string_view number,
                         std::string_view title, std::string_view folder,
                         std::string_view lineEnd);

/// Appends the package section, numbered one above the highest, to text.
void AppendPackage(std::string& text, const PackageList& list, std::string_view title,
                   std::string_view folder);

/// Cuts the package at index out of text (from its head's line to the next
/// head's line or the comment lines directly above it, or to the end) and
/// numbers every other package whose number is above its number down by one,
/// so that numbers that ran from 0 without a gap still do. Only the digits of those heads change; a number written with
/// leading zeros keeps its width ("010" gives "009").
void RemovePackage(std::string& text, const PackageList& list, size_t index);

/// Cuts every package at indices out of text at once, as RemovePackage cuts
/// one: every other package is numbered down by the count of cut numbers below
/// its own.
void RemovePackages(std::string& text, const PackageList& list,
                    const std::vector<size_t>& indices);
