/*
 * Turns a hive into line-based text and back. SerializeHive walks the tree depth first, writing a
 * line with the full path for a key and then its values. ParseHive reads line by line, with the
 * last good key line deciding where values go. Both sides share NeedsEscape: the writer escapes
 * the bytes it names and the reader rejects them raw, so quotes, brackets and separators can be
 * found by plain search. Damage does not undo what was already read: the hive keeps the good lines
 * and the result is false.
 */
#include "platform/registry/RegistryText.h"

#include <optional>

namespace plat {

namespace {

constexpr std::string_view kHeader = "VELMORA-REGISTRY 1";
constexpr std::string_view kEnd = "END";
constexpr char kHex[] = "0123456789ABCDEF";

// Takes an unsigned char so that bytes from 0x80 up compare as large, not negative. Line feed
// falls under 0x20, so no name or string can break a line.
bool NeedsEscape(unsigned char c)
{
    return c < 0x20 || c >= 0x7f || c == '%' || c == '"' || c == '[' || c == ']' || c == '\\';
}

void AppendEscaped(std::string& out, std::string_view text)
{
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // An escape needs three characters including the '%', so "%4" at the end of the text
            // fails here.
            if (text.size() - i < 3)
                return std::nullopt;
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += char(hi * 16 + lo);
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else if (NeedsEscape(c)) {
            return std::nullopt; // written escaped, so a raw one means damage
        } else {
            out += char(c);
        }
    }
    return out;
}

// Parses `"..."` at the start of `line`; on success `line` is advanced past it.
std::optional<std::string> TakeQuoted(std::string_view& line)
{
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    // A quote inside the text is written as %22, so the next raw one is the closing quote.
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> text = Unescape(line.substr(1, close - 1));
    line.remove_prefix(close + 1);
    return text;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The digits must fill exactly `count` bytes; either letter case is accepted.
std::optional<std::string> ParseHexBytes(std::string_view digits, size_t count)
{
    if (digits.size() != count * 2)
        return std::nullopt;
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        const int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[i] = char(hi * 16 + lo);
    }
    return bytes;
}

struct ParsedValue {
    RegType type;
    std::string data;
};

std::optional<ParsedValue> ParseValue(std::string_view text)
{
    if (StartsWith(text, "dword:")) {
        text.remove_prefix(6);
        std::optional<std::string> be = ParseHexBytes(text, 4);
        if (!be)
            return std::nullopt;
        // Written most significant digit first, kept little-endian.
        return ParsedValue{RegType::DWord, std::string{(*be)[3], (*be)[2], (*be)[1], (*be)[0]}};
    }
    if (StartsWith(text, "hex(")) {
        text.remove_prefix(4);
        const size_t close = text.find("):");
        // At most ten digits keeps count below 10^10, so neither the sum below nor count * 2 can
        // overflow 64 bits.
        if (close == std::string_view::npos || close == 0 || close > 10)
            return std::nullopt;
        uint64_t count = 0;
        for (char c : text.substr(0, close)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            count = count * 10 + uint64_t(c - '0');
        }
        text.remove_prefix(close + 2);
        // The limit is the one Write applies, so a value accepted there can be read back. The
        // length is compared before any buffer is allocated.
        if (count > HiveRegistry::kMaxValueBytes || text.size() != count * 2)
            return std::nullopt;
        std::optional<std::string> bytes = ParseHexBytes(text, size_t(count));
        if (!bytes)
            return std::nullopt;
        return ParsedValue{RegType::Binary, std::move(*bytes)};
    }
    // Anything else must be one quoted string that ends the line; text after the closing quote
    // rejects it.
    std::optional<std::string> str = TakeQuoted(text);
    if (!str || !text.empty())
        return std::nullopt;
    return ParsedValue{RegType::String, std::move(*str)};
}

// `path` is one buffer shared by the whole recursion and holds the escaped path of `key`; it is
// empty for the root.
void SerializeKey(const RegKey& key, std::string& path, bool isRoot, std::string& out)
{
    // A key line for every key that holds values or nothing at all, so that
    // empty keys survive; parents of deeper keys are implied by them.
    if (!key.values.empty() || (key.subkeys.empty() && !isRoot)) {
        // Values directly on the root come under "[]", which parses to an empty path and so to the
        // root again.
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [folded, value] : key.values) {
            out += '"';
            AppendEscaped(out, value.name);
            out += "\"=";
            if (value.type == RegType::DWord) {
                out += "dword:";
                // Reverses the stored little-endian bytes: 0A 00 00 00 is written as 0000000A.
                for (int i = 3; i >= 0; --i) {
                    const unsigned char b = static_cast<unsigned char>(value.data[size_t(i)]);
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
            } else if (value.type == RegType::Binary) {
                out += "hex(" + std::to_string(value.data.size()) + "):";
                for (unsigned char b : value.data) {
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
            } else {
                out += '"';
                AppendEscaped(out, value.data);
                out += '"';
            }
            out += '\n';
        }
    }
    for (const auto& [folded, child] : key.subkeys) {
        const size_t mark = path.size();
        // The root has no name, so top-level keys get no leading separator.
        if (!isRoot)
            path += '\\';
        AppendEscaped(path, child->name);
        SerializeKey(*child, path, false, out);
        // Cuts the path back to this key before the next sibling is appended.
        path.resize(mark);
    }
}

} // namespace

std::string SerializeHive(const RegistryHive& hive)
{
    std::string out(kHeader);
    out += '\n';
    std::string path;
    SerializeKey(hive.Root(), path, true, out);
    out += kEnd;
    out += '\n';
    return out;
}

bool ParseHive(std::string_view text, RegistryHive& hive)
{
    bool intact = true;
    bool sawHeader = false, sawEnd = false;
    RegKey* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            intact = false; // cut off inside its last line: that line is lost
            break;
        }
        const std::string_view line = text.substr(pos, nl - pos);
        // The header counts only at the very start; the same line further down fails as a value
        // line.
        const bool first = pos == 0;
        pos = nl + 1;

        if (first && line == kHeader) {
            sawHeader = true;
            continue;
        }
        // Even an empty line after END counts as damage.
        if (sawEnd) {
            intact = false;
            break;
        }
        if (line == kEnd) {
            sawEnd = true;
            continue;
        }
        // Blank lines and lines starting with ';' are skipped without counting as damage.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Cleared before the line is checked, so values after a bad key line cannot land in
            // the previous key.
            current = nullptr;
            if (line.size() < 2 || line.back() != ']') {
                intact = false;
                continue;
            }
            std::vector<std::string> path;
            bool ok = true;
            // Split first, unescape second: "A%5CB" stays one component named "A\B" rather than
            // becoming two keys.
            for (const std::string& raw : SplitRegKey(std::string(line.substr(1, line.size() - 2)))) {
                std::optional<std::string> part = Unescape(raw);
                if (!part || part->empty()) {
                    ok = false;
                    break;
                }
                path.push_back(std::move(*part));
            }
            if (!ok) {
                intact = false;
                continue;
            }
            // Creating the key here is what brings back keys without values. The pointer survives
            // later insertions, because the map holds keys through unique_ptr.
            current = &hive.FindOrCreate(path);
            continue;
        }
        std::string_view rest = line;
        std::optional<std::string> name = TakeQuoted(rest);
        std::optional<ParsedValue> value;
        if (name && !rest.empty() && rest.front() == '=')
            value = ParseValue(rest.substr(1));
        if (!value || !current) {
            intact = false; // values under a damaged key line are dropped with it
            continue;
        }
        // When a name occurs twice, the later line wins on type and data.
        RegistryHive::SetValue(*current, *name, value->type, std::move(value->data));
    }
    return intact && sawHeader && sawEnd;
}

} // namespace plat
