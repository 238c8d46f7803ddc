// A look at a disc image's files before anything opens them: what would make the image unusable or
// incomplete, in one line that names the file.
#pragma once
#include <string>

namespace QuenvarV4 {

struct DiscFileProblem {
    std::string text;     // empty when nothing is wrong; otherwise names the file and what is wrong
    bool usable = true;   // false when the image cannot be mounted at all
};

// A missing file is no problem here (its own message says so).
DiscFileProblem check_disc_files(const std::string& path);

}  // namespace QuenvarV4
