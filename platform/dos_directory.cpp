// The directory search (find first, find next) with its own wildcard matcher:
// only regular files, or links to them, match; matches come in byte order. A
// directory that cannot be listed for want of a descriptor ends the program
// with runtime error 4.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"

namespace shell {

bool WildcardMatches(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0;
  size_t starAt = std::string::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int FindFirst(const std::string& pattern, uint8_t /*attributeMask*/, DirectorySearch& search) {
  search = DirectorySearch{};
  std::string directory = DirectoryPart(pattern);
  std::string namePattern = pattern.substr(directory.size());
  std::string listed = directory.empty() ? std::string(".") : directory;

  struct stat info {};
  if (::stat(listed.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kDosPathNotFound;
  DIR* dir = ::opendir(listed.c_str());
  if (dir == nullptr) {
    // No descriptor to list it with is no answer about the directory: the
    // run ends as an open of the file would.
    if (errno == EMFILE || errno == ENFILE)
      RuntimeError(kErrorTooManyFiles, pattern + ": " + std::strerror(errno));
    return kDosAccessDenied;
  }
  const std::string prefix = listed.back() == '/' ? listed : listed + "/";
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!WildcardMatches(namePattern, name)) continue;
    std::string full = prefix;
    full += name;
    struct stat target {};
    if (::stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode)) search.matches.push_back(name);
  }
  ::closedir(dir);
  std::sort(search.matches.begin(), search.matches.end());
  return FindNext(search);
}

int FindNext(DirectorySearch& search) {
  if (search.next >= search.matches.size()) return kDosNoMoreFiles;
  search.name = search.matches[search.next++];
  return kDosOk;
}

}  // namespace shell
