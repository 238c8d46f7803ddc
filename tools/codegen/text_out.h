// Text output for the translator: a unit is tens of megabytes written in small pieces, so text goes
// into one growing buffer per unit through put(pieces...), with hand-written number appends (no
// format strings parsed at run time, no temporaries per line). A piece is text, a char, a decimal
// integer, h8(v) (eight upper-case hex digits), hx(v) (upper-case hex, no leading zeros) or any value
// with a write_to(out) member.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace QuenvarV4::codegen {

struct H8 {
    uint32_t v;
};
struct HX {
    uint64_t v;
};
inline H8 h8(uint32_t v) { return {v}; }
template <class T>
inline HX hx(T v) {
    return {static_cast<uint64_t>(v)};
}

#define QUENVAR_TEXT_INLINE inline __attribute__((always_inline))

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Two hex digits per byte value, for the eight-digit form (a label, an address, a word per line).
struct HexPairs {
    char c[512];
    constexpr HexPairs() : c() {
        for (int i = 0; i < 256; ++i) {
            c[2 * i] = kHexDigits[i >> 4];
            c[2 * i + 1] = kHexDigits[i & 15];
        }
    }
};
inline constexpr HexPairs kHexPairs{};

// Eight upper-case hex digits at `p` (h8()'s text).
QUENVAR_TEXT_INLINE void write_h8(char* p, uint32_t v) {
    std::memcpy(p, kHexPairs.c + 2 * (v >> 24), 2);
    std::memcpy(p + 2, kHexPairs.c + 2 * ((v >> 16) & 0xFF), 2);
    std::memcpy(p + 4, kHexPairs.c + 2 * ((v >> 8) & 0xFF), 2);
    std::memcpy(p + 6, kHexPairs.c + 2 * (v & 0xFF), 2);
}

// Appends pieces to the buffer of Self, which offers room(n) (a place for n chars) and grow(n).
template <class Self>
struct Appender {
    template <class... A>
    QUENVAR_TEXT_INLINE void put(const A&... a) {
        (self().add(piece(a)), ...);
    }
    // A piece written as a string literal has the length its type gives: no strlen where the text is
    // put together in a function of its own, as in cat(). (Text in a char buffer goes in as a
    // string_view.)
    template <class T>
    static QUENVAR_TEXT_INLINE const T& piece(const T& t) {
        return t;
    }
    template <size_t N>
    static QUENVAR_TEXT_INLINE std::string_view piece(const char (&s)[N]) {
        assert(std::char_traits<char>::length(s) == N - 1 && "a char buffer goes in as a string_view");
        return {s, N - 1};
    }
    QUENVAR_TEXT_INLINE void add(char c) {
        *self().room(1) = c;
        self().grow(1);
    }
    QUENVAR_TEXT_INLINE void add(std::string_view s) {
        if (s.empty()) return;  // (no buffer yet: no pointer to copy to)
        std::memcpy(self().room(s.size()), s.data(), s.size());
        self().grow(s.size());
    }
    QUENVAR_TEXT_INLINE void add(const char* s) { add(std::string_view(s)); }
    QUENVAR_TEXT_INLINE void add(const std::string& s) { add(std::string_view(s)); }
    QUENVAR_TEXT_INLINE void add(H8 h) {
        write_h8(self().room(8), h.v);
        self().grow(8);
    }
    void add(HX h) {
        char tmp[16];
        int n = 0;
        do {
            tmp[15 - n++] = kHexDigits[h.v & 15];
            h.v >>= 4;
        } while (h.v);
        add(std::string_view(tmp + 16 - n, size_t(n)));
    }
    // Anything that writes itself (a register, a jump, a name put together from parts).
    template <class T>
        requires requires(const T& t, Self& s) { t.write_to(s); }
    QUENVAR_TEXT_INLINE void add(const T& t) {
        t.write_to(self());
    }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
    void add(T v) {
        char tmp[24];
        int n = 0;
        const bool neg = std::is_signed_v<T> && v < 0;
        uint64_t u = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        do {
            tmp[23 - n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) tmp[23 - n++] = '-';
        add(std::string_view(tmp + 24 - n, size_t(n)));
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

class Out : public Appender<Out> {
public:
    using Appender<Out>::add;
    Out() = default;  // the buffer comes with the first write or reserve()
    Out(const Out&) = delete;  // the write pointers point into this one's buffer
    Out& operator=(const Out&) = delete;
    Out& operator+=(std::string_view s) {
        add(s);
        return *this;
    }
    Out& operator+=(char c) {
        add(c);
        return *this;
    }
    size_t size() const { return p_ ? size_t(p_ - buf_.data()) : 0; }
    // Room for `bytes` in all, so that a unit of known size grows no more.
    void reserve(size_t bytes) {
        if (bytes > buf_.size() - size()) more(bytes);
    }
    char* data() { return buf_.data(); }
    // Drops the text from `at` on.
    void cut(size_t at) { p_ = buf_.data() + at; }
    // The text; the buffer is handed over, not copied.
    std::string take() {
        buf_.resize(size());
        p_ = end_ = nullptr;
        return std::move(buf_);
    }
    QUENVAR_TEXT_INLINE char* room(size_t n) {
        if (__builtin_expect(size_t(end_ - p_) < n, 0)) more(n);
        return p_;
    }
    QUENVAR_TEXT_INLINE void grow(size_t n) { p_ += n; }

private:
    static constexpr size_t kFirst = 1 << 20;
    // Grows the buffer to twice its size or more, keeping the text: out of line (text_out.cpp), where
    // the new room is taken without being filled first.
    __attribute__((noinline)) void more(size_t n);
    std::string buf_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// A short text made of pieces as Out::put() takes them: built on the stack, with no allocation up to
// the size of its buffer. It is written into a unit as it stands (write_to), read as a string_view,
// and becomes a std::string only where one is asked for.
struct StrOut : Appender<StrOut> {
    using Appender<StrOut>::add;
    char small[256];
    std::string big;
    size_t n = 0;
    QUENVAR_TEXT_INLINE char* room(size_t k) {
        if (__builtin_expect(n + k > (big.empty() ? sizeof small : big.size()), 0)) spill(k);
        return big.empty() ? small + n : big.data() + n;
    }
    QUENVAR_TEXT_INLINE void grow(size_t k) { n += k; }
    __attribute__((noinline)) void spill(size_t k) {
        if (big.empty()) big.assign(small, n);
        big.resize(std::max(big.size() * 2, n + k));
    }
    std::string_view view() const { return {big.empty() ? small : big.data(), n}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    template <class O>
    QUENVAR_TEXT_INLINE void write_to(O& o) const {
        o.add(view());
    }
    friend bool operator==(const StrOut& a, std::string_view b) { return a.view() == b; }
    friend std::string operator+(const StrOut& a, std::string_view b) {
        std::string s(a.view());
        return s.append(b);
    }
    friend std::string operator+(std::string a, const StrOut& b) { return a.append(b.view()); }
};
template <class... A>
StrOut cat(const A&... a) {
    StrOut o;
    o.put(a...);
    return o;
}

}  // namespace QuenvarV4::codegen

#undef QUENVAR_TEXT_INLINE
