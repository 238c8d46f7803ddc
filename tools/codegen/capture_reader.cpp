// A small JSON reader for the capture document, strict about what it accepts.
#include "tools/codegen/capture_reader.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include <fmt/format.h>

namespace QuenvarV4::codegen {
namespace {

// Turns the text of a capture document into checked CaptureWindow records in two stages. Parser
// first reads the whole text by recursive descent into a tree of Value nodes, stopping at the
// first syntax error with its byte position. parse_capture_document then walks that tree window by
// window, fetching fields with member and converting them with decode_base64, hex_address and
// address_list. Syntax is thus settled before any field is looked at, and the first field that
// breaks a rule ends the call with a message naming the window.
struct Value {
    // kind says which of the fields below is filled. It starts as Null, so reading the word null
    // needs no assignment, and for Bool only the kind is recorded.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;
};

// The reading methods share the cursor pos_: each starts there and, on success, leaves it just
// past what it consumed. On failure it stays near the offending byte, which parse reports. The
// cursor is not rewound, so one Parser serves one parse.
class Parser {
public:
    explicit Parser(const std::string& t) : t_(t) {}
    bool parse(Value& v, std::string& err) {
        if (!value(v, 0)) {
            err = fmt::format("bad JSON at byte {}: {}", pos_, why_);
            return false;
        }
        // Whitespace may follow the value, but nothing else: "[]x" stops at byte 2 with "trailing
        // text".
        blanks();
        if (pos_ != t_.size()) {
            err = fmt::format("bad JSON at byte {}: trailing text", pos_);
            return false;
        }
        return true;
    }

private:
    // Returns false so that callers can record the reason and leave in one statement. A later call
    // replaces an earlier reason.
    bool fail(const char* why) {
        why_ = why;
        return false;
    }
    void blanks() {
        while (pos_ < t_.size() && std::strchr(" \t\r\n", t_[pos_])) ++pos_;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // compare looks at no more than the rest of the text, so a cut-off word is simply unequal.
        // Characters right after the word are left for the caller, which finds no comma or bracket
        // there and refuses them.
        if (t_.compare(pos_, n, word) != 0) return fail("unknown literal");
        pos_ += n;
        return true;
    }
    // Appends to out, so callers pass an empty string, and they check first that pos_ is inside
    // the text.
    bool string(std::string& out) {
        if (t_[pos_] != '"') return fail("expected a string");
        ++pos_;
        while (pos_ < t_.size() && t_[pos_] != '"') {
            char c = t_[pos_++];
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused here. As it is, they pass through unchanged. Escapes can still produce
            // control characters such as a newline.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c == '\\') {
                if (pos_ >= t_.size()) return fail("unterminated escape");
                const char e = t_[pos_++];
                switch (e) {
                case '"': case '\\': case '/': c = e; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u': {
                    if (pos_ + 4 > t_.size()) return fail("short \\u escape");
                    unsigned v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = t_[pos_++];
                        if (!std::isxdigit(static_cast<unsigned char>(h))) return fail("bad \\u escape");
                        v = v * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    // Larger values would need several UTF-8 bytes, and only the single char c is
                    // appended.
                    if (v >= 0x80) return fail("non-ASCII \\u escape");
                    c = char(v);
                    break;
                }
                default: return fail("unknown escape");
                }
            }
            out += c;
        }
        if (pos_ >= t_.size()) return fail("unterminated string");
        ++pos_;
        return true;
    }
    bool value(Value& v, int depth) {
        // Bounds the recursion. An accepted capture document reaches depth 4: the array at 0, a
        // window at 1, its segment object at 2, an address list at 3 and an address at 4.
        if (depth > 16) return fail("nested too deep");
        blanks();
        if (pos_ >= t_.size()) return fail("unexpected end");
        const char c = t_[pos_];
        if (c == '"') {
            v.kind = Value::String;
            return string(v.text);
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            blanks();
            // The empty array is handled before the loop because the loop demands a value after
            // each comma or opening bracket. That is also why "[1,]" is refused.
            if (pos_ < t_.size() && t_[pos_] == ']') {
                ++pos_;
                return true;
            }
            for (;;) {
                // The item is parsed in place. The reference stays valid because the nested call
                // grows only that item's own containers.
                v.items.emplace_back();
                if (!value(v.items.back(), depth + 1)) return false;
                blanks();
                if (pos_ < t_.size() && t_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < t_.size() && t_[pos_] == ']') {
                    ++pos_;
                    return true;
                }
                return fail("expected , or ]");
            }
        }
        if (c == '{') {
            v.kind = Value::Object;
            ++pos_;
            blanks();
            if (pos_ < t_.size() && t_[pos_] == '}') {
                ++pos_;
                return true;
            }
            for (;;) {
                blanks();
                std::string key;
                // Any failure inside the key is reported as a missing member name, replacing the
                // reason string gave.
                if (pos_ >= t_.size() || !string(key)) return fail("expected a member name");
                blanks();
                if (pos_ >= t_.size() || t_[pos_] != ':') return fail("expected :");
                ++pos_;
                // This has to precede members[key], which creates the entry and would make every
                // key look repeated.
                if (v.members.count(key)) return fail("a member named twice");
                if (!value(v.members[key], depth + 1)) return false;
                blanks();
                if (pos_ < t_.size() && t_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < t_.size() && t_[pos_] == '}') {
                    ++pos_;
                    return true;
                }
                return fail("expected , or }");
            }
        }
        if (c == 't') return v.kind = Value::Bool, literal("true");
        if (c == 'f') return v.kind = Value::Bool, literal("false");
        if (c == 'n') return literal("null");
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            const size_t start = pos_;
            if (t_[pos_] == '-') ++pos_;
            while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
            // Catches a lone minus sign. Only whole numbers are read: for "1.5" the cursor stops
            // at the dot, and the caller refuses what follows.
            if (pos_ == start || (t_[start] == '-' && pos_ == start + 1)) return fail("bad number");
            v.kind = Value::Number;
            v.number = std::stod(t_.substr(start, pos_ - start));
            return true;
        }
        return fail("unexpected character");
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& t_;
    size_t pos_ = 0;
    // A bare pointer is enough because fail is given string literals only.
    const char* why_ = "";
};

// Decodes four characters to three bytes at a time, accepting no whitespace or missing padding.
// Empty input succeeds with no bytes; the caller's size check refuses that.
bool decode_base64(const std::string& in, std::vector<uint8_t>& out) {
    if (in.size() % 4) return false;
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            // Padding counts only as the third or fourth character of the last group. Elsewhere
            // '=' falls through to val, which rejects it.
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                // Once a '=' has been seen, only another may follow, so "AA=A" is refused.
                if (pad || (v[k] = val(c)) < 0) return false;
            }
        }
        // Four 6-bit values form 24 bits: "TWFu" is 19, 22, 5, 46, giving 0x4D616E. One '=' then
        // drops the last byte, two drop the last two.
        const uint32_t w = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out.push_back(uint8_t(w >> 16));
        if (pad < 2) out.push_back(uint8_t(w >> 8));
        if (pad < 1) out.push_back(uint8_t(w));
    }
    return true;
}

// Requires "0x" and exactly eight digits, so the value always fits 32 bits. out is written only on
// success.
bool hex_address(const Value& v, uint32_t& out) {
    if (v.kind != Value::String || v.text.size() != 10 || v.text.compare(0, 2, "0x") != 0) return false;
    uint32_t x = 0;
    for (size_t i = 2; i < 10; ++i) {
        const char c = v.text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        x = x * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    out = x;
    return true;
}

// Accepts a missing list as v == nullptr and refuses it. Accepted addresses are appended in
// document order, duplicates included, with their segment bits intact.
bool address_list(const Value* v, uint32_t lo, uint32_t hi, uint32_t seg, std::vector<uint32_t>& out) {
    if (!v || v->kind != Value::Array) return false;
    for (const Value& item : v->items) {
        uint32_t a;
        if (!hex_address(item, a) || (a & 3) || (a & 0xE0000000u) != seg) return false;
        // Maps the three segments onto kseg0 so that one range serves all: 0xA0140000 becomes
        // 0x00140000 and then 0x80140000. hi itself is outside the range.
        const uint32_t k = (a & 0x1FFFFFFFu) | 0x80000000u;
        if (k < lo || k >= hi) return false;
        out.push_back(a);
    }
    return true;
}

// The result points into o, so it is valid only while the tree lives. A Value that is not an
// object has no members and yields nullptr.
const Value* member(const Value& o, const char* name) {
    auto it = o.members.find(name);
    return it == o.members.end() ? nullptr : &it->second;
}

}  // namespace

// out is meaningful only after a true return: a syntax error leaves its old contents, and a bad
// window leaves those accepted before it. Members not asked for here are ignored.
bool parse_capture_document(const std::string& text, std::vector<CaptureWindow>& out, std::string& err) {
    Value doc;
    if (!Parser(text).parse(doc, err)) return false;
    if (doc.kind != Value::Array) {
        err = "the document is not an array of windows";
        return false;
    }
    out.clear();
    for (size_t i = 0; i < doc.items.size(); ++i) {
        const Value& w = doc.items[i];
        auto bad = [&](const char* why) {
            err = fmt::format("window {}: {}", i, why);
            return false;
        };
        if (w.kind != Value::Object) return bad("not an object");
        const Value* schema = member(w, "schema");
        if (!schema || schema->kind != Value::String || schema->text != "quenvar overlay capture v3")
            return bad("unknown schema");
        CaptureWindow cw;
        const Value* load = member(w, "load_addr");
        // The order matters: hex_address fills cw.load_addr before the later tests read it. They
        // require a 4096-byte boundary from 0x80000000 up to, but not including, 0x80800000.
        if (!load || !hex_address(*load, cw.load_addr) || (cw.load_addr & 0xFFF) || cw.load_addr < 0x80000000u ||
            cw.load_addr >= 0x80800000u)
            return bad("load_addr is not a page of main RAM in kseg0");
        const Value* size = member(w, "size");
        const Value* guard = member(w, "guard_bytes");
        const Value* b64 = member(w, "bytes_b64");
        if (!size || size->kind != Value::Number || !guard || guard->kind != Value::Number || !b64 ||
            b64->kind != Value::String)
            return bad("size, guard_bytes or bytes_b64 missing");
        if (guard->number != 0 && guard->number != 4) return bad("guard_bytes is neither 0 nor 4");
        cw.guard_bytes = uint32_t(guard->number);
        if (!decode_base64(b64->text, cw.bytes)) return bad("bytes_b64 is not base64");
        // With a 4-byte guard, 4100 bytes leave exactly one page. The minimum length is tested
        // before the subtraction, which is unsigned and would wrap for fewer bytes than the guard;
        // it also refuses an empty window, since 0 % 4096 is 0.
        if (double(cw.bytes.size()) != size->number || cw.bytes.size() < 4 + cw.guard_bytes ||
            (cw.bytes.size() - cw.guard_bytes) % 4096 != 0)
            return bad("size does not match the bytes");
        // The guard word counts towards the end, so a guarded window cannot use the last page of
        // RAM.
        if (uint64_t(cw.load_addr) + cw.bytes.size() > 0x80800000ull) return bad("the window reaches past main RAM");
        // Here the guard is left out: for 4100 bytes at 0x80140000, hi is 0x80141000, and an
        // address of the guard word is refused.
        const uint32_t lo = cw.load_addr, hi = cw.load_addr + uint32_t(cw.bytes.size() - cw.guard_bytes);
        if (!address_list(member(w, "executed_pcs"), lo, hi, 0x80000000u, cw.executed) ||
            !address_list(member(w, "dispatch_entry_pcs"), lo, hi, 0x80000000u, cw.entries))
            return bad("a bad address list");
        const Value* segs = member(w, "dispatch_entry_segments");
        if (!segs || segs->kind != Value::Object) return bad("dispatch_entry_segments missing");
        // names, tags and segment_entries share the index k, so their order must stay the same.
        // All three lists must be present, though each may be empty.
        static const char* const names[3] = {"kuseg", "kseg0", "kseg1"};
        static const uint32_t tags[3] = {0, 0x80000000u, 0xA0000000u};
        for (int k = 0; k < 3; ++k)
            if (!address_list(member(*segs, names[k]), lo, hi, tags[k], cw.segment_entries[k]))
                return bad("a bad segment list");
        out.push_back(std::move(cw));
    }
    return true;
}

}  // namespace QuenvarV4::codegen
