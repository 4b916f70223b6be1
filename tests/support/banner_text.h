// The program's name and version as its screens show them, taken from the
// build's version, so that a new version needs no test changed.
#pragma once

#include <string>

#include "platform/version.h"

namespace harness {

// "Skimlore v" and the version: the start of the info screen's panel.
inline std::string ProgramTitle() { return "Skimlore v" + std::string(shell::kVersion); }

// The banner's visible text: what the final rows hold after a normal end.
inline std::string BannerText() { return ProgramTitle() + " - a viewer for DOS text files"; }

}  // namespace harness
