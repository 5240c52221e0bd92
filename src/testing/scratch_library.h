// A library in a scratch folder, for the tests that run an edit in their own process.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run/update.h"
#include "testing/fault_injection.h"
#include "testing/sample_library.h"
#include "testing/temp_folder.h"
#include "testing/test_platform.h"

/// kSampleLibrary as scenery.cfg in a scratch folder beside an empty product folder, a scratch
/// home folder placed where a rewrite in place keeps its record, and in request an ADD of
/// "New Field" from that product folder. No notice waits; every fault point and hook is
/// cleared when the test ends.
class ScratchLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DetachStandardInput();
    std::filesystem::create_directory(std::filesystem::u8path(product));
    WriteBytes(library, kSampleLibrary);
    PlaceHomeFolder(home.path());
    request.libraryFolder = folder.path();
    request.mode = "ADD";
    request.productFolder = product;
    request.productTitle = "New Field";
  }
  void TearDown() override { ClearFaults(); }

  /// Clears every fault point and hook but the placed home folder.
  void ClearFaultsKeepingHome() {
    ClearFaults();
    PlaceHomeFolder(home.path());
  }

  TempFolder folder;
  TempFolder home;
  const std::string library = folder.Join("scenery.cfg");
  const std::string product = folder.Join("product");
  UpdateRequest request;
};

/// text with every "/" written as "\", as Windows takes both alike in a path.
inline std::string Backslashed(std::string text) {
  for (char& character : text) {
    if (character == '/') character = '\\';
  }
  return text;
}

/// True when an elevated run under wine refused its edit for want of the administrators'
/// folder (wine keeps no ACL), as it does whatever else holds.
inline bool ElevatedRunRefusedUnderWine(const std::string& told) {
  return told.find("cannot be kept in a folder that only SYSTEM and Administrators may reach") !=
         std::string::npos;
}
