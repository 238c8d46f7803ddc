// Reads a translated unit's tails: every site number that a jump to a tail passes (QG_TAIL) must
// have its case in the tail's switch back to the sites, and in its gap switch, for those switches
// end in a default the compiler is told never runs.
#pragma once
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tail_cases {

// The case numbers of the first switch behind `label` (up to the switch's closing line).
inline std::set<unsigned long> switch_cases(const std::string& body, const std::string& label, bool* found) {
    std::set<unsigned long> cases;
    const size_t at = body.find("\n" + label + ":\n");
    *found = false;
    if (at == std::string::npos) return cases;
    const size_t sw = body.find("switch (", at);
    if (sw == std::string::npos) return cases;
    const size_t end = body.find("\n    }", sw);
    *found = true;
    for (size_t c = body.find("case ", sw); c != std::string::npos && c < end; c = body.find("case ", c + 5))
        cases.insert(std::strtoul(body.c_str() + c + 5, nullptr, 10));
    return cases;
}

// The site numbers that the body's jumps to `tail` pass (QG_TAIL, QG_SITE ahead of a test, or a block
// end's QG_END_TAIL, its end's).
inline std::set<unsigned long> sites(const std::string& body, const std::string& tail) {
    std::set<unsigned long> out;
    if (tail == "T_END") {
        for (size_t at = body.find("QG_END_TAIL("); at != std::string::npos; at = body.find("QG_END_TAIL(", at + 1))
            out.insert(std::strtoul(body.c_str() + at + 12, nullptr, 10));
    }
    const std::string key = "u, " + tail + ")";
    for (size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
        size_t from = at;
        while (from > 0 && body[from - 1] >= '0' && body[from - 1] <= '9') --from;
        out.insert(std::strtoul(body.c_str() + from, nullptr, 10));
    }
    return out;
}

struct Report {
    std::vector<std::string> missing;  // "function tail switch: site n"
    size_t switches = 0;               // the switches read
};

// Each function's tails (T_LINE, T_START, T_STORE, T_LOAD, and their gap roads: a switch, or a table
// read by its size), and its route, which has both cases of every end.
inline Report check(const std::string& unit) {
    Report r;
    const std::string head = "extern \"C\" int ";
    for (size_t f = unit.find(head); f != std::string::npos; f = unit.find(head, f + 1)) {
        const std::string body = unit.substr(f, unit.find("\n}\n", f) - f);
        const std::string name = body.substr(15, body.find('(') - 15);
        for (const char* tail : {"T_LINE", "T_START", "T_STORE", "T_LOAD"}) {
            const std::set<unsigned long> used = sites(body, tail);
            if (used.empty()) continue;
            for (const std::string& sw : {std::string(tail), std::string(tail) + "_GAP"}) {
                // A gap road may be a table of the sites' finishes, right behind the label.
                const std::string table = "\n" + sw + ":\n    { static const uint32_t q_gap_[";
                const size_t t = body.find(table);
                bool found = t != std::string::npos;
                const unsigned long rows = found ? std::strtoul(body.c_str() + t + table.size(), nullptr, 10) : 0;
                const std::set<unsigned long> cases = found ? std::set<unsigned long>{} : switch_cases(body, sw, &found);
                if (!found) continue;
                ++r.switches;
                for (unsigned long n : used)
                    if (t != std::string::npos ? n >= rows : !cases.count(n))
                        r.missing.push_back(name + " " + sw + ": site " + std::to_string(n));
            }
        }
        bool found = false;
        const std::set<unsigned long> route = switch_cases(body, "T_ROUTE", &found);
        if (!found) continue;
        ++r.switches;
        const size_t rows = body.find("static const uint32_t q_end_[");
        const unsigned long ends = rows == std::string::npos ? 0 : std::strtoul(body.c_str() + rows + 29, nullptr, 10);
        for (unsigned long n = 0; n < 2 * ends; ++n)
            if (!route.count(n)) r.missing.push_back(name + " T_ROUTE: case " + std::to_string(n));
        for (unsigned long n : sites(body, "T_END"))
            if (n >= ends) r.missing.push_back(name + " T_ROUTE: end " + std::to_string(n));
    }
    return r;
}

}  // namespace tail_cases
