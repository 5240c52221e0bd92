// The health of one add-on package list (add-ons.cfg): its packages and
// discovery paths read as the package commands read them, what is wrong with
// each, and the cut of the packages whose folders are gone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_check.h"
#include "library/package_list.h"

/// The components of an add-on.xml: how many "AddOn.Component" elements its
/// root SimBase.Document holds, and the text of each one's first "Path"
/// element, white space around it dropped ("" for a component without one).
struct AddOnComponents {
  size_t count = 0;
  std::vector<std::string> paths;
  std::vector<bool> pathSeen;  // one a component: its Path has been taken
};

/// Takes one element of add-on.xml into the components, as an XML parser
/// hands the elements over in document order: path is the element's name and
/// its ancestors' from the root ("SimBase.Document/AddOn.Component/Path"),
/// text its own character data in UTF-8.
void TakeComponentElement(std::string_view path, std::string_view text,
                          AddOnComponents* components);

/// What the caller found at one listed package.
struct PackageProbe {
  FolderProbe folder;              // at its PATH
  bool descriptionThere = false;   // its folder holds an add-on.xml
  std::string descriptionProblem;  // what keeps the add-on.xml from being read, after "its
                                   // add-on.xml" ("is not well-formed XML (line L, column
                                   // C: ...)", "cannot be read (error N)"); "" for none
  bool simBaseDocument = false;    // its root element is SimBase.Document
  AddOnComponents components;
  std::vector<FolderProbe> componentFolders;  // one a component path, in their order
};

/// Where a finding at the package stands: "[Package.<digits>]" when its head
/// line holds exactly that, blanks aside, else "line N".
std::string PackageWhere(std::string_view text, const PackageSection& section);

/// The full folder a component's Path names: as written when it is a full
/// path, else below the package's folder.
std::string ComponentFolder(std::string_view packageFolder, std::string_view componentPath);

/// Every finding in the package list text, in the order of the text: packages
/// and active discovery paths whose folders are gone or do not answer,
/// packages that share a number or a folder or lack PATH, package
/// descriptions, lines that belong to no key and bytes that are not UTF-8.
/// packages holds one probe a package of list, discoveries one a discovery
/// path, in their order. A package whose folder is gone is marked to be cut.
std::vector<Finding> CheckPackageListText(std::string_view text, const PackageList& list,
                                          const std::vector<PackageProbe>& packages,
                                          const std::vector<FolderProbe>& discoveries);

/// Cuts every package that a finding marks to be cut, as REMOVE cuts them
/// (the packages after a cut one numbered down), and returns one "removed"
/// finding for each.
std::vector<Finding> RepairPackageListText(std::string& text, const std::vector<Finding>& findings);

/// One folder that a file of a simulator registers, for registered-twice
/// across its files.
struct RegisteredFolder {
  size_t file = 0;  // which of the caller's files
  std::string where;
  int32_t position = 0;
  std::string folder;
};

/// A registered-twice finding for each folder registered in two or more of
/// the files, in any spelling; findings[i] for the entries of file i. A
/// folder twice in one file alone is that file's own check's.
std::vector<std::vector<Finding>> CheckRegisteredAcrossFiles(
    const std::vector<RegisteredFolder>& folders, const std::vector<std::string>& filePaths);
