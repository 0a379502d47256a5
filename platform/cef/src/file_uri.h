// Local page addresses as the program writes them and as the engine loads
// them. The program names its pages with Windows paths after "file:", any
// number of slashes and either separator ("file://////Z:\app//html//a.html");
// the engine needs a file URI of the POSIX path the drive table gives.
#pragma once

#include <string>

// The address the engine loads for `uri`: a file address holding a drive
// letter becomes the file URI of its POSIX path (query and fragment kept);
// every other address is returned unchanged.
std::string EngineUriFor(const std::string& uri);
