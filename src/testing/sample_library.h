// The small library that tests of the editing run start from: one section, "Base" in
// Scenery\Base on layer 1.
#pragma once

/// The section with its Active line last.
inline constexpr char kSampleLibrary[] =
    "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\nActive=TRUE\r\n";

/// The section without an Active line.
inline constexpr char kSampleLibraryWithoutActive[] =
    "[Area.001]\r\nTitle=Base\r\nLocal=Scenery\\Base\r\nLayer=1\r\n";
