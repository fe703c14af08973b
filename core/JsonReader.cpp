// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a JSON text into a document: one pass over a private copy of the
// body, strings decoded in place, containers built on a stack and moved into
// blocks that never move.
#include "core/Chars.h"
#include "core/Failure.h"
#include "core/Json.h"
#include "core/JsonImpl.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace corvinel {

// close copies values with memcpy into raw byte blocks, and the blocks are later freed without
// running destructors. A field that owned memory would leak or be freed twice.
static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_destructible_v<JsonValue>,
              "values are copied as bytes and never destroyed one by one");

namespace {

// Bytes that end the quick scan of a string: quote, backslash, line breaks.
struct StringStopsTable {
    bool stop[256] = {};
    constexpr StringStopsTable()
    {
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
        stop[static_cast<unsigned char>('\r')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr StringStopsTable StringStops;

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// FNV-1a over the decoded bytes. The last step folds high bits into the low ones, because the
// table picks its slot from the low bits alone.
std::uint64_t HashName(const char* p, std::uint32_t n)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

} // namespace

// next cuts the text into tokens, readValue arranges them into values, and close moves finished
// children into the document. One reader serves one document: m_block and m_blockRoom are not
// reset, so a second read could place values in the first document's block.
class JsonReader {
public:
    explicit JsonReader(std::string_view body) : m_body(body) {}

    std::unique_ptr<JsonDocument> read()
    {
        // String lengths, stack positions and table entries are 32-bit. Each value takes at least
        // one byte of text, so this one bound covers them all, including the + 1 in table entries.
        if (m_body.size() >= std::numeric_limits<std::uint32_t>::max()) {
            throw Failure("JSON text too large");
        }
        // The document owns the buffer and the blocks from the start, so a Failure thrown halfway
        // frees them.
        std::unique_ptr<JsonDocument> document(new JsonDocument());
        JsonDocument::Impl& impl = *document->m_impl;
        // One spare byte: a line feed that stops every string scan at the end.
        impl.buffer = std::make_unique_for_overwrite<char[]>(m_body.size() + 1);
        std::memcpy(impl.buffer.get(), m_body.data(), m_body.size());
        impl.buffer[m_body.size()] = '\n';
        m_buf = impl.buffer.get();
        m_p = m_buf;
        m_end = m_buf + m_body.size();
        m_impl = &impl;

        JsonValue root = readValue();
        // Tested after the whole value is read, so a syntax error inside a root array is reported
        // before this one.
        if (root.m_kind != JsonValue::Kind::Object) {
            throw Failure("JSON document is not an object");
        }
        // Copying the root is cheap: it holds a pointer to its items, which stay in the blocks.
        impl.root = root;
        return document;
    }

private:
    enum class Token : std::uint8_t {
        End,
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Colon,
        Comma,
        String,
        Number,
        True,
        False,
        Null,
        // A run of letters that is not true, false or null; it is kept as a token so that the
        // message can quote it whole.
        Word
    };

    // One per open container. Its finished children lie on m_stack from start upwards; for an
    // object they alternate name and value.
    struct Frame {
        JsonValue::Kind kind;
        std::uint32_t start;      // first pending node on m_stack
        std::uint32_t tableStart; // this object's slice of m_table, once it has one
        std::uint32_t tableSize;
    };

    // Small objects are checked name by name; larger ones get a hash table.
    static constexpr std::uint32_t LinearMembers = 16;

    // Messages take their text from here, not from m_buf, where decoding may already have
    // overwritten bytes. Offsets are the same in both.
    std::string_view m_body;
    char* m_buf = nullptr;
    char* m_p = nullptr;
    char* m_end = nullptr;
    std::size_t m_tokenStart = 0;
    JsonValue m_token; // value of a String or Number token

    JsonDocument::Impl* m_impl = nullptr;
    JsonValue* m_block = nullptr; // free room in the newest shared block
    std::size_t m_blockRoom = 0;
    // Finished children of the open containers, outermost first. An inner container's slice lies
    // above its parent's and is gone before the parent gets its next child.
    std::vector<JsonValue> m_stack;
    std::vector<Frame> m_frames;
    std::vector<std::uint32_t> m_table; // stack index + 1 of a member name, 0 free

    // --- places and messages

    struct Place {
        int line;
        int pos;
    };

    // Counts from the start of the text, which is affordable because it runs just before a throw.
    // Positions are in bytes and start at 1.
    Place placeOf(std::size_t offset) const
    {
        int line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            const char c = m_body[i];
            if (c == '\n' || (c == '\r' && (i + 1 >= m_body.size() || m_body[i + 1] != '\n'))) {
                ++line;
                lineStart = i + 1;
            }
        }
        return {line, static_cast<int>(offset - lineStart + 1)};
    }

    [[noreturn]] void failAt(std::size_t offset, const std::string& message) const
    {
        const Place place = placeOf(offset);
        throw Failure("Error at line " + std::to_string(place.line) + ", Pos " + std::to_string(place.pos) + ": " +
                      message);
    }

    [[noreturn]] void failEof() const { failAt(m_body.size(), "Unexpected EOF encountered."); }

    // The position must lie inside the body, not on the spare line feed. Callers in string
    // scanning handle line breaks first, which keeps this so.
    [[noreturn]] void failInvalidCharacter(const char* at) const
    {
        const std::size_t offset = static_cast<std::size_t>(at - m_buf);
        // A multi-byte character is shown whole.
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(m_body[offset]);
        // The lead byte tells the length: 0xE2 asks for 3 bytes. The loop below takes fewer when
        // the body ends or a byte is not a continuation.
        const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        while (length < want && offset + length < m_body.size() &&
               (static_cast<unsigned char>(m_body[offset + length]) & 0xC0) == 0x80) {
            ++length;
        }
        const Place place = placeOf(offset);
        throw Failure("Invalid character at line " + std::to_string(place.line) + ", pos " + std::to_string(place.pos) +
                      ": '" + std::string(m_body.substr(offset, length)) + "'");
    }

    // The position may be the spare line feed: placeOf reads just the bytes before the offset. A
    // string left open at the end of the text is thus reported on the last line.
    [[noreturn]] void failLineEnd(const char* at) const
    {
        throw Failure("string exceeds end of line " +
                      std::to_string(placeOf(static_cast<std::size_t>(at - m_buf)).line));
    }

    // The raw text from the token's start to the read position, so a string appears with its
    // quotes and undecoded escapes.
    std::string tokenText() const
    {
        return std::string(m_body.substr(m_tokenStart, static_cast<std::size_t>(m_p - m_buf) - m_tokenStart));
    }

    // --- tokens

    Token next()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
        // Set after the white space, so messages point at the token itself. At the end of the text
        // it equals the body's size.
        m_tokenStart = static_cast<std::size_t>(m_p - m_buf);
        if (m_p == m_end) {
            return Token::End;
        }
        const char c = *m_p;
        switch (c) {
        case '{':
            ++m_p;
            return Token::BeginObject;
        case '}':
            ++m_p;
            return Token::EndObject;
        case '[':
            ++m_p;
            return Token::BeginArray;
        case ']':
            ++m_p;
            return Token::EndArray;
        case ':':
            ++m_p;
            return Token::Colon;
        case ',':
            ++m_p;
            return Token::Comma;
        case '"':
            scanString();
            return Token::String;
        default:
            break;
        }
        if (c == '-' || IsAsciiDigit(c)) {
            scanNumber();
            return Token::Number;
        }
        if (IsAsciiLetter(c)) {
            const char* word = m_p;
            // The whole run is taken before comparing, so "nullable" is one unknown word and not
            // null followed by something else.
            while (m_p < m_end && (IsAsciiLetter(*m_p) || IsAsciiDigit(*m_p) || *m_p == '_')) {
                ++m_p;
            }
            const std::string_view text(word, static_cast<std::size_t>(m_p - word));
            if (text == "true") {
                return Token::True;
            }
            if (text == "false") {
                return Token::False;
            }
            if (text == "null") {
                return Token::Null;
            }
            return Token::Word;
        }
        failInvalidCharacter(m_p);
    }

    // Starts on the opening quote and leaves m_p behind the closing one. A string without escapes
    // is not copied or rewritten: m_token points at its bytes in m_buf.
    void scanString()
    {
        char* const text = ++m_p;
        // The spare line feed after the text ends this loop at the latest.
        while (!StringStops.stop[static_cast<unsigned char>(*m_p)]) {
            ++m_p;
        }
        if (*m_p == '"') {
            setString(text, m_p);
            ++m_p;
            return;
        }
        // The scan stopped at neither quote nor backslash, so this is a line break, either one in
        // the text or the spare one.
        if (*m_p != '\\') {
            failLineEnd(m_p);
        }

        // Escapes never grow, so the decoded text is written over the raw one.
        char* out = m_p;
        for (;;) {
            const char c = *m_p;
            if (c == '"') {
                break;
            }
            if (IsLineBreak(c)) {
                failLineEnd(m_p);
            }
            if (c != '\\') {
                *out++ = c;
                ++m_p;
                continue;
            }
            // If the body ends right after the backslash, this reads the spare line feed, which
            // the default case reports as a line end.
            const char e = *++m_p;
            switch (e) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '/':
                *out++ = '/';
                break;
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u': {
                std::uint32_t cp = readHex4(m_p + 1);
                // Leaves m_p on the last hex digit; the step at the end of the loop moves past it.
                m_p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const std::uint32_t low = peekLowSurrogate(m_p + 1);
                    if (low != 0) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        // Skips the second escape, backslash and u included, since both halves are
                        // now used.
                        m_p += 6;
                    } else {
                        cp = 0xFFFD;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                out = PutUtf8(out, cp);
                break;
            }
            default:
                if (IsLineBreak(e)) {
                    failLineEnd(m_p);
                }
                failInvalidCharacter(m_p);
            }
            ++m_p;
        }
        // The string ends at out and not at the quote; leftover raw bytes between the two belong
        // to no value.
        setString(text, out);
        ++m_p;
    }

    // Throws at the first byte that is not a hex digit. The spare line feed is such a byte, so a
    // text cut off inside an escape is not read past its end.
    std::uint32_t readHex4(const char* p) const
    {
        std::uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigitValue(p[i]);
            if (d < 0) {
                if (IsLineBreak(p[i])) {
                    failLineEnd(p + i);
                }
                failInvalidCharacter(p + i);
            }
            cp = cp << 4 | static_cast<std::uint32_t>(d);
        }
        return cp;
    }

    // The low half of a pair when one follows, else 0. Stops at the first
    // byte that does not fit, so it never reads past the spare line feed.
    static std::uint32_t peekLowSurrogate(const char* p)
    {
        if (p[0] != '\\' || p[1] != 'u') {
            return 0;
        }
        std::uint32_t cp = 0;
        for (int i = 2; i < 6; ++i) {
            const int d = HexDigitValue(p[i]);
            if (d < 0) {
                return 0;
            }
            cp = cp << 4 | static_cast<std::uint32_t>(d);
        }
        // Zero can mean "none" because it lies outside the low-half range.
        return cp >= 0xDC00 && cp <= 0xDFFF ? cp : 0;
    }

    void setString(const char* begin, const char* end)
    {
        m_token.m_kind = JsonValue::Kind::String;
        m_token.m_u.text = begin;
        // The length fits in 32 bits because read bounds the body. The text has no terminating
        // zero, so it must be used with its length.
        m_token.m_size = static_cast<std::uint32_t>(end - begin);
    }

    // First takes every character that could belong to a number, then checks the form, so that
    // "1.2.3" is reported whole. Whole numbers become Integer or Unsigned where they fit; the rest
    // become Real.
    void scanNumber()
    {
        const char* const start = m_p;
        while (m_p < m_end &&
               (IsAsciiDigit(*m_p) || *m_p == '.' || *m_p == 'e' || *m_p == 'E' || *m_p == '-' || *m_p == '+')) {
            ++m_p;
        }
        const char* const end = m_p;

        // Check the run against the JSON number form, adding up the digits on the way.
        const char* p = start;
        const bool negative = *p == '-';
        if (negative) {
            ++p;
        }
        bool valid = p < end && IsAsciiDigit(*p);
        std::uint64_t magnitude = 0;
        bool overflow = false;
        // After a leading zero no more digits are taken. In "012" p stops at the 1, short of end,
        // and the number is rejected below.
        if (valid && *p == '0') {
            ++p;
        } else {
            while (p < end && IsAsciiDigit(*p)) {
                const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
                // Tests before multiplying, as the product could wrap. At 1844674407370955161 a
                // further 5 just fits, while a 6 sets overflow, which then stays set even though
                // magnitude has wrapped.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                }
                magnitude = magnitude * 10 + digit;
                ++p;
            }
        }
        bool integral = true;
        if (valid && p < end && *p == '.') {
            // A fraction or an exponent makes the number Real even when its value is whole: 1e2 is
            // stored as the double 100.
            integral = false;
            ++p;
            valid = p < end && IsAsciiDigit(*p);
            while (p < end && IsAsciiDigit(*p)) {
                ++p;
            }
        }
        if (valid && p < end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p < end && (*p == '+' || *p == '-')) {
                ++p;
            }
            valid = p < end && IsAsciiDigit(*p);
            while (p < end && IsAsciiDigit(*p)) {
                ++p;
            }
        }
        if (!valid || p != end) {
            failAt(m_tokenStart, "Number is not an integer or real number: " + tokenText());
        }

        if (integral && !overflow) {
            constexpr std::uint64_t Int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            // 9223372036854775807 is the last Integer. One more is Unsigned, up to
            // 18446744073709551615, and beyond that the number is Real.
            if (!negative && magnitude <= Int64Max) {
                m_token.m_kind = JsonValue::Kind::Integer;
                m_token.m_u.integer = static_cast<std::int64_t>(magnitude);
                return;
            }
            if (!negative) {
                m_token.m_kind = JsonValue::Kind::Unsigned;
                m_token.m_u.unsignedInteger = magnitude;
                return;
            }
            // The negative range reaches one further than the positive one. For
            // -9223372036854775808 the unsigned subtraction wraps to the bit pattern of the
            // smallest signed value.
            if (magnitude <= Int64Max + 1) {
                m_token.m_kind = JsonValue::Kind::Integer;
                m_token.m_u.integer = static_cast<std::int64_t>(0 - magnitude);
                return;
            }
        }
        double value = 0;
        // The form was checked above, so the result's end pointer needs no test. from_chars
        // reports too large and too small with the same error and leaves value alone, hence the
        // extra question below.
        const auto result = std::from_chars(start, end, value);
        if (result.ec == std::errc::result_out_of_range) {
            if (tooLargeForDouble(start, end)) {
                failAt(m_tokenStart, "Number is not an integer or real number: " + tokenText());
            }
            // Too small for a double: the number is taken as zero and keeps its sign.
            value = negative ? -0.0 : 0.0;
        }
        m_token.m_kind = JsonValue::Kind::Real;
        m_token.m_u.real = value;
    }

    // Out of range either way: overflow when the decimal exponent of the first
    // significant digit is positive, underflow otherwise.
    static bool tooLargeForDouble(const char* p, const char* end)
    {
        if (*p == '-') {
            ++p;
        }
        long long place = 0; // decimal exponent of the first significant digit, before 'e'
        bool seen = false;
        long long intDigits = 0;
        while (p < end && IsAsciiDigit(*p)) {
            if (*p != '0' && !seen) {
                seen = true;
                place = 0;
            }
            if (seen) {
                ++intDigits;
            }
            ++p;
        }
        if (seen) {
            // The first of n integer digits stands for 10 to the power n - 1, so 123.4 gives 2.
            place = intDigits - 1;
        } else if (p < end && *p == '.') {
            ++p;
            long long zeros = 0;
            while (p < end && *p == '0') {
                ++zeros;
                ++p;
            }
            // For 0.00123 there are two zeros after the point, which gives -3.
            place = -zeros - 1;
        }
        while (p < end && *p != 'e' && *p != 'E') {
            ++p;
        }
        long long exponent = 0;
        if (p < end) {
            ++p;
            const bool minus = *p == '-';
            if (*p == '-' || *p == '+') {
                ++p;
            }
            // Stops adding digits once the exponent reaches a thousand million, so a very long
            // exponent cannot overflow the sum.
            while (p < end && exponent < 1000000000) {
                exponent = exponent * 10 + (*p++ - '0');
            }
            if (minus) {
                exponent = -exponent;
            }
        }
        // Numbers out of a double's range lie hundreds of powers of ten away from 1, so the sign
        // decides. 0.001e400 gives -3 + 400 = 397, too large; 1e-400 gives -400, too small.
        return place + exponent > 0;
    }

    // --- values

    JsonValue readValue()
    {
        Token t = next();
        if (t == Token::End) {
            throw Failure("No JSON value found");
        }
        JsonValue value;
        // The outer loop starts values and the inner one hands finished ones to their container.
        // Nesting lives in m_frames, so deep documents do not use up the call stack.
        for (;;) {
            // t begins a value
            switch (t) {
            case Token::BeginObject:
                open(JsonValue::Kind::Object);
                t = next();
                // An empty container is complete at once and goes straight to the hand-over below.
                if (t == Token::EndObject) {
                    value = close();
                    break;
                }
                // t becomes the first token of the member's value, which is what the switch
                // expects when the loop continues.
                readMemberName(t);
                t = next();
                continue;
            case Token::BeginArray:
                open(JsonValue::Kind::Array);
                t = next();
                if (t == Token::EndArray) {
                    value = close();
                    break;
                }
                continue;
            case Token::String:
            case Token::Number:
                // Copied now, since the next string or number token overwrites m_token.
                value = m_token;
                break;
            case Token::True:
                value = JsonValue();
                value.m_kind = JsonValue::Kind::True;
                break;
            case Token::False:
                value = JsonValue();
                value.m_kind = JsonValue::Kind::False;
                break;
            case Token::Null:
                value = JsonValue();
                break;
            case Token::End:
                failEof();
            default:
                failAt(m_tokenStart, "Unexpected token (" + tokenText() + ") encountered.");
            }

            // value is complete: hand it to the open containers
            for (;;) {
                // No container is open, so this value is the root. It is returned without being
                // pushed, which also keeps it out of nodeCount.
                if (m_frames.empty()) {
                    return value;
                }
                m_stack.push_back(value);
                t = next();
                const JsonValue::Kind kind = m_frames.back().kind;
                if (t == Token::Comma) {
                    // A comma must be followed by another child. After a trailing one,
                    // readMemberName rejects the closing brace of an object and the switch rejects
                    // the bracket of an array.
                    t = next();
                    if (kind == JsonValue::Kind::Object) {
                        readMemberName(t);
                        t = next();
                    }
                    break;
                }
                if (t == (kind == JsonValue::Kind::Array ? Token::EndArray : Token::EndObject)) {
                    // The closed container is now itself a finished value, and the loop hands it
                    // to its parent. In {"a":[1]} the bracket closes the array, which is pushed
                    // after the name, and the brace then closes the root.
                    value = close();
                    continue;
                }
                if (t == Token::End) {
                    failEof();
                }
                failAt(m_tokenStart, "Expected comma (,) or square bracket (]), got token \"" + tokenText() + "\".");
            }
        }
    }

    // A member name and its colon; the value follows.
    void readMemberName(Token t)
    {
        if (t == Token::End) {
            failEof();
        }
        if (t != Token::String) {
            failAt(m_tokenStart, "Expected element name, got token \"" + tokenText() + "\"");
        }
        // Must come before the push: the check records the current stack size as the place the
        // name is about to take.
        checkNewName(m_token);
        m_stack.push_back(m_token);
        t = next();
        if (t == Token::End) {
            failEof();
        }
        if (t != Token::Colon) {
            failAt(m_tokenStart, "Expected colon (:), got token \"" + tokenText() + "\".");
        }
    }

    // The current stack size becomes the start of the new container's slice. A tableSize of 0
    // means that names are still compared one by one.
    void open(JsonValue::Kind kind) { m_frames.push_back({kind, static_cast<std::uint32_t>(m_stack.size()), 0, 0}); }

    // Moves the top container's children from m_stack into a block and returns the value that
    // points at them. Afterwards the parent's slice is again at the top of the stack.
    JsonValue close()
    {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        if (frame.tableSize != 0) {
            // Gives this object's slice back, so that an outer object's table is at the end of
            // m_table again and can grow.
            m_table.resize(frame.tableStart);
        }
        const std::uint32_t count = static_cast<std::uint32_t>(m_stack.size()) - frame.start;
        JsonValue value;
        value.m_kind = frame.kind;
        // An object has two nodes per member, so 6 pending nodes make 3 members.
        value.m_size = frame.kind == JsonValue::Kind::Object ? count / 2 : count;
        if (count != 0) {
            JsonValue* items = allocate(count);
            std::memcpy(static_cast<void*>(items), m_stack.data() + frame.start, count * sizeof(JsonValue));
            value.m_u.items = items;
        }
        m_stack.resize(frame.start);
        return value;
    }

    // Room for count values. Small containers share blocks of BlockValues;
    // a large one gets a block of its own.
    JsonValue* allocate(std::size_t count)
    {
        static constexpr std::size_t BlockValues = 4096;
        m_impl->nodeCount += count;
        if (count > m_blockRoom) {
            // More than 1024 values get an exact block. Starting a new shared block therefore
            // abandons fewer than 1024 free places in the old one.
            const std::size_t size = count > BlockValues / 4 ? count : BlockValues;
            // Values are trivially copyable: the bytes are given their values by memcpy.
            m_impl->blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size * sizeof(JsonValue)));
            JsonValue* block = reinterpret_cast<JsonValue*>(m_impl->blocks.back().get());
            // A block of its own leaves m_block alone, so the room left in the shared block stays
            // in use.
            if (size == count) {
                return block;
            }
            m_block = block;
            m_blockRoom = size;
        }
        JsonValue* items = m_block;
        m_block += count;
        m_blockRoom -= count;
        return items;
    }

    static bool sameName(const JsonValue& a, const JsonValue& b)
    {
        return a.m_size == b.m_size && std::memcmp(a.m_u.text, b.m_u.text, a.m_size) == 0;
    }

    [[noreturn]] static void failDuplicate(const JsonValue& name)
    {
        throw Failure("Duplicate object member: \"" + std::string(name.m_u.text, name.m_size) + "\"");
    }

    // Fails when the top object already has this name. Names sit at even
    // offsets from the frame's start on m_stack.
    void checkNewName(const JsonValue& name)
    {
        Frame& frame = m_frames.back();
        // Full members so far. The new name is not on the stack yet, and each earlier name already
        // has its value.
        const std::uint32_t members = (static_cast<std::uint32_t>(m_stack.size()) - frame.start) / 2;
        if (frame.tableSize == 0) {
            for (std::uint32_t i = 0; i < members; ++i) {
                if (sameName(m_stack[frame.start + 2 * i], name)) {
                    failDuplicate(name);
                }
            }
            // The first 15 names need no table. The 16th is still compared one by one and then
            // causes the table to be built.
            if (members + 1 < LinearMembers) {
                return;
            }
        } else if (lookUp(frame, name, false)) {
            failDuplicate(name);
        }
        // The name goes in at m_stack.size(); keep the table at most half full.
        if ((members + 1) * 2 > frame.tableSize) {
            rebuildTable(frame, members + 1);
        }
        // Searches again because a rebuild may have changed the slots. The name is known to be
        // new, so this ends at a free slot and fills it.
        lookUp(frame, name, true);
    }

    // Finds name in the frame's table, or (insert) puts it in the free slot
    // where the search ended, as the name about to be pushed.
    bool lookUp(const Frame& frame, const JsonValue& name, bool insert)
    {
        // The size is a power of two, so the mask replaces a remainder.
        const std::uint32_t mask = frame.tableSize - 1;
        std::uint32_t slot = static_cast<std::uint32_t>(HashName(name.m_u.text, name.m_size)) & mask;
        // Ends even for an unknown name, because a table at most half full has a free slot to stop
        // at.
        for (;;) {
            std::uint32_t& entry = m_table[frame.tableStart + slot];
            if (entry == 0) {
                if (insert) {
                    // The name gets this index when readMemberName pushes it right after the
                    // check; the added 1 keeps index 0 apart from a free slot.
                    entry = static_cast<std::uint32_t>(m_stack.size()) + 1;
                }
                return false;
            }
            if (sameName(m_stack[entry - 1], name)) {
                return true;
            }
            slot = (slot + 1) & mask;
        }
    }

    // The top frame's table always sits at the end of m_table: objects opened
    // later have closed and given theirs back before this one grows.
    void rebuildTable(Frame& frame, std::uint32_t members)
    {
        std::uint32_t size = 64;
        // Leaves the table at most a quarter full, so the number of members can about double
        // before the next rebuild.
        while (size < members * 4) {
            size *= 2;
        }
        // Set at the first build alone; a growing table keeps its start.
        if (frame.tableSize == 0) {
            frame.tableStart = static_cast<std::uint32_t>(m_table.size());
        }
        frame.tableSize = size;
        // Cutting back first makes the second resize fill each slot with zero. Growing directly
        // would keep old entries in slots that no longer match the new mask.
        m_table.resize(frame.tableStart);
        m_table.resize(frame.tableStart + size, 0);
        const std::uint32_t mask = size - 1;
        // Steps over the values. The name being checked is not on the stack yet, so lookUp adds it
        // afterwards.
        for (std::uint32_t i = frame.start; i < m_stack.size(); i += 2) {
            const JsonValue& name = m_stack[i];
            std::uint32_t slot = static_cast<std::uint32_t>(HashName(name.m_u.text, name.m_size)) & mask;
            // The names here are known to differ, so a taken slot is passed over without
            // comparing.
            while (m_table[frame.tableStart + slot] != 0) {
                slot = (slot + 1) & mask;
            }
            m_table[frame.tableStart + slot] = i + 1;
        }
    }
};

// Uses a fresh reader for each call. The document keeps its own copy of the text, so body need not
// outlive the call. Bad input throws Failure and does not give a null pointer.
std::unique_ptr<JsonDocument> ReadJsonDocument(std::string_view body)
{
    return JsonReader(body).read();
}

} // namespace corvinel
