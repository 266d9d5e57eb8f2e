// The layout syntax: tokens, objects, properties and values.
#include "platform/vcl/FormLoader_Parser.h"

#include <cctype>
#include <climits>

namespace plat::layout {

namespace {

// Turns layout text into a tree of Node objects by recursive descent. Lexer cuts the text into
// tokens on demand, and Parser holds one of them, the lookahead m_tok, and decides from it what
// comes next. A parse method that reads an object, property or value starts with m_tok on its
// first token and leaves it on the first token after it, which lets these methods call one
// another. Errors found here go through Lexer::Fail, so the first one ends the parse with a
// FormLoadError that names file and line.
struct Token {
    enum Kind { End, Ident, Int, String, Symbol } kind = End;
    std::string text; // identifier, string bytes, or the symbol
    std::int64_t value = 0;
    int line = 1;
};

// Holds a view of the text and a reference to the file name, so both must outlive the lexer.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& file) : m_text(text), m_file(file) {}

    // At the end of the text m_pos stops moving, so further calls keep returning End. A sign is a
    // symbol of its own, so the value of an Int token is never negative.
    Token Next()
    {
        SkipBlanks();
        Token t;
        // Taken after the blanks, so that it is the line of this token and not of the one before
        // it.
        t.line = m_line;
        if (m_pos >= m_text.size())
            return t;
        const char c = m_text[m_pos];
        // The cast matters for bytes from 0x80 up: as negative chars they would be undefined input
        // for isalpha.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = Token::Ident;
            // Dots belong to the word, so Font.Size arrives as one identifier.
            while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_' ||
                                             m_text[m_pos] == '.'))
                t.text += m_text[m_pos++];
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '$') {
            t.kind = Token::Int;
            t.value = ReadNumber();
            return t;
        }
        if (c == '\'' || c == '#') {
            t.kind = Token::String;
            t.text = ReadStringPart();
            return t;
        }
        if (std::string_view("=:[](),<>+-").find(c) != std::string_view::npos) {
            t.kind = Token::Symbol;
            t.text = std::string(1, c);
            ++m_pos;
            return t;
        }
        Fail(m_line, std::string("unexpected character '") + c + "'");
    }

    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw FormLoadError(m_file + ":" + std::to_string(line) + ": " + what);
    }

private:
    // The one place that counts lines. That is enough because no other token can contain a
    // newline.
    void SkipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                // Stops at the newline without taking it, so that the outer loop still counts the
                // line.
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // Reads 255, $FF and 0xFF alike: for $FF, v goes 0, 15, 15 * 16 + 15 = 255. A lone $ or 0x
    // fails for want of digits.
    std::int64_t ReadNumber()
    {
        int base = 10;
        if (m_text[m_pos] == '$') {
            base = 16;
            ++m_pos;
        } else if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            base = 16;
            m_pos += 2;
        }
        std::int64_t v = 0;
        std::size_t digits = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            else
                break;
            v = v * base + d;
            // Tested after each digit, so v is at most 2^40 before the next multiplication and
            // cannot overflow 64 bits.
            if (v > (std::int64_t(1) << 40))
                Fail(m_line, "number too large");
            ++digits;
            ++m_pos;
        }
        if (digits == 0)
            Fail(m_line, "a number has no digits");
        // Without this test 12px would pass as the number 12 followed by the word px, and 1.5
        // would fail later with a less helpful message.
        if (m_pos < m_text.size() && (std::isalpha(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
            Fail(m_line, "numbers are whole decimal or $hex numbers");
        return v;
    }

    // One run of quoted pieces and #codes written without blanks ('a'#13'b').
    std::string ReadStringPart()
    {
        std::string out;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '\'') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                        Fail(m_line, "a string is not closed on its line");
                    if (m_text[m_pos] == '\'') {
                        // A doubled quote stands for one quote and does not end the string:
                        // 'it''s' gives it's.
                        if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                            out += '\'';
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    out += m_text[m_pos++];
                }
            } else if (m_text[m_pos] == '#') {
                ++m_pos;
                // The code may be hex as well: #$41 and #65 both add the letter A.
                const std::int64_t code = ReadNumber();
                // 0x10FFFF is the last Unicode code point, and AppendUtf8 has no form longer than
                // four bytes.
                if (code > 0x10FFFF)
                    Fail(m_line, "character code out of range");
                AppendUtf8(out, static_cast<std::uint32_t>(code));
            } else {
                break;
            }
        }
        return out;
    }

    // The lead byte carries the top bits and each following byte six more. For 0xE9, 0xE9 >> 6 is
    // 3 and the low six bits are 0x29, which gives the bytes C3 A9.
    static void AppendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view m_text;
    const std::string& m_file;
    std::size_t m_pos = 0;
    int m_line = 1;
};

class Parser {
public:
    // Reads the first token at once, because the parse methods expect m_tok to be filled. A bad
    // first token therefore already throws here.
    Parser(std::string_view text, const std::string& file) : m_lex(text, file) { Advance(); }

    Node ParseRoot()
    {
        if (m_tok.kind == Token::End)
            m_lex.Fail(m_tok.line, "the layout is empty");
        Node root = ParseObject();
        if (m_tok.kind != Token::End)
            m_lex.Fail(m_tok.line, "text after the last 'end'");
        return root;
    }

private:
    void Advance() { m_tok = m_lex.Next(); }

    // Keywords have no token kind of their own; a word acts as one only where the parser asks for
    // it.
    bool IsWord(const char* w) const { return m_tok.kind == Token::Ident && SameText(m_tok.text, w); }
    // The kind is tested too, so that a quoted '=' is not taken for the symbol.
    bool IsSymbol(char c) const { return m_tok.kind == Token::Symbol && m_tok.text[0] == c; }

    std::string ExpectIdent(const char* what)
    {
        if (m_tok.kind != Token::Ident)
            m_lex.Fail(m_tok.line, std::string(what) + " is expected");
        // Copied first, since Advance overwrites m_tok.
        std::string s = m_tok.text;
        Advance();
        return s;
    }

    void ExpectSymbol(char c)
    {
        if (!IsSymbol(c))
            m_lex.Fail(m_tok.line, std::string("'") + c + "' is expected");
        Advance();
    }

    // Accepts "object Name: Kind" and "object Kind"; in the second form the name stays empty.
    // Properties and child objects may be mixed, but they go into separate lists, so only the
    // order within each list is kept.
    Node ParseObject()
    {
        if (!IsWord("object"))
            m_lex.Fail(m_tok.line, "'object' is expected");
        Node n;
        n.line = m_tok.line;
        Advance();
        std::string first = ExpectIdent("a name or kind");
        if (IsSymbol(':')) {
            Advance();
            n.name = first;
            n.kind = ExpectIdent("a kind");
        } else {
            n.kind = first;
        }
        // The lexer lets dots through for the sake of property names, so they have to be refused
        // here.
        if (n.name.find('.') != std::string::npos || n.kind.find('.') != std::string::npos)
            m_lex.Fail(n.line, "names and kinds have no dots");
        for (;;) {
            // Reports the line where the object began, as the end of the text would not show which
            // object is open.
            if (m_tok.kind == Token::End)
                m_lex.Fail(n.line, "object '" + (n.name.empty() ? n.kind : n.name) + "' has no 'end'");
            if (IsWord("end")) {
                Advance();
                break;
            }
            if (IsWord("object")) {
                // The nested call takes the child's own 'end', so the next 'end' seen here closes
                // this object.
                n.children.push_back(ParseObject());
                continue;
            }
            n.props.push_back(ParseProp());
        }
        return n;
    }

    PropItem::Prop ParseProp()
    {
        PropItem::Prop p;
        p.line = m_tok.line;
        p.name = ExpectIdent("a property name");
        ExpectSymbol('=');
        p.value = ParseValue();
        return p;
    }

    PropValue ParseValue()
    {
        const int line = m_tok.line;
        if (m_tok.kind == Token::Int) {
            const std::int64_t v = m_tok.value;
            Advance();
            return PropValue::Int(v);
        }
        if (IsSymbol('-')) {
            Advance();
            if (m_tok.kind != Token::Int)
                m_lex.Fail(line, "a number is expected after '-'");
            // Cannot overflow, because the lexer limits numbers to 2^40.
            const std::int64_t v = -m_tok.value;
            Advance();
            return PropValue::Int(v);
        }
        if (m_tok.kind == Token::String) {
            std::string s = m_tok.text;
            Advance();
            // A string token cannot cross a line, so long texts are joined with '+', which may
            // stand on either line.
            while (IsSymbol('+')) {
                Advance();
                if (m_tok.kind != Token::String)
                    m_lex.Fail(m_tok.line, "a string is expected after '+'");
                s += m_tok.text;
                Advance();
            }
            return PropValue::String(std::move(s));
        }
        if (m_tok.kind == Token::Ident) {
            std::string s = m_tok.text;
            Advance();
            return PropValue::Ident(std::move(s));
        }
        if (IsSymbol('[')) {
            Advance();
            std::vector<std::string> members;
            // An empty set [] and a comma before the closing bracket are both accepted. At the end
            // of the text ExpectIdent fails, so the loop cannot run on.
            while (!IsSymbol(']')) {
                members.push_back(ExpectIdent("a set member"));
                if (IsSymbol(','))
                    Advance();
                else if (!IsSymbol(']'))
                    m_lex.Fail(m_tok.line, "',' or ']' is expected");
            }
            Advance();
            return PropValue::Set(std::move(members));
        }
        if (IsSymbol('(')) {
            Advance();
            std::vector<PropValue> values;
            // List values are separated by blanks alone: (1 -2 'a') gives three values, while a
            // comma fails as "a value is expected". Values may be lists themselves.
            while (!IsSymbol(')')) {
                if (m_tok.kind == Token::End)
                    m_lex.Fail(line, "a list is not closed");
                values.push_back(ParseValue());
            }
            Advance();
            return PropValue::List(std::move(values));
        }
        if (IsSymbol('<')) {
            Advance();
            std::vector<PropItem> items;
            while (!IsSymbol('>')) {
                if (!IsWord("item"))
                    m_lex.Fail(m_tok.line, "'item' or '>' is expected");
                PropItem item;
                item.line = m_tok.line;
                Advance();
                // An item holds properties only, up to its own 'end'; the '>' is looked for only
                // between items.
                while (!IsWord("end")) {
                    if (m_tok.kind == Token::End)
                        m_lex.Fail(item.line, "an item has no 'end'");
                    item.props.push_back(ParseProp());
                }
                Advance();
                items.push_back(std::move(item));
            }
            Advance();
            return PropValue::Collection(std::move(items));
        }
        m_lex.Fail(line, "a value is expected");
    }

    Lexer m_lex;
    Token m_tok;
};

} // namespace

Node Parse(std::string_view text, const std::string& fileName)
{
    Parser parser(text, fileName);
    return parser.ParseRoot();
}

} // namespace plat::layout
