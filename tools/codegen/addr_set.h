// A set of code addresses kept as one sorted vector: a function's instructions are tens of
// thousands of words that are written once, in order, and then only read.
#pragma once
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

namespace QuenvarV4::codegen {

class AddrSet {
public:
    using value_type = uint32_t;
    using const_iterator = std::vector<uint32_t>::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = std::vector<uint32_t>::const_reverse_iterator;

    AddrSet() = default;
    AddrSet(std::initializer_list<uint32_t> l) : v_(l) { settle(); }
    // From addresses in ascending order, each once.
    static AddrSet from_sorted(std::vector<uint32_t> v) {
        AddrSet s;
        s.v_ = std::move(v);
        return s;
    }

    const_iterator begin() const { return v_.begin(); }
    const_iterator end() const { return v_.end(); }
    const_reverse_iterator rbegin() const { return v_.rbegin(); }
    const_reverse_iterator rend() const { return v_.rend(); }
    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    size_t count(uint32_t a) const { return std::binary_search(v_.begin(), v_.end(), a) ? 1 : 0; }
    bool contains(uint32_t a) const { return count(a) != 0; }
    // Adds one address; true when it was not there.
    bool insert(uint32_t a) {
        if (v_.empty() || a > v_.back()) {
            v_.push_back(a);
            return true;
        }
        const auto it = std::lower_bound(v_.begin(), v_.end(), a);
        if (it != v_.end() && *it == a) return false;
        v_.insert(it, a);
        return true;
    }
    template <class It>
    void insert(It first, It last) {
        const auto old = std::ptrdiff_t(v_.size());
        v_.insert(v_.end(), first, last);
        const auto mid = v_.begin() + old;
        if (!std::is_sorted(mid, v_.end())) std::sort(mid, v_.end());
        if (old && mid != v_.end() && *mid <= *(mid - 1)) std::inplace_merge(v_.begin(), mid, v_.end());
        v_.erase(std::unique(v_.begin(), v_.end()), v_.end());
    }

    bool operator==(const AddrSet& o) const = default;
    friend bool operator==(const AddrSet& a, const std::set<uint32_t>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    void settle() {
        std::sort(v_.begin(), v_.end());
        v_.erase(std::unique(v_.begin(), v_.end()), v_.end());
    }
    std::vector<uint32_t> v_;
};

}  // namespace QuenvarV4::codegen
