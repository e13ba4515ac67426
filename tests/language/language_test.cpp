/*
 * Checks the path of a text from a compiled catalogue to its filled-in form: the bytes of a .mo
 * file are parsed, a text is looked up, and numbered slots are filled. The parser is fed built
 * files, a byte-swapped copy and damaged ones, while the choice of Chinese is driven by made-up
 * environment variables. The last test compares English translations with the protocol's own
 * tables. The catalogues must be built under HQ5N_CATALOGUE_DIR before the tests run.
 */
#include "language/catalogue.h"
#include "language/locale_variables.h"
#include "net/network_address.h"
#include "protocol/exchange_texts.h"
#include "protocol/modbus_codes.h"
#include "protocol/quantities.h"
#include "protocol/text_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using hq5n::language::Catalogue;
using hq5n::language::ChineseWanted;
using hq5n::protocol::Fill;

// A missing file throws nothing and gives an empty vector, so callers that read words out of it
// check its size first.
std::vector<std::uint8_t> CatalogueBytes(const std::string& language) {
    std::ifstream file(std::string(HQ5N_CATALOGUE_DIR) + "/" + language + "/LC_MESSAGES/hq5n-configurator.mo",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A catalogue that does not parse fails the test, but an empty one is returned so that the caller
// can go on.
Catalogue Built(const std::string& language) {
    std::optional<Catalogue> catalogue = Catalogue::Parse(CatalogueBytes(language));
    EXPECT_TRUE(catalogue.has_value()) << language;
    return catalogue.value_or(Catalogue());
}

// Reads a little-endian word; the caller sees to it that four bytes are there. The top byte is
// widened before its shift because, as an int, a value from 0x80 up would run into the sign bit.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// The {1}…{9} a text fills in.
std::multiset<std::string> Slots(std::string_view text) {
    // A multiset, so a translation that uses {1} once where the text has it twice counts as
    // different.
    std::multiset<std::string> slots;
    const std::string copy(text);
    const std::regex slot(R"(\{[1-9]\})");
    for (auto it = std::sregex_iterator(copy.begin(), copy.end(), slot); it != std::sregex_iterator(); ++it)
        slots.insert(it->str());
    return slots;
}

TEST(Catalogue, ReadsWhatMsgfmtWroteInEitherByteOrder) {
    const std::vector<std::uint8_t> little = CatalogueBytes("zh_CN");
    ASSERT_GT(little.size(), 28u);
    // The same catalogue as a big-endian machine's msgfmt writes it: header and tables word by word.
    std::vector<std::uint8_t> big = little;
    // The header is seven words, 28 bytes: the one at 8 counts the strings, those at 12 and 16
    // hold the offsets of the tables of originals and translations. A table entry is a length and
    // an offset, hence 8 bytes per string. The strings have no byte order and stay as they are.
    const std::size_t count = WordAt(little, 8);
    std::vector<std::pair<std::size_t, std::size_t>> words = {{0, 28}};
    for (const std::size_t table : {WordAt(little, 12), WordAt(little, 16)})
        words.emplace_back(table, table + 8 * count);
    for (const auto& [from, to] : words)
        for (std::size_t at = from; at < to; at += 4)
            std::reverse(big.begin() + static_cast<std::ptrdiff_t>(at),
                         big.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    for (const auto& bytes : {little, big}) {
        const std::optional<Catalogue> catalogue = Catalogue::Parse(bytes);
        ASSERT_TRUE(catalogue.has_value());
        EXPECT_EQ(catalogue->Translate("{1} transmitters found"), "找到 {1} 台变送器");
        EXPECT_EQ(catalogue->Translate("not in the catalogue"), "not in the catalogue");
    }
}

TEST(Catalogue, ADamagedFileIsNoCatalogue) {
    const std::vector<std::uint8_t> whole = CatalogueBytes("en");
    ASSERT_GT(whole.size(), 28u);
    const std::uint32_t originals = WordAt(whole, 12);
    // Offsets near the top of the range catch sums done in 32 bits: 0xFFFFFFF0 plus two entries of
    // 8 wraps to 0 and would seem to fit. The last two rows spoil the second entry of the
    // originals, whose length is at 8 and offset at 12.
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    } rows[] = {
        {"empty", [](auto& bytes) { bytes.clear(); }},
        {"cut in its header", [](auto& bytes) { bytes.resize(10); }},
        {"cut in its strings", [](auto& bytes) { bytes.resize(bytes.size() / 2); }},
        {"not a catalogue", [](auto& bytes) { PutWord(bytes, 0, 0x12345678); }},
        {"a later revision", [](auto& bytes) { PutWord(bytes, 4, 0x10000); }},
        {"more strings than bytes", [](auto& bytes) { PutWord(bytes, 8, 0xFFFFFFFF); }},
        {"a table beyond its end", [](auto& bytes) { PutWord(bytes, 12, 0xFFFFFFF0); }},
        {"a string beyond its end", [originals](auto& bytes) { PutWord(bytes, originals + 12, 0xFFFFFFF0); }},
        {"a string longer than the file",
         [originals](auto& bytes) { PutWord(bytes, originals + 8, 0x7FFFFFFF); }},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> bytes = whole;
        row.spoil(bytes);
        EXPECT_FALSE(Catalogue::Parse(bytes).has_value()) << row.name;
    }
}

TEST(Fill, PutsEachPartInItsSlotInTheTranslationsOrder) {
    EXPECT_EQ(Fill("{1} of {2}", {"3", "40"}), "3 of 40");
    EXPECT_EQ(Fill("{2} 个读数中有 {1} 个", {"3", "40"}), "40 个读数中有 3 个");
    EXPECT_EQ(Fill("lock {1}: sudo rm {1}", {"/run/lock/LCK..ttyS1"}),
              "lock /run/lock/LCK..ttyS1: sudo rm /run/lock/LCK..ttyS1");
    // What is no slot of a given part stays as written; a part's own braces are not read again.
    EXPECT_EQ(Fill("{0} {3} {x} {1", {"a"}), "{0} {3} {x} {1");
    // Filling {1} and then searching the result again would give "bb".
    EXPECT_EQ(Fill("{1}{2}", {"{2}", "b"}), "{2}b");
}

TEST(ChineseWanted, ReadsTheVariablesAsGettextDoes) {
    // LC_ALL beats LC_MESSAGES, which beats LANG. Outside the C locale LANGUAGE beats them all:
    // the first entry in its list that is English or Chinese decides, so fr:zh_CN gives Chinese
    // and fr:en_GB does not.
    const struct {
        std::map<std::string, std::string> variables;
        bool chinese;
    } rows[] = {
        {{}, false},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{{"LANG", "zh_CN.UTF-8"}}, true},
        {{{"LANG", "zh_TW.UTF-8"}}, true},
        {{{"LANG", "de_DE.UTF-8"}}, false},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, true},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "fr:en_GB"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, false},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:zh_CN"}}, true},
        // Under the C locale LANGUAGE is not read.
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}}, false},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "zh_CN"}}, false},
    };
    for (const auto& row : rows) {
        std::string said;
        for (const auto& [name, value] : row.variables)
            said += name + "=" + value + " ";
        // The lookup stands in for the environment, with an empty string for an unset variable, so
        // the machine's own settings do not count.
        EXPECT_EQ(ChineseWanted([&](const char* name) {
                      const auto found = row.variables.find(name);
                      return found == row.variables.end() ? std::string() : found->second;
                  }),
                  row.chinese)
            << said;
    }
}

// What the window says and the reader says too, in English: each text whole, with the same slots,
// and the quantities by the names the table gives them in English.
TEST(Catalogue, TheWindowsTextsTheReaderSaysAreAllInEnglish) {
    using namespace hq5n::protocol;
    const Catalogue english = Built("en");
    std::vector<std::string_view> texts = {kPortOpenFailedText, kSharedLineFormat, kTwoDevicesFormat,
                                           hq5n::net::kNetworkAddressForm};
    for (const ErrorWords& words : kErrorWords)
        if (!words.text.empty())
            texts.push_back(words.text);
    for (const std::uint8_t code : {kIllegalFunction, kIllegalDataAddress, kGatewayPathUnavailable,
                                    kGatewayTargetSilent, std::uint8_t{0x7F}})
        texts.push_back(ExceptionText(code));
    for (const std::string_view text : texts) {
        // Translate hands back an unknown text unchanged, so a difference proves that the entry
        // exists.
        EXPECT_NE(english.Translate(text), text) << text;
        EXPECT_EQ(Slots(english.Translate(text)), Slots(text)) << text;
    }
    for (const QuantityFacts& facts : kQuantities)
        EXPECT_EQ(english.Translate(facts.label), facts.english) << facts.label;
}

} // namespace
