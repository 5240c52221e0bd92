// What tests need to know of the platform they run on.
#pragma once

#include <cstdint>
#include <string>

/// Points this process's standard input at the null device, so that no notice
/// shown by code under test can wait for a key.
void DetachStandardInput();

/// The path as the tool sees it when the test names it by path (on Windows
/// under wine, a Unix path is on drive Z:).
std::string ToolVisiblePath(const std::string& path);

/// Opens the file at path so that no other program can open it until
/// ReleaseHeldFile, as a program that shares nothing does; false where the
/// platform has no such opening (POSIX).
bool HoldWithoutSharing(const std::string& path);

/// Closes the file that HoldWithoutSharing opened.
void ReleaseHeldFile();

/// The folder where the tool keeps the record of a file it rewrites in
/// place, when home stands for the user's own folder (PlaceHomeFolder).
std::string PrivateCopyFolder(const std::string& home);

/// A name such as the tool gives the temporary files it writes beside a file, which a killed
/// run leaves behind.
std::string LeftoverTemporaryName();

/// The number that tells the file at path from every other on its volume (its
/// inode, or its file index); 0 when it cannot be had.
uint64_t FileIndexOf(const std::string& path);

/// False where a file that the run holds its edit lock on cannot be replaced
/// by moving a new file over it (wine), so that the file is rewritten in place.
bool ReplacesLockedFiles();

/// True when the tests run under wine, whose system DLLs do less than Windows's in places
/// (its XmlLite takes some documents that Windows's refuses).
bool RunningUnderWineForTest();
