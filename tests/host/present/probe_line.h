// Reads the post-load probe's lines back into fields, for the probe's tests.
#pragma once

#include <map>
#include <regex>
#include <string>

namespace probe_test {

// The fields of one probe line: "key=value" at the top level, "group.key=value" inside "group(...)".
inline std::map<std::string, std::string> probe_fields(const std::string& text, int probe) {
    const std::string head = "post_load_probe #" + std::to_string(probe) + ": ";
    const size_t at = text.find(head);
    std::map<std::string, std::string> f;
    if (at == std::string::npos) return f;
    std::string line = text.substr(at + head.size(), text.find('\n', at) - at - head.size());
    static const std::regex group(R"((\w+)\(([^)]*)\))"), pair(R"((\w+)=([^ ]+))");
    for (std::sregex_iterator g(line.begin(), line.end(), group), e; g != e; ++g) {
        const std::string inner = (*g)[2];
        for (std::sregex_iterator p(inner.begin(), inner.end(), pair); p != e; ++p)
            f[(*g)[1].str() + "." + (*p)[1].str()] = (*p)[2];
    }
    line = std::regex_replace(line, group, "");
    for (std::sregex_iterator p(line.begin(), line.end(), pair), e; p != e; ++p) f[(*p)[1]] = (*p)[2];
    return f;
}

}  // namespace probe_test
