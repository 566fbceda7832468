/*
 * Fills a format text in one pass, copying plain characters, turning "%%" into one percent sign
 * and using up the next value only when a conversion's letter matches that value's type. Flags are
 * skipped, but '-' puts the padding on the right; "0" and "+" still pad with spaces. A conversion
 * that does not match, or finds no value left, copies just its '%' and carries on from the next
 * character, so the rest of it comes out as plain text.
 */
#include "fdinst/text_format.h"

#include <cstddef>

namespace fdinst {

std::string fill_format(std::string_view format, const std::vector<FormatValue>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        bool left = false;
        while (j < format.size() && (format[j] == '-' || format[j] == '0' || format[j] == ' ' || format[j] == '+')) {
            left = left || format[j] == '-';
            ++j;
        }
        std::size_t width = 0;
        // Digits stop being read once the width reaches 256, so the width stays below 2560. For
        // "%3000d" the width becomes 300, the conversion is read as '0', nothing matches, and the
        // text is copied as written.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 256) {
            width = width * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        const char conversion = j < format.size() ? format[j] : '\0';
        std::string filled;
        bool matched = false;
        if (next < values.size()) {
            if ((conversion == 'd' || conversion == 'i') && std::holds_alternative<long>(values[next])) {
                filled = std::to_string(std::get<long>(values[next]));
                matched = true;
            } else if (conversion == 's' && std::holds_alternative<std::string>(values[next])) {
                filled = std::get<std::string>(values[next]);
                matched = true;
            }
        }
        if (!matched) {
            out += format[i++];  // shown as written
            continue;
        }
        if (filled.size() < width) {
            const std::string pad(width - filled.size(), ' ');
            filled = left ? filled + pad : pad + filled;
        }
        out += filled;
        ++next;
        i = j + 1;
    }
    return out;
}

}  // namespace fdinst
