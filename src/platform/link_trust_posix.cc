// Links on the way to a file that a run as root must not write through, on Linux and
// other POSIX systems.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace posix_system {

namespace {

// More links than the system itself follows on one path: a loop.
constexpr int kMostLinks = 40;

// A link met on the way: its path, its owner, and the owner of what it leads to.
struct LinkMet {
  std::string path;
  uid_t owner = 0;
  bool leadsSomewhere = false;
  uid_t targetOwner = 0;
};

// The names of a path, in order, without empty ones.
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

// True when a run as the user acting may follow the link: it is this user's or root's,
// or its maker owns the file or folder it leads to, or the file the whole path reaches.
bool MayFollow(const LinkMet& link, uid_t acting, bool reached, uid_t reachedOwner) {
  if (FaultFires(FaultPoint::kForeignLink)) return false;
  if (link.owner == 0 || link.owner == acting) return true;
  if (link.leadsSomewhere && link.owner == link.targetOwner) return true;
  return reached && link.owner == reachedOwner;
}

}  // namespace

}  // namespace posix_system

using namespace posix_system;

LinksOnPath CheckLinksOnPath(std::string_view path) {
  LinksOnPath result;
  const uid_t acting = geteuid();
  std::string systemPath;
  if (acting != 0 || !SystemPath(path, &systemPath)) return result;
  if (!systemPath.starts_with('/')) systemPath = CurrentFolder() + "/" + systemPath;

  // Every name is looked at in turn, and the names a link holds take its place, so that a
  // link reached through another link is looked at too.
  std::vector<std::string> pending = NamesOf(systemPath);
  std::vector<LinkMet> links;
  std::string walked;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.erase(pending.begin());
    if (name == ".") continue;
    if (name == "..") {
      walked = ParentOf(walked);
      continue;
    }
    std::string next = walked;
    next += '/';
    next += name;
    struct stat status;
    if (lstat(next.c_str(), &status) != 0) {
      walked = next;
      break;  // nothing there: the rest names nothing a link could lead through
    }
    if (!S_ISLNK(status.st_mode)) {
      walked = next;
      continue;
    }
    if (static_cast<int>(links.size()) >= kMostLinks) {
      result.untrustedLink = next;
      return result;
    }
    LinkMet link{next, status.st_uid, false, 0};
    struct stat target;
    if (stat(next.c_str(), &target) == 0) {
      link.leadsSomewhere = true;
      link.targetOwner = target.st_uid;
    }
    links.push_back(link);
    std::vector<char> content(static_cast<size_t>(PATH_MAX) + 1);
    const ssize_t length = readlink(next.c_str(), content.data(), content.size() - 1);
    if (length <= 0) {
      result.untrustedLink = next;
      return result;
    }
    const std::string held(content.data(), static_cast<size_t>(length));
    std::vector<std::string> names = NamesOf(held);
    names.insert(names.end(), pending.begin(), pending.end());
    pending = std::move(names);
    if (held.starts_with('/')) walked.clear();
  }

  struct stat reached{};
  const bool isThere = stat(walked.empty() ? "/" : walked.c_str(), &reached) == 0;
  if (isThere) {
    result.reached.volume = static_cast<uint64_t>(reached.st_dev);
    result.reached.index = static_cast<uint64_t>(reached.st_ino);
  }
  for (const LinkMet& link : links) {
    if (!MayFollow(link, acting, isThere, reached.st_uid)) {
      result.untrustedLink = link.path;
      break;
    }
  }
  return result;
}
