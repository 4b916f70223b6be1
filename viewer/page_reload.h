// The page reload of the command loop.
#pragma once

namespace viewer {

// Reads the page of the current segment again; notices a file that grew or
// shrank since it was indexed and indexes it anew.
void ReloadPage();

}  // namespace viewer
