// The text form of registry keys: the regedit export format.
//
// One format serves the hive files of a machine root, `twreg import` and
// `twreg export`, so that a person can read and edit every one of them:
//
//   REGEDIT4                                   (or "Windows Registry Editor Version 5.00")
//
//   [HKEY_LOCAL_MACHINE\Software\Maker]        a key, by its full path
//   @="default value"                          the unnamed value
//   "Name"="C:\\Path with \"quotes\""          REG_SZ; \\ and \" are the only escapes
//   "Count"=dword:0000000a                     REG_DWORD
//   "Blob"=hex:01,02,ff                        REG_BINARY
//   "Path"=hex(2):25,00                        REG_EXPAND_SZ, bytes incl. the zero
//   "List"=hex(7):61,00,62,00,00               REG_MULTI_SZ
//   "Other"=hex(b):01,00,00,00,00,00,00,00     any other type, number in hex
//   "Gone"=-                                   deletes a value (import)
//   [-HKEY_LOCAL_MACHINE\Software\Old]         deletes a key and its subtree (import)
//
// Lines end in CRLF when written and in CRLF or LF when read; blank lines and
// lines starting with ';' are ignored; a hex list may continue on the next line
// after a trailing backslash. Bytes are ANSI and pass through unchanged.
//
// Changes. A hive file grows by changes added at its end, each one a few
// lines of the same format between two comment lines:
//
//   ; change
//   [HKEY_LOCAL_MACHINE\Software\Maker\Status]
//   "Ink"=dword:00000032
//   ; end of change
//
// Sections apply in file order, so the last word on a value stands. A change
// whose "; end of change" line is missing when the text ends was being written
// when its writer stopped (killed, or the power failed): decoding leaves it
// out and says where it began (Document::complete_size), so it is applied
// whole or not at all. Everywhere else the two lines are plain comments.
//
// Limits, as Windows keeps them: a key name has at most 255 characters and a
// key lies at most 512 levels below its root; key and value names hold no
// zero byte and no line break. Text that breaks one is refused with its line.
//
// decode() looks at nothing outside the text it is given and reports the first
// fault with its line number; it never throws and never recurses per key
// level. The functions are pure, so any thread may call them and a fuzzer can
// drive decode() directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/system/internal/registry_tree.h"

namespace platform::hive {

inline constexpr std::string_view kHeader = "REGEDIT4";
inline constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

inline constexpr std::size_t kMaxKeyName = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;  // levels below the root key
inline constexpr std::string_view kChangeBegins = "; change";
inline constexpr std::string_view kChangeEnds = "; end of change";

// One value line of a .reg file.
struct ValueLine {
    std::string name;
    bool remove = false;  // "name"=-
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// One [KEY] section: the full path split at backslashes, the first element
// being the root key's name as written.
struct Section {
    std::vector<std::string> path;
    bool remove = false;  // [-KEY]
    std::size_t line = 0;
    std::vector<ValueLine> values;
};

struct Document {
    std::vector<Section> sections;
    // The length of the text that holds whole changes: the text's own length,
    // or where a change that the text ends inside begins.
    std::size_t complete_size = 0;
};

// Parses .reg text. On failure the error carries `code` and the text
// "<source> line <n>: <reason>".
Result<Document> decode(std::string_view text, std::string_view source, WinError code);
// The same for text taken from the middle of a file at a line start: no
// header, and line numbers counted from `first_line`.
Result<Document> decode_tail(std::string_view text, std::string_view source, WinError code,
                             std::size_t first_line);

// Applies one section (its path starting with the root's name) to the root
// key's tree. Returns whether anything changed.
bool apply(Key& root, const Section& section);
// The same, taking the names and data out of `section`.
bool apply(Key& root, Section&& section);
// Whether apply() would change anything.
bool changes(const Key& root, const Section& section);

// The text of `key` and its subtree as a complete .reg file; `full_path` is
// the key's path including its root ("HKEY_LOCAL_MACHINE\Software").
std::string encode(const Key& key, std::string_view full_path);
// The sections as one change to add at the end of a hive file, from the
// blank line before "; change" to the line break after "; end of change".
// The path of each section is written as given.
std::string encode_change(const std::vector<Section>& sections);

}  // namespace platform::hive
