#include "run/one_registration.h"

#include "library/package_edit.h"
#include "library/package_list.h"
#include "library/registration.h"
#include "run/notices.h"
#include "run/product_details.h"
#include "text/encoding.h"

std::vector<std::string> FolderSpellings(std::string_view productFolder) {
  std::vector<std::string> folders{std::string(productFolder)};
  std::string simulators = SimulatorPath(productFolder);
  if (!simulators.empty() && simulators != productFolder) folders.push_back(std::move(simulators));
  return folders;
}

namespace {

// The file read under lock into *read; a code other than kFileOk ends the look.
OtherFileLook ReadOtherFile(const std::string& path, const EditLock& lock, bool mayBeMissing,
                            FileText* read) {
  *read = ReadLockedFile(path, lock, 0);
  OtherFileLook look;
  if (read->code == kFileOk) {
    look.permissions = read->permissions;
  } else if (!(mayBeMissing && read->code == kFileRefused && !AnythingAtPath(path))) {
    if (read->code != kFileChanged) ShowOpenFailure(path, read->code);
    look.code = read->code;
  }
  return look;
}

}  // namespace

OtherFileLook LookInLibrary(const std::string& libraryPath, const EditLock& lock,
                            const std::vector<std::string>& folders) {
  FileText read;
  OtherFileLook look = ReadOtherFile(libraryPath, lock, false, &read);
  if (look.code != kFileOk) return look;
  const LibraryEncoding encoding = ClassifyUtf8ReadLibrary(read.text);
  // A library in UTF-16 or UTF-32 is one this tool never wrote a folder line into.
  if (encoding == LibraryEncoding::kUtf16 || encoding == LibraryEncoding::kUtf32) return look;
  for (const std::string& folder : folders) {
    const EncodedText bytes = EncodeForLibrary(folder, encoding);
    if (bytes.outcome == EncodedText::kEncoded &&
        FindKeyLine(read.text, "Local=", bytes.bytes, true) > 0) {
      look.registers = true;
    }
  }
  return look;
}

OtherFileLook LookInPackageList(const std::string& listPath, const EditLock& lock,
                                const std::vector<std::string>& folders) {
  FileText read;
  OtherFileLook look = ReadOtherFile(listPath, lock, true, &read);
  if (look.code != kFileOk) return look;
  const PackageList list = ReadPackageList(read.text);
  for (const std::string& folder : folders) {
    if (FindPackage(list, "", folder).path >= 0) look.registers = true;
  }
  return look;
}

FileErrorCode RefuseRegisteredPackage(const UpdateRequest& request, const std::string& libraryPath,
                                      const EditLock& listLock, EditOutcome* outcome) {
  const std::string listPath =
      request.libraryFolder + std::string(FolderSeparator()) + "add-ons.cfg";
  const OtherFileLook look =
      LookInPackageList(listPath, listLock, FolderSpellings(request.productFolder));
  if (look.code == kFileOk && look.registers) {
    *outcome = EditOutcome{EditAction::kNone, 98,
                           RegisteredAsPackageMessage(request.packageSimulator, listPath,
                                                      libraryPath, request.productFolder)};
  }
  return look.code;
}
