// Path expansion and splitting: "/" is the only separator and there are no drives.
#include <unistd.h>

#include <vector>

#include "platform/dos.h"

namespace shell {

std::string CurrentDirectory = "/";

// Works on the text alone, so ".." drops the previous name even when that is a symbolic link.
// "/a/./b/../c/" gives "/a/c/", ".." at the root stays there, and an empty path gives the current
// directory.
std::string ExpandPath(const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : CurrentDirectory + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  // Splitting loses a final slash, so the caller's own path decides: "/a/b/.." gives "/a/", but a
  // bare ".." gets none.
  bool trailingSlash = !path.empty() && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  if (result.empty() || trailingSlash) result += "/";
  return result;
}

// Keeps the slash: "/a/b" gives "/a/", "b" gives "".
std::string DirectoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace shell
