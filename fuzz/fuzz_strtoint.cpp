// The integer conversion against a reference model written from its rules alone.
#include "core/Exception.h"
#include "core/StrToInt.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Digits are summed in 128 bits after dropping leading zeros, so no length of text can
// overflow the model; ranges are checked on the exact value.
std::optional<std::int32_t> Reference(std::u16string s)
{
    const std::size_t first = s.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return std::nullopt;
    s.erase(0, first);
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        s.erase(0, 1);
    }
    int base = 10;
    for (const std::u16string prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
        if (s.starts_with(prefix)) {
            base = 16;
            s.erase(0, prefix.size());
            break;
        }
    }
    if (s.empty())
        return std::nullopt;
    const std::u16string digits = base == 16 ? u"0123456789abcdefABCDEF" : u"0123456789";
    if (s.find_first_not_of(digits) != std::u16string::npos)
        return std::nullopt;
    const std::size_t nonZero = s.find_first_not_of(u'0');
    const std::u16string significant = nonZero == std::u16string::npos ? u"" : s.substr(nonZero);
    if (significant.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;
    unsigned __int128 value = 0;
    for (const char16_t c : significant) {
        const int d = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
        value = value * base + d;
    }
    if (base == 10) {
        if (value > (negative ? 2147483648u : 2147483647u))
            return std::nullopt;
        const std::int64_t v = static_cast<std::int64_t>(value);
        return static_cast<std::int32_t>(negative ? -v : v);
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    const std::int64_t pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    const std::int64_t signedValue = negative ? -pattern : pattern;
    // Back into 32 bits, as two's complement wraps -(-2147483648).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(signedValue & 0xFFFFFFFF));
}

// Odd first byte: each further byte picks from characters that matter to the rules (and
// look-alikes that must not count); even: the bytes are raw UTF-16 code units.
std::u16string Decode(const std::uint8_t *data, std::size_t size)
{
    static const char16_t alphabet[] = u" +-$xX0123456789aAbBfFgGzZ\t\u00a0\u0663\uff11\u00b2.";
    constexpr std::size_t alphabetSize = sizeof alphabet / sizeof alphabet[0] - 1;
    std::u16string s;
    if (size == 0)
        return s;
    if (data[0] & 1) {
        for (std::size_t i = 1; i < size; ++i)
            s += alphabet[data[i] % alphabetSize];
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            s += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::u16string s = Decode(data, size);
    // Not fromUtf16(), which would drop a leading byte-order mark.
    const QString text(reinterpret_cast<const QChar *>(s.data()), static_cast<qsizetype>(s.size()));
    const std::optional<std::int32_t> got = TryStrToInt(text);
    if (got != Reference(s))
        std::abort();
    try {
        const std::int32_t thrown = StrToInt(text);
        if (!got || thrown != *got)
            std::abort();
    } catch (const EConvertError &e) {
        if (got || e.Message() != InvalidIntegerMessage(text))
            std::abort();
    }
    return 0;
}
