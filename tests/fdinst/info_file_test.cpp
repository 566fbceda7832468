/*
 * Checks the text side of fdinst: cleaning a value after its key, reading startup and unpack
 * information, choosing language texts, filling format slots, mapping result codes and libmspack
 * errors, and encoding the payload trailer. Each test is a table of inputs with the exact output
 * expected, so each row pins down one rule.
 */
#include "fdinst/info_file.h"

#include <gtest/gtest.h>

#include <mspack.h>

#include <fstream>

#include "fdinst/languages.h"
#include "fdinst/payload_trailer.h"
#include "fdinst/result_codes.h"
#include "fdinst/text_format.h"
#include "tests/support/test_root.h"

namespace {

using namespace fdinst;

struct CleanCase {
    const char* after_key;
    const char* cleaned;
};

TEST(InfoFileTest, CleaningFollowsTheInstallersFiveSteps) {
    // The rows show the order of the steps. A semicolon starts a comment unless it is the first
    // character, and trailing blanks and tabs are dropped. Then a trailing quote goes, but a
    // leading quote goes only when it is the very first character. So " \"My Driver\" ; the title"
    // becomes " \"My Driver\"" and then " \"My Driver".
    const CleanCase cases[] = {
        {"\"My Driver\" ;the title", "My Driver"},
        {" \"My Driver\" ; the title", " \"My Driver"},  // a blank before the quote keeps it
        {"plain", "plain"},
        {"value;comment", "value"},
        {";starts with a semicolon", ";starts with a semicolon"},
        {"\"", ""},
        {"trailing   \t", "trailing"},
        {"\"quoted\"", "quoted"},
        {"", ""},
        {"a \"b\" c\"", "a \"b\" c"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_value(c.after_key), c.cleaned) << c.after_key;
}

TEST(InfoFileTest, LineReaderTakesKeysAtTheStartOfALineInTheirSection) {
    // Keys count only at the start of a line and inside their own section. The first EXPLAIN wins
    // over later ones, a comment after LANG still gives 7, and an empty file falls back to
    // kDefaultTitle.
    const StartupInfo info = read_startup_info(
        "[DECOMPRESS_INFO]\r\n"
        " EXPLAIN=not at the start\r\n"
        "EXPLAIN=\"Printer Driver\" ; shipped title\r\n"
        "EXPLAIN=second one loses\r\n"
        "VERSION=1.20\r\n"
        "DATE=2001/04/01\r\n"
        "TIME=12:00\r\n"
        "LANG=7 ; German\r\n"
        "[LANGUAGE_INFO]\r\n"
        "EXPLAIN=not this section's key\r\n");
    EXPECT_EQ(info.title, "Printer Driver");
    EXPECT_EQ(info.version, "1.20");
    EXPECT_EQ(info.date, "2001/04/01");
    EXPECT_EQ(info.time, "12:00");
    EXPECT_EQ(info.lang, 7);
    EXPECT_EQ(read_startup_info("").title, kDefaultTitle);
}

TEST(InfoFileTest, LanguageTextsTurnBackslashNIntoLineFeeds) {
    // In LANGUAGE_INFO the numeric key is the map index. The value is cleaned like any other, and
    // the two characters backslash and n become one line feed.
    const StartupInfo info = read_startup_info("[LANGUAGE_INFO]\n16=\"Oops (%d)\\nBye\"\n10=Ziel:\n");
    EXPECT_EQ(info.language_texts.at(16), "Oops (%d)\nBye");
    EXPECT_EQ(info.language_texts.at(10), "Ziel:");
    EXPECT_EQ(info.language_texts.size(), 2u);
}

TEST(InfoFileTest, ProfileReaderGivesCountsAndNamesAndZeroWhenAbsent) {
    twtest::TempMachineRoot root;
    const auto file = root.path() / "setup.dat";
    // The file has CRLF line ends and no TOTAL_SIZE key, so the missing count must read as 0, and
    // PARAM keeps its inner blank.
    std::ofstream(file) << "[DECOMPRESS_INFO]\r\nTOTAL=3\r\nFILE=DISKLET1.CAB\r\nEXEPATH=SETUP.EXE\r\nPARAM=/s /v\r\n";
    const UnpackInfo info = read_unpack_info(file);
    EXPECT_EQ(info.total, 3);
    EXPECT_EQ(info.total_size, 0);
    EXPECT_EQ(info.file, "DISKLET1.CAB");
    EXPECT_EQ(info.exepath, "SETUP.EXE");
    EXPECT_EQ(info.param, "/s /v");
}

struct LangCase {
    const char* file;
    int slot;
    const char* utf8;
};

TEST(LanguageTest, LangChoosesARowOrTheFilesTexts) {
    // A built-in LANG picks a whole row of texts. With LANG=0 each slot comes from LANGUAGE_INFO,
    // and slots the file lacks fall back to English, as the two "12=" rows show. An empty file
    // also gives English.
    const LangCase cases[] = {
        {"[DECOMPRESS_INFO]\nLANG=7\n", kTextCancel, "Abbrechen"},
        {"[DECOMPRESS_INFO]\nLANG=7\n", kTextOverwrite, "\xC3\x9C" "berschreiben"},
        {"[DECOMPRESS_INFO]\nLANG=8\n", kTextCancel, "Cancel"},
        {"[DECOMPRESS_INFO]\nLANG=12\n", kTextInsertDisk, "Ins\xC3\xA9rez le disque %d"},
        {"[DECOMPRESS_INFO]\nLANG=10\n", kTextInsertDisk, "Inserte el disco %d"},
        {"[DECOMPRESS_INFO]\nLANG=19\n", kTextError, "Fout (%d) is opgetreden\nToepassing wordt gesloten"},
        {"[DECOMPRESS_INFO]\nLANG=17\n", kTextComplete, "\xE5\xAE\x8C\xE4\xBA\x86"},
        {"", kTextStart, "Start"},
        // LANG=0 with only "12=": that slot from the file, the rest English.
        {"[DECOMPRESS_INFO]\nLANG=0\n[LANGUAGE_INFO]\n12=Disk %d please\n", kTextInsertDisk, "Disk %d please"},
        {"[DECOMPRESS_INFO]\nLANG=0\n[LANGUAGE_INFO]\n12=Disk %d please\n", kTextCancelJob, "Cancel job and end application?"},
        // The file's own texts are in the machine's ANSI code page.
        {"[DECOMPRESS_INFO]\nLANG=0\n[LANGUAGE_INFO]\n17=Fertig \xFC\n", kTextComplete, "Fertig \xC3\xBC"},
    };
    for (const auto& c : cases) {
        // 1252 is passed as the machine's code page, so the file's own single-byte text in the
        // last row must come out converted to UTF-8.
        const InstallerTexts texts = choose_texts(read_startup_info(c.file), 1252);
        EXPECT_EQ(texts.text[c.slot], c.utf8) << c.file << " slot " << c.slot;
    }
}

TEST(LanguageTest, EveryRowHasTwentyOneTextsAndOnlyFrenchSwapsTheProgressNumbers) {
    // There are eight built-in rows, and every text in each must be set. Only the French row sets
    // progress_current_first.
    ASSERT_EQ(language_rows().size(), 8u);
    for (const LanguageRow& row : language_rows()) {
        for (const char* text : row.texts) EXPECT_NE(text, nullptr) << row.name;
        const InstallerTexts texts = choose_texts(read_startup_info("[DECOMPRESS_INFO]\nLANG=" + std::to_string(row.lang)), 1252);
        EXPECT_EQ(texts.progress_current_first, row.lang == kLangFrench) << row.name;
        for (const std::string& text : texts.text) EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << row.name;
    }
}

TEST(TextFormatTest, FillsOnlyTheConversionsTheSlotExpects) {
    struct Case {
        const char* format;
        std::vector<FormatValue> values;
        const char* filled;
    };
    // Only %d with a number and %s with a string are filled, in order. A mismatched or surplus
    // conversion stays literal, %n %p %x are never filled, and %% becomes %. A width pads, so %5d
    // gives "   42", and a lone trailing % stays. Text inserted by %s is not scanned again, so
    // "a%d.txt" survives.
    const Case cases[] = {
        {"Insert Disk %d", {2L}, "Insert Disk 2"},
        {"Total Data%d Transferred Data no%d", {3L, 1L}, "Total Data3 Transferred Data no1"},
        {"Disk %s", {2L}, "Disk %s"},             // a text conversion where a number is given
        {"%d %d %d", {1L}, "1 %d %d"},            // more conversions than values
        {"%n%p%x 100%%", {1L}, "%n%p%x 100%"},    // never filled
        {"file'%s'?", {std::string("a%d.txt")}, "file'a%d.txt'?"},
        {"[%5d]", {42L}, "[   42]"},
        {"trailing %", {1L}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_format(c.format, c.values), c.filled) << c.format;
}

TEST(ResultCodeTest, FinishMappingKeepsZeroToNineAndCarriesTheReaderError) {
    // Each pair is the code as it travels and the code shown. 0 to 9 stay as they are, 10 to 12
    // all show as 12, 0x30000+7 shows as 7, and reader failures carry their cabinet error into
    // 805, 405 or 1005.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {1, 1}, {4, 4}, {6, 6}, {7, 7}, {8, 8}, {9, 9},
        {reader_failure(kCabinetTargetFile), 805}, {reader_failure(kCabinetCorrupt), 405},
        {reader_failure(kCabinetWrongCabinet), 1005}, {10, 12}, {11, 12}, {12, 12}, {0x30000 + 7, 7},
    };
    for (const auto& [travelled, shown] : cases) EXPECT_EQ(shown_code(travelled), shown) << travelled;
    EXPECT_EQ(copy_out_code(kCopyOutNoTrailer), 106);
    EXPECT_EQ(copy_out_code(kCopyOutReadWrite), 406);
}

TEST(ResultCodeTest, LibmspackNumbersAreMappedNeverPassedThrough) {
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_DATAFORMAT), kCabinetCorrupt);  // libmspack's 8
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_WRITE), kCabinetTargetFile);
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_OPEN), kCabinetNotFound);
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_SIGNATURE), kCabinetNotACabinet);
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_CHECKSUM), kCabinetCorrupt);
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_NOMEMORY), kCabinetAllocFail);
    EXPECT_EQ(cabinet_error_from_mspack(MSPACK_ERR_DECRUNCH), kCabinetDecompressFail);
    // An unknown number such as 99 becomes kCabinetCorrupt instead of passing through.
    EXPECT_EQ(cabinet_error_from_mspack(99), kCabinetCorrupt);
}

TEST(PayloadTrailerTest, DecodesWhatItEncodesAndRefusesOtherTags) {
    const PayloadTrailer trailer{1234, 56, 7890};
    auto bytes = encode_trailer(trailer);
    EXPECT_EQ(decode_trailer(bytes), trailer);
    // 1234 is 0x04D2, so its low byte 0xD2 at offset 20 shows the first number is stored
    // little-endian.
    EXPECT_EQ(bytes[20], 0xD2);  // little-endian
    auto wrong = bytes;
    wrong[0] = 'k';
    EXPECT_FALSE(decode_trailer(wrong));
    auto unterminated = bytes;
    // Changing byte 16 removes the zero that ends the tag, so decoding fails. Byte 18 lies past
    // that zero, so it is ignored.
    unterminated[16] = 'X';
    EXPECT_FALSE(decode_trailer(unterminated));
    auto junk_after_zero = bytes;
    junk_after_zero[18] = 'J';
    EXPECT_EQ(decode_trailer(junk_after_zero), trailer);
}

}  // namespace
