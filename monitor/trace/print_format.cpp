/*
 * Fills printf-style formats from typed arguments. format_args copies plain characters and, at
 * each '%', asks parse_conversion what the conversion wants and where it ends. It takes the next
 * argument only when the argument's kind fits; otherwise it copies the conversion text as written.
 * integer renders numbers, and pad applies width and the '-' and '0' flags. fill_strings walks
 * formats the same way but fills only "%s" and cuts the result at a byte limit.
 */
#include "monitor/trace/print_format.h"

namespace monitor {
namespace format_detail {
namespace {

// Width 5, zero flag and body "-42" give "-0042". Callers pass zero_allowed false for %s and %c,
// which then pad with spaces.
void pad(std::string& out, std::string_view body, const Conversion& c, bool zero_allowed) {
    std::size_t width = static_cast<std::size_t>(c.width);
    if (body.size() >= width) {
        out += body;
        return;
    }
    std::size_t fill = width - body.size();
    if (c.left) {
        out += body;
        out.append(fill, ' ');
    } else if (c.zero && zero_allowed) {
        // Zeros go after the sign, as printf puts them.
        if (!body.empty() && body[0] == '-') {
            out += '-';
            body.remove_prefix(1);
        }
        out.append(fill, '0');
        out += body;
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// Digits are stored least significant first and then reversed. The do-while makes 0 print "0", and
// 24 bytes hold the 20 decimal digits of the largest 64-bit value.
std::string digits(std::uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = set[v % base];
        v /= base;
    } while (v != 0);
    std::string s;
    while (n > 0) s += buffer[--n];
    return s;
}

// printf's view of an int-sized argument: %d and %i as a signed 32-bit
// value, %u %x %X as an unsigned 32-bit one, %c as a byte.
void integer(std::string& out, const Conversion& c, const FormatArg& a) {
    switch (c.type) {
        case 'd':
        case 'i': {
            // The value is cut to 32 bits, so an unsigned argument of 4294967295 printed with %d
            // reads -1.
            auto v = static_cast<std::int32_t>(a.as_signed());
            // Negating through 64 bits keeps -2147483648 from overflowing.
            std::string body = v < 0 ? "-" + digits(static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)), 10, false)
                                     : digits(static_cast<std::uint64_t>(v), 10, false);
            pad(out, body, c, true);
            break;
        }
        case 'u': pad(out, digits(static_cast<std::uint32_t>(a.as_unsigned()), 10, false), c, true); break;
        case 'x': pad(out, digits(static_cast<std::uint32_t>(a.as_unsigned()), 16, false), c, true); break;
        case 'X': pad(out, digits(static_cast<std::uint32_t>(a.as_unsigned()), 16, true), c, true); break;
        case 'c': {
            // %c prints only the argument's low byte.
            char ch = static_cast<char>(a.as_unsigned());
            pad(out, std::string_view(&ch, 1), c, false);
            break;
        }
        default: break;
    }
}

}  // namespace

std::string format_args(std::string_view f, std::span<const FormatArg> args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        Conversion c = parse_conversion(f, i);
        if (c.wants == Wants::Nothing) {
            out += '%';
        } else if (c.wants == Wants::Invalid || next >= args.size()) {
            // An unknown conversion such as "%q", or a "%d" with no argument left, is copied as
            // written.
            out.append(f.substr(i, c.end - i));
        } else {
            const FormatArg& a = args[next++];
            if (c.wants == Wants::Text) {
                // A number given for %s is copied as the conversion text, and a string given for
                // an integer conversion is handled the same way.
                if (a.kind() == FormatArg::Kind::Text) pad(out, a.text(), c, false);
                else out.append(f.substr(i, c.end - i));
            } else if (a.kind() != FormatArg::Kind::Text) {
                integer(out, c, a);
            } else {
                out.append(f.substr(i, c.end - i));
            }
        }
        // The loop's ++i then resumes after the conversion. A trailing "%5" ends at the format's
        // end.
        i = c.end - 1;
    }
    return out;
}

}  // namespace format_detail

std::string fill_strings(std::string_view f, std::span<const std::string_view> strings, std::size_t limit) {
    std::string out;
    std::size_t next = 0;
    // The check runs once per character, so one padded conversion can overshoot the limit; the
    // resize below cuts it back.
    for (std::size_t i = 0; i < f.size() && out.size() < limit; ++i) {
        if (f[i] != '%') {
            out += f[i];
            continue;
        }
        format_detail::Conversion c = format_detail::parse_conversion(f, i);
        if (c.wants == format_detail::Wants::Nothing) {
            out += '%';
        } else if (c.wants == format_detail::Wants::Text && next < strings.size()) {
            format_detail::pad(out, strings[next++], c, false);
        } else {
            out.append(f.substr(i, c.end - i));
        }
        i = c.end - 1;
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace monitor
