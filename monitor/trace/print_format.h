// printf-style texts without varargs: the monitor's trace lines and its
// resource strings are printf formats, and both are filled here from typed
// arguments.
//
// Two entry points:
//   - format_checked(): for formats written in the code (the trace texts).
//     The format is a compile-time constant, checked against the argument
//     types while compiling: a "%d" needs an integer, a "%s" a string, and
//     the counts must agree, so a trace line can never read an argument that
//     is not there.
//   - fill_strings(): for formats that come from outside (a resource
//     library's message "Ink %s is low"). Only "%s" conversions are filled,
//     from the strings given, in order, and "%%" becomes "%"; every other
//     conversion, and a "%s" past the last string, is copied as it stands.
//     The result is cut at `limit` bytes. Nothing here ever reads an argument
//     the format asks for but the caller did not give.
//
// Conversions understood: flags '-' and '0', a decimal width, and d i u x X
// c s %. Thread-safe (pure functions).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace monitor {

// One argument of a format, by value (strings by view: they must outlive
// the call).
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Text };

    template <std::signed_integral T>
    FormatArg(T v) : kind_(Kind::Signed), signed_(v) {}
    template <std::unsigned_integral T>
    FormatArg(T v) : kind_(Kind::Unsigned), unsigned_(v) {}
    FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "(null)") {}
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}

    Kind kind() const { return kind_; }
    std::int64_t as_signed() const { return kind_ == Kind::Signed ? signed_ : static_cast<std::int64_t>(unsigned_); }
    std::uint64_t as_unsigned() const {
        return kind_ == Kind::Unsigned ? unsigned_ : static_cast<std::uint64_t>(signed_);
    }
    std::string_view text() const { return text_; }

private:
    Kind kind_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    std::string_view text_;
};

namespace format_detail {

enum class Wants { Integer, Text, Nothing, Invalid };

// The conversion starting at format[i] == '%': what it wants and where it ends.
struct Conversion {
    Wants wants = Wants::Invalid;
    bool left = false;
    bool zero = false;
    int width = 0;
    char type = 0;
    std::size_t end = 0;  // index after the conversion
};

constexpr Conversion parse_conversion(std::string_view f, std::size_t i) {
    Conversion c;
    std::size_t j = i + 1;
    for (; j < f.size() && (f[j] == '-' || f[j] == '0'); ++j) {
        if (f[j] == '-') c.left = true;
        else c.zero = true;
    }
    for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j)
        if (c.width < 1000) c.width = c.width * 10 + (f[j] - '0');
    if (j >= f.size()) {
        c.end = f.size();
        return c;
    }
    c.type = f[j];
    c.end = j + 1;
    switch (c.type) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': c.wants = Wants::Integer; break;
        case 's': c.wants = Wants::Text; break;
        case '%': c.wants = Wants::Nothing; break;
        default: c.wants = Wants::Invalid; break;
    }
    return c;
}

template <class T>
constexpr Wants kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>) return Wants::Integer;
    else if constexpr (std::is_convertible_v<U, std::string_view> || std::is_same_v<std::decay_t<U>, const char*> ||
                       std::is_same_v<std::decay_t<U>, char*>)
        return Wants::Text;
    else return Wants::Invalid;
}

template <class... Args>
constexpr bool matches(std::string_view f) {
    constexpr Wants kinds[] = {kind_of<Args>()..., Wants::Nothing};
    std::size_t next = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        Conversion c = parse_conversion(f, i);
        if (c.wants == Wants::Invalid) return false;
        if (c.wants != Wants::Nothing) {
            if (next >= sizeof...(Args) || kinds[next] != c.wants) return false;
            ++next;
        }
        i = c.end - 1;
    }
    return next == sizeof...(Args);
}

// Only a constant format that fits its arguments constructs one.
template <class... Args>
struct CheckedFormat {
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval CheckedFormat(const S& s) : text(s) {
        if (!matches<Args...>(text)) throw "the format does not fit its arguments";
    }
    std::string_view text;
};

std::string format_args(std::string_view format, std::span<const FormatArg> args);

}  // namespace format_detail

template <class... Args>
using CheckedFormat = format_detail::CheckedFormat<std::type_identity_t<Args>...>;

template <class... Args>
std::string format_checked(CheckedFormat<Args...> format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return format_detail::format_args(format.text, std::span<const FormatArg>(list, sizeof...(Args)));
}

// See above: "%s" filled from `strings`, "%%" to "%", the rest as written,
// at most `limit` bytes.
std::string fill_strings(std::string_view format, std::span<const std::string_view> strings, std::size_t limit);

}  // namespace monitor
