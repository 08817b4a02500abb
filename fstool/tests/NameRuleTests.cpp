// The display-name rule, IsPlainFileName: its table of cases; a table of
// lead and trail pairs of 936, 949 and 950 with the verdicts their code
// pages give, written by hand; the property
// that every name it accepts gives exactly folder\name.lnk once the system
// converts the path to UTF-16, over every name of one and two bytes and a
// seeded sample of longer ones; and a few names driven through
// CreateShortcut and both exports, with the files on disk checked. Run
// under code pages 1252, 932, 936, 949 and 950 with the system's own conversion.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "testkit/CodePage.h"
#include "testkit/DeviceNames.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFixture.h"
#include "testkit/PropertySample.h"
#include "testkit/Shortcuts.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

namespace {

bool IsLead(unsigned char c)
{
    return IsDBCSLeadByte(c) != FALSE;
}

// ---------------------------------------------------------------------------
// The rule's table

struct NameCase {
    const char* name;
    bool plain;
    UINT codePage; // 0: both
};

const NameCase NAME_CASES[] = {
    // Accepted as before.
    {"QUENLO ARRAYMON", true, 0},
    {"Disk Monitor", true, 0},
    {"...", true, 0},
    {"Tool.", true, 0},
    {"Tool..", true, 0},
    {"Tool ", true, 0},
    {" Tool", true, 0},
    {"a.b.c", true, 0},
    {"a#b$c%d&e'f(g)h@i[j]k^l`m{n}o~p+q,r;s=t!u-v_w", true, 0},
    {"\x7F", true, 0},
    // Near devices that are none.
    {"NULL", true, 0},
    {"NUL1", true, 0},
    {"xNUL", true, 0},
    {" NUL", true, 0},
    {"NULx.txt", true, 0},
    {"CON x", true, 0},
    {"COM", true, 0},
    {"COM0", true, 0},
    {"COM10", true, 0},
    {"LPT0", true, 0},
    {"COM1x", true, 0},
    {"CONIN", true, 0},
    {"CONOUT$x", true, 0},
    {"CLOCK", true, 0},
    {"AUX1", true, 0},
    {"PRN_", true, 0},
    {"NUL-1.txt", true, 0},
    {"Tool.NUL", true, 0},
    {"Tool.COM1", true, 0},
    // Refused as before.
    {"", false, 0},
    {".", false, 0},
    {"..", false, 0},
    {"a\\b", false, 0},
    {"..\\..\\evil", false, 0},
    {"a/b", false, 0},
    {"C:evil", false, 0},
    // Characters Windows never allows.
    {"<", false, 0},
    {">", false, 0},
    {"\"", false, 0},
    {"|", false, 0},
    {"?", false, 0},
    {"*", false, 0},
    {"a<b", false, 0},
    {"a>b", false, 0},
    {"say \"hi\"", false, 0},
    {"a|b", false, 0},
    {"what?", false, 0},
    {"*.lnk", false, 0},
    {"\x01", false, 0},
    {"\x1F", false, 0},
    {"a\tb", false, 0},
    {"a\nb", false, 0},
    {"Tool\r", false, 0},
    // Devices, in any case, with an extension or trailing spaces.
    {"CON", false, 0},
    {"con", false, 0},
    {"PRN", false, 0},
    {"AUX", false, 0},
    {"Aux.lnk", false, 0},
    {"NUL", false, 0},
    {"nul", false, 0},
    {"Nul.txt", false, 0},
    {"NUL.", false, 0},
    {"NUL..", false, 0},
    {"nul.tar.gz", false, 0},
    {"NUL   ", false, 0},
    {"PRN .x", false, 0},
    {"COM1", false, 0},
    {"com1", false, 0},
    {"COM9", false, 0},
    {"COM1 ", false, 0},
    {"COM1  .txt", false, 0},
    {"LPT1", false, 0},
    {"lpt9", false, 0},
    {"Lpt5.Tool", false, 0},
    {"CONIN$", false, 0},
    {"conin$", false, 0},
    {"CONOUT$", false, 0},
    {"CLOCK$", false, 0},
    {"clock$.txt", false, 0},
    // Code page 932: trail bytes 0x5C and 0x7C are no separators; a lead
    // byte at the end, or one before a byte that is no trail byte, is no
    // character that protects what follows.
    {"\x95\x5C", true, 932},
    {"\x95\x7C", true, 932},
    {"\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67", true, 932},
    {"\x95\x95", true, 932},
    {"\x95.", true, 932},
    {"\x95 ", true, 932},
    {"COM\xB9", true, 932},            // a half-width katakana, no digit
    {"NUL\x95\x5C", true, 932},
    {"\x82\x6D\x82\x74\x82\x6B", true, 932}, // full-width NUL
    {"Tool\x95", false, 932},
    {"\x95", false, 932},
    {"\x95\x5C\x95", false, 932},
    {"\x95\x5C\\evil", false, 932},
    {"\x95:", false, 932},
    {"\x95/", false, 932},
    {"\x95?", false, 932},
    {"\x95\"", false, 932},
    {"\x95*", false, 932},
    {"\x95<", false, 932},
    {"\x95\x01", false, 932},
    {"\x95\x1F", false, 932},
    // Code pages 936, 949 and 950: a pair that is no character of the code
    // page converts to '?', a wildcard; one that is stands.
    {"\x81\x5C", true, 936},
    {"\xB0\xA1", true, 936},
    {"\x81 ", false, 936},
    {"\x81.", false, 936},
    {"Tool\x81\x7F", false, 936},
    {"\xB0\xA1", true, 949},
    {"\x81\x41", true, 949},
    {"\xA4\x5C", false, 949},
    {"\xCC\x7C", false, 949},
    {"\x81 ", false, 949},
    {"\xA5\x5C", true, 950},
    {"\xA4\x40", true, 950},
    {"\xA4\x80", false, 950},
    {"\x81 ", false, 950},
    // Code page 1252: the same bytes are single characters.
    {"\x95\x5C", false, 1252},
    {"\x95\x7C", false, 1252},
    {"Tool\x95", true, 1252},
    {"\x95", true, 1252},
    {"Caf\xE9", true, 1252},
    {"\xA0", true, 1252},
    {"COM\xB4", true, 1252},           // an acute accent, no digit
    {"COM\xB9", false, 1252},          // superscript one
    {"LPT\xB2", false, 1252},          // superscript two
    {"com\xB3.txt", false, 1252},      // superscript three
};

class NameRuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ExpectedCodePage(), GetACP()); }
};

TEST_F(NameRuleTest, TableOfNames)
{
    for (size_t i = 0; i < sizeof NAME_CASES / sizeof NAME_CASES[0]; ++i) {
        const NameCase& c = NAME_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        EXPECT_EQ(c.plain, IsPlainFileName(c.name))
            << "case " << i << ": \"" << c.name << "\" (" << HexBytes(c.name) << ") should be "
            << (c.plain ? "accepted" : "refused");
    }
}

// ---------------------------------------------------------------------------
// Lead and trail pairs of 936, 949 and 950, their verdicts written from the
// code pages' own tables rather than from the system's conversion

// A lead byte and the byte after it. first is the UTF-16 unit the pair
// converts to first; whole means the trail byte is in the code page's trail
// range (936 and 950: 40-7E and 80/A1-FE; 949: 41-5A, 61-7A, 81-FE), so the
// pair is one position of its table and converts to exactly that unit: its
// character, or the default '?' for a position the table leaves empty.
// Outside the range the lead byte has no character and gives '?'; whether
// the byte after it is then taken too differs between systems, so only the
// first unit is checked, and a byte below 0x40 is judged as itself.
struct PairRow {
    UINT codePage;
    unsigned char lead;
    unsigned char trail;
    WCHAR first;
    bool whole;
    bool plain;
    const char* what;
};

const PairRow PAIR_ROWS[] = {
    // 936 (GBK)
    {936, 0xB0, 0xA1, 0x554A, true, true, "the first GB2312 hanzi"},
    {936, 0x81, 0x40, 0x4E02, true, true, "the first GBK hanzi"},
    {936, 0x81, 0x5C, 0x4E57, true, true, "a hanzi whose trail byte is a backslash"},
    {936, 0x81, 0x7C, 0x4E85, true, true, "a hanzi whose trail byte is a bar"},
    {936, 0xA3, 0xC1, 0xFF21, true, true, "a full-width A"},
    {936, 0xA3, 0xBF, 0xFF1F, true, true, "a full-width question mark, no wildcard"},
    {936, 0xA3, 0xDC, 0xFF3C, true, true, "a full-width backslash, no separator"},
    {936, 0xA3, 0xAF, 0xFF0F, true, true, "a full-width slash, no separator"},
    {936, 0xA3, 0xBA, 0xFF1A, true, true, "a full-width colon"},
    {936, 0x81, 0xFF, L'?', false, false, "0xFF is no trail byte: '?'"},
    {936, 0xFE, 0xFF, L'?', false, false, "the last lead byte before 0xFF: '?'"},
    {936, 0x81, 0x7F, L'?', false, false, "0x7F is no trail byte: '?'"},
    {936, 0x81, 0x2F, L'?', false, false, "a lead byte before '/'"},
    {936, 0x81, 0x3A, L'?', false, false, "a lead byte before ':'"},
    {936, 0x81, 0x01, L'?', false, false, "a lead byte before a control character"},
    {936, 0x81, 0x1F, L'?', false, false, "a lead byte before control character 31"},
    // 949 (Unified Hangul Code)
    {949, 0xB0, 0xA1, 0xAC00, true, true, "the first KS X 1001 syllable"},
    {949, 0xC8, 0xFE, 0xD79D, true, true, "the last KS X 1001 syllable"},
    {949, 0x81, 0x41, 0xAC02, true, true, "the first syllable of the extension"},
    {949, 0xA3, 0xC1, 0xFF21, true, true, "a full-width A"},
    {949, 0xA3, 0xBF, 0xFF1F, true, true, "a full-width question mark, no wildcard"},
    {949, 0xA1, 0xAC, 0xFF3C, true, true, "a full-width backslash, no separator"},
    {949, 0xA3, 0xDC, 0xFFE6, true, true, "the won sign in the backslash's place"},
    {949, 0xA3, 0xAF, 0xFF0F, true, true, "a full-width slash"},
    {949, 0xA3, 0xBA, 0xFF1A, true, true, "a full-width colon"},
    {949, 0xA5, 0xAB, L'?', true, false, "between the small and capital Roman numerals: no character"},
    {949, 0xA2, 0xE8, L'?', true, false, "past the symbols of row 2: no character"},
    {949, 0xA4, 0x5C, L'?', false, false, "a backslash is no trail byte of 949"},
    {949, 0xA4, 0x7C, L'?', false, false, "a bar is no trail byte of 949"},
    {949, 0xA4, 0x5B, L'?', false, false, "0x5B is no trail byte of 949"},
    {949, 0x81, 0xFF, L'?', false, false, "0xFF is no trail byte: '?'"},
    {949, 0xA4, 0x2F, L'?', false, false, "a lead byte before '/'"},
    {949, 0xA4, 0x3A, L'?', false, false, "a lead byte before ':'"},
    {949, 0xA4, 0x01, L'?', false, false, "a lead byte before a control character"},
    {949, 0xA4, 0x1F, L'?', false, false, "a lead byte before control character 31"},
    // 950 (Big5)
    {950, 0xA4, 0x40, 0x4E00, true, true, "the first Big5 hanzi"},
    {950, 0xA5, 0x5C, 0x529F, true, true, "a hanzi whose trail byte is a backslash"},
    {950, 0xA4, 0x5C, 0x4E48, true, true, "another hanzi whose trail byte is a backslash"},
    {950, 0xA4, 0x7C, 0x5F0B, true, true, "a hanzi whose trail byte is a bar"},
    {950, 0xA1, 0x40, 0x3000, true, true, "the ideographic space"},
    {950, 0xA2, 0xCF, 0xFF21, true, true, "a full-width A"},
    {950, 0xA1, 0x48, 0xFF1F, true, true, "a full-width question mark, no wildcard"},
    {950, 0xA2, 0x40, 0xFF3C, true, true, "a full-width backslash, no separator"},
    {950, 0xA1, 0xFE, 0xFF0F, true, true, "a full-width slash"},
    {950, 0xA1, 0x47, 0xFF1A, true, true, "a full-width colon"},
    {950, 0xA3, 0xC0, L'?', true, false, "a reserved position of row A3: no character"},
    {950, 0xA4, 0x80, L'?', false, false, "0x80 is no trail byte of 950"},
    {950, 0xF9, 0xFF, L'?', false, false, "0xFF is no trail byte: '?'"},
    {950, 0xA4, 0x2F, L'?', false, false, "a lead byte before '/'"},
    {950, 0xA4, 0x3A, L'?', false, false, "a lead byte before ':'"},
    {950, 0xA4, 0x01, L'?', false, false, "a lead byte before a control character"},
    {950, 0xA4, 0x1F, L'?', false, false, "a lead byte before control character 31"},
};

TEST_F(NameRuleTest, PairsOfTheCodePageTakeTheirWrittenVerdicts)
{
    size_t checked = 0;
    for (size_t i = 0; i < sizeof PAIR_ROWS / sizeof PAIR_ROWS[0]; ++i) {
        const PairRow& r = PAIR_ROWS[i];
        if (r.codePage != GetACP())
            continue;
        ++checked;
        const char pair[3] = {static_cast<char>(r.lead), static_cast<char>(r.trail), '\0'};
        std::string shown = HexBytes(pair) + " (" + r.what + ")";
        ASSERT_TRUE(IsLead(r.lead)) << shown << ": expected a lead byte";
        WCHAR wide[4] = {0, 0, 0, 0};
        int units = MultiByteToWideChar(CP_ACP, 0, pair, 2, wide, 4);
        EXPECT_EQ(Hex(r.first), Hex(units > 0 ? wide[0] : 0))
            << shown << ": the first UTF-16 unit expected, and the one the system gave";
        std::wstring converted(wide, units > 0 ? units : 0);
        if (r.whole) {
            EXPECT_EQ(1, units) << shown << ": expected one unit, got " << HexUnits(converted);
        }
        EXPECT_EQ(r.plain, IsPlainFileName(pair))
            << shown << ": expected to be " << (r.plain ? "accepted" : "refused");
        std::string inside = std::string("x") + pair + "y";
        EXPECT_EQ(r.plain, IsPlainFileName(inside.c_str()))
            << HexBytes(inside) << " (" << r.what << ", inside a name): expected to be "
            << (r.plain ? "accepted" : "refused");
    }
    if (GetACP() == 936 || GetACP() == 949 || GetACP() == 950) {
        EXPECT_LT(10u, checked) << "rows for code page " << GetACP();
    }
}

// ---------------------------------------------------------------------------
// The property, checked on the converted path alone

// Characters Windows never allows in a file name, UTF-16.
bool IsForbiddenUnit(WCHAR c)
{
    return c < 32 || c == L'\\' || c == L'/' || c == L':' || c == L'<' || c == L'>' ||
           c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// The system's own judgement of a path.
bool IsSystemDevice(const std::wstring& path)
{
    typedef ULONG(WINAPI * DeviceCheck)(PCWSTR);
    static DeviceCheck check = reinterpret_cast<DeviceCheck>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlIsDosDeviceName_U"));
    return check != 0 && check(path.c_str()) != 0;
}

// "" when folder\name.lnk converts to the folder's own UTF-16 text, a
// backslash, one file name without separators or forbidden characters,
// and ".lnk", naming no device; else what is wrong.
std::string CheckShortcutPath(const std::string& folder, const std::string& name)
{
    std::string path = folder + "\\" + name + ".lnk";
    WCHAR wide[PATH_CAPACITY];
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, PATH_CAPACITY);
    if (length == 0)
        return "the path does not convert";
    std::wstring converted(wide, length - 1);
    std::wstring prefix = Wide(folder) + L"\\";
    std::string got = " (UTF-16 " + HexUnits(converted) + ")";
    if (converted.compare(0, prefix.size(), prefix) != 0)
        return "does not start with the folder and a backslash" + got;
    if (converted.size() < prefix.size() + 4 ||
        converted.compare(converted.size() - 4, 4, L".lnk") != 0)
        return "does not end with .lnk" + got;
    std::wstring file = converted.substr(prefix.size());
    if (file.size() == 4)
        return "no name before .lnk" + got;
    for (size_t i = 0; i < file.size(); ++i) {
        if (IsForbiddenUnit(file[i]))
            return "a separator or forbidden character after the folder" + got;
    }
    if (IsDeviceName(file))
        return "names a device" + got;
    if (IsSystemDevice(converted))
        return "names a device by the system's judgement" + got;
    return "";
}

// The folders the paths are built in: a plain one, and one whose last
// character is a double-byte one with a 0x5C trail byte (932, 936, 950; 949
// has no such trail byte, so a Hangul syllable) or a high byte (1252).
std::vector<std::string> PropertyFolders()
{
    static const struct {
        UINT codePage;
        const char* last;
    } lastCharacters[] = {
        {932, "\x95\x5C"}, {936, "\x81\x5C"}, {949, "\xB0\xA1"}, {950, "\xA5\x5C"}};
    std::string last = "Caf\xE9";
    for (size_t i = 0; i < sizeof lastCharacters / sizeof lastCharacters[0]; ++i) {
        if (lastCharacters[i].codePage == GetACP())
            last = lastCharacters[i].last;
    }
    std::vector<std::string> folders;
    folders.push_back("C:\\arraymon-tests\\names");
    folders.push_back("C:\\arraymon-tests\\" + last);
    return folders;
}

// The failures of a name sample, the first 20 in full, each with the
// sample (its seed) and the code page.
class FailureLog {
public:
    explicit FailureLog(const std::string& sample) : sample_(sample), failures_(20) {}
    void Add(const std::string& what, const std::string& name)
    {
        char codePage[32];
        sprintf(codePage, ", code page %u)", GetACP());
        failures_.Report(what + ": name " + HexBytes(name) + " (" + sample_ + codePage);
    }
    long Count() const { return failures_.Count(); }

private:
    std::string sample_;
    SampleFailures failures_;
};

// Checks one name: the verdict when expected is 1 (accept) or 0 (refuse),
// and for an accepted name the converted path in every folder.
void CheckName(const std::string& name, int expected, FailureLog* failures)
{
    bool accepted = IsPlainFileName(name.c_str());
    if (expected >= 0 && accepted != (expected == 1)) {
        failures->Add(accepted ? "accepted a name that must be refused"
                               : "refused a name that must be accepted",
                      name);
    }
    if (!accepted)
        return;
    std::vector<std::string> folders = PropertyFolders();
    for (size_t i = 0; i < folders.size(); ++i) {
        std::string wrong = CheckShortcutPath(folders[i], name);
        if (!wrong.empty())
            failures->Add("accepted, but folder\\name.lnk " + wrong, name);
    }
}

bool IsForbiddenByte(unsigned char c)
{
    return c < 32 || c == '\\' || c == '/' || c == ':' || c == '<' || c == '>' || c == '"' ||
           c == '|' || c == '?' || c == '*';
}

// True when the system converts the lead byte and the byte after it to no
// forbidden character. A pair the code page has no character for becomes
// its default character: '?' under 936, 949 and 950, U+30FB under 932.
bool PairConvertsToNameCharacters(const std::string& pair)
{
    WCHAR wide[2];
    int units = MultiByteToWideChar(CP_ACP, 0, pair.data(), 2, wide, 2);
    if (units == 0)
        return false;
    for (int i = 0; i < units; ++i) {
        if (IsForbiddenUnit(wide[i]))
            return false;
    }
    return true;
}

// The verdict on a name of one or two bytes, written out: a byte pair
// whose first byte is a lead byte and whose second is 0x40 or above is one
// character, unless the code page converts it to a forbidden one; any other
// byte stands for itself.
bool ShortNameIsPlain(const std::string& name)
{
    unsigned char first = name[0];
    if (name.size() == 1)
        return !IsForbiddenByte(first) && first != '.' && !IsLead(first);
    unsigned char second = name[1];
    if (IsLead(first))
        return (second >= 0x40 || !IsForbiddenByte(second)) && PairConvertsToNameCharacters(name);
    return !IsForbiddenByte(first) && !IsForbiddenByte(second) && !IsLead(second) &&
           name != "..";
}

TEST_F(NameRuleTest, EveryNameOfOneAndTwoBytesGivesExactlyItsShortcutPath)
{
    FailureLog failures("every name of one and two bytes");
    long accepted = 0;
    for (int first = 1; first < 256; ++first) {
        std::string one(1, static_cast<char>(first));
        CheckName(one, ShortNameIsPlain(one) ? 1 : 0, &failures);
        for (int second = 1; second < 256; ++second) {
            std::string two = one + static_cast<char>(second);
            CheckName(two, ShortNameIsPlain(two) ? 1 : 0, &failures);
            if (IsPlainFileName(two.c_str()))
                ++accepted;
        }
    }
    EXPECT_EQ(0, failures.Count()) << "names of one and two bytes that failed";
    // Most pairs are plain: a rule that refused nearly all would pass the
    // path checks vacuously. 949 and 950 leave gaps in their trail bytes,
    // so fewer pairs there are characters.
    long floor = GetACP() == 949 ? 24000 : GetACP() == 950 ? 26000 : 30000;
    EXPECT_LT(floor, accepted) << "two-byte names accepted, code page " << GetACP();
}

// ---------------------------------------------------------------------------
// Longer names from a seeded generator

// Bytes that stand for themselves in a name, of the code page.
std::vector<unsigned char> PlainSingleBytes()
{
    std::vector<unsigned char> bytes;
    for (int c = 32; c < 256; ++c) {
        if (!IsForbiddenByte(static_cast<unsigned char>(c)) && !IsLead(static_cast<unsigned char>(c)))
            bytes.push_back(static_cast<unsigned char>(c));
    }
    return bytes;
}

const char ASCII_NAME_BYTES[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .-_#$%&'()@[]^`{}~+,;=!";

// One character that a plain name may hold.
std::string PlainCharacter(SampleRandom* random, const std::vector<unsigned char>& singles)
{
    uint32_t kind = random->Below(10);
    if (kind < 5)
        return std::string(1, ASCII_NAME_BYTES[random->Below(sizeof ASCII_NAME_BYTES - 1)]);
    if (kind < 7 || !RunsUnderDoubleByteCodePage())
        return std::string(1, static_cast<char>(singles[random->Below(singles.size())]));
    // A lead byte and a trail byte, often 0x5C or 0x7C. Code page 932 has
    // two lead ranges; 936, 949 and 950 one, 0x81 to 0xFE. A pair the code
    // page converts to a forbidden character (its default character '?'
    // where it has none) is drawn again.
    for (;;) {
        unsigned char lead = static_cast<unsigned char>(
            GetACP() != 932     ? random->Between(0x81, 0xFE)
            : random->Chance(70) ? random->Between(0x81, 0x9F)
                                 : random->Between(0xE0, 0xFC));
        unsigned char trail;
        uint32_t pick = random->Below(4);
        if (pick == 0)
            trail = 0x5C;
        else if (pick == 1)
            trail = 0x7C;
        else
            trail = static_cast<unsigned char>(random->Between(0x40, 0xFC));
        if (trail == 0x7F)
            trail = 0x80;
        std::string pair = std::string(1, static_cast<char>(lead)) + static_cast<char>(trail);
        if (PairConvertsToNameCharacters(pair))
            return pair;
    }
}

std::string PlainName(SampleRandom* random, const std::vector<unsigned char>& singles)
{
    uint32_t characters = random->Between(3, 60);
    std::string name;
    for (uint32_t i = 0; i < characters; ++i)
        name += PlainCharacter(random, singles);
    return name;
}

const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$",
                               "COM1", "COM5", "COM9", "LPT1", "LPT4", "LPT9"};

// A device name in a random case, alone or with trailing spaces, an
// extension, or both.
std::string DeviceName(SampleRandom* random, const std::vector<unsigned char>& singles)
{
    std::string name = random->Pick(DEVICES);
    for (size_t i = 0; i < name.size(); ++i) {
        if (random->Chance(50) && name[i] >= 'A' && name[i] <= 'Z')
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
    }
    if (random->Chance(40))
        name += std::string(random->Between(1, 3), ' ');
    if (random->Chance(60)) {
        name += ".";
        uint32_t tail = random->Between(0, 8);
        for (uint32_t i = 0; i < tail; ++i)
            name += PlainCharacter(random, singles);
    }
    return name;
}

// A byte boundary between characters of name, at random.
size_t CharacterBoundary(SampleRandom* random, const std::string& name)
{
    std::vector<size_t> boundaries;
    for (size_t i = 0; i <= name.size(); ++i) {
        boundaries.push_back(i);
        if (i < name.size() && IsLead(name[i]) && i + 1 < name.size() &&
            static_cast<unsigned char>(name[i + 1]) >= 0x40)
            ++i;
    }
    return boundaries[random->Below(boundaries.size())];
}

const char FORBIDDEN[] = "\\/:<>\"|?*\x01\x02\x07\x09\x0A\x0D\x1B\x1F";

// A plain name with one fault that the rule must refuse.
std::string FaultedName(SampleRandom* random, const std::vector<unsigned char>& singles)
{
    std::string name = PlainName(random, singles);
    uint32_t fault = random->Below(RunsUnderDoubleByteCodePage() ? 4 : 2);
    if (fault == 0) {
        char forbidden = FORBIDDEN[random->Below(sizeof FORBIDDEN - 1)];
        return name.insert(CharacterBoundary(random, name), 1, forbidden);
    }
    if (fault == 1)
        return DeviceName(random, singles);
    char lead = static_cast<char>(random->Between(0x81, 0x9F));
    if (fault == 2)
        return name + lead; // a lead byte at the end
    // A lead byte before a forbidden byte, which is no trail byte.
    const char low[] = ":/<>\"?*\x01\x1F";
    std::string pair = std::string(1, lead) + low[random->Below(sizeof low - 1)];
    return name.insert(CharacterBoundary(random, name), pair);
}

// Random bytes, weighted towards those that matter.
std::string RandomBytes(SampleRandom* random)
{
    const unsigned char interesting[] = {'.', ' ', '\\', '|', ':', '/', '*', 0x5C, 0x7C, 0x81,
                                         0x95, 0x9F, 0xE0, 0xFC, 0x40, 0x7F, 0x80, 0xA0, 0xB9,
                                         0xFD, 0xFF, 'N', 'U', 'L', 'C', 'O', 'M', '1', 0x01};
    uint32_t length = random->Between(1, 40);
    std::string name;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char byte = random->Chance(40) ? random->Pick(interesting)
                                                : static_cast<unsigned char>(random->Between(1, 255));
        name += static_cast<char>(byte);
    }
    return name;
}

TEST_F(NameRuleTest, LongerNamesFromASeededSampleGiveExactlyTheirShortcutPath)
{
    uint32_t seed = ReadSampleSeed();
    uint32_t count = ReadSampleSetting("ARRAYMON_NAME_SAMPLE", 20000);
    SampleRandom random(seed);
    char sample[64];
    sprintf(sample, "seed 0x%08X", static_cast<unsigned>(seed));
    FailureLog failures(sample);
    std::vector<unsigned char> singles = PlainSingleBytes();
    long accepted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A plain name is refused only when it is a device after all.
        std::string plain = PlainName(&random, singles);
        std::wstring wide = Wide(plain);
        CheckName(plain, IsDeviceName(wide) ? 0 : 1, &failures);
        CheckName(FaultedName(&random, singles), 0, &failures);
        std::string bytes = RandomBytes(&random);
        CheckName(bytes, -1, &failures);
        if (IsPlainFileName(bytes.c_str()))
            ++accepted;
    }
    EXPECT_EQ(0, failures.Count()) << "longer names that failed, " << sample;
    EXPECT_LT(0, accepted) << "random byte names accepted";
}

// ---------------------------------------------------------------------------
// Names on disk: through CreateShortcut and both exports

// A few names of each sort, as rows of the rule's table.
const NameCase DISK_NAMES[] = {
    {"Tool.", true, 0},
    {"Disk Monitor ", true, 0},
    {"a.b.c", true, 0},
    {"\x95\x5C\x8E\xA6\x83\x7C", true, 932},
    {"Caf\xE9 \x95", true, 1252},
    {"NUL", false, 0},
    {"com1", false, 0},
    {"Nul.txt", false, 0},
    {"LPT1 ", false, 0},
    {"a?b", false, 0},
    {"a\x01z", false, 0},
    {"Tool\x95", false, 932},
    {"\x95:x", false, 932},
    {"COM\xB9", false, 1252},
};

std::vector<NameCase> DiskNames()
{
    std::vector<NameCase> names;
    for (size_t i = 0; i < sizeof DISK_NAMES / sizeof DISK_NAMES[0]; ++i) {
        if (DISK_NAMES[i].codePage == 0 || DISK_NAMES[i].codePage == GetACP())
            names.push_back(DISK_NAMES[i]);
    }
    return names;
}

// "" when folder holds name.lnk, under exactly its UTF-16 name, and it
// reads back with the target and description given; else what is wrong.
std::string CheckShortcutFile(const std::string& folder, const std::string& name,
                              const std::string& target)
{
    std::vector<std::wstring> names = ListFolderWide(folder);
    std::wstring wanted = Wide(name + ".lnk");
    bool found = false;
    for (size_t i = 0; i < names.size(); ++i)
        found = found || names[i] == wanted;
    if (!found)
        return "no file " + HexUnits(wanted) + " in " + folder;
    ShortcutFields fields;
    if (!ReadShortcut(folder + "\\" + name + ".lnk", &fields))
        return "the shortcut does not read back";
    if (fields.target != target || fields.description != name)
        return "read back target " + fields.target + ", description " + fields.description;
    return "";
}

TEST_F(NameRuleTest, CreateShortcutWritesAcceptedNamesAndNothingForRefusedOnes)
{
    ScratchFolder scratch("name_rule_disk");
    std::string targetFolder = scratch / "target";
    ASSERT_TRUE(MakeFolders(targetFolder));
    std::vector<NameCase> names = DiskNames();
    size_t written = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const NameCase& c = names[i];
        char folderName[32];
        sprintf(folderName, "out%u", static_cast<unsigned>(i));
        std::string folder = scratch / folderName;
        SCOPED_TRACE(std::string("name ") + HexBytes(c.name));
        ResultCode result =
            CreateShortcut(0, folder.c_str(), targetFolder.c_str(), "tool.exe", c.name);
        if (!c.plain) {
            EXPECT_EQ(RC_SHORTCUT_BAD_NAME, result) << std::hex << "0x" << result;
            EXPECT_FALSE(PathExists(folder)) << "the folder of a refused name was created";
            continue;
        }
        ++written;
        EXPECT_EQ(RC_SUCCESS, result) << std::hex << "0x" << result;
        EXPECT_EQ(1u, ListFolderWide(folder).size()) << "files in " << folder;
        EXPECT_EQ("", CheckShortcutFile(folder, c.name, targetFolder + "\\tool.exe"));
    }
    EXPECT_EQ(written + 1, ListFolder(scratch.Path()).size())
        << "only the target folder and the folders of accepted names";
}

// The display names that may leave a Startup shortcut behind: only
// accepted names ever do, and a refused one is never built into a path,
// not even by the clean-up.
std::vector<std::string> AcceptedDiskNames()
{
    std::vector<NameCase> names = DiskNames();
    std::vector<std::string> accepted;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].plain)
            accepted.push_back(names[i].name);
    }
    return accepted;
}

class NameRuleExportTest : public MediaTest {
protected:
    NameRuleExportTest() : MediaTest("name_rule_media", true, AcceptedDiskNames()) {}
    void SetUp() override
    {
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        MediaTest::SetUp();
        startup_ = FoldersOf(0).startup;
        menu_ = MenuFolder(0);
        installFolder_ = InstallFolder();
        ASSERT_NE("", startup_);
    }
    std::string startup_;
    std::string menu_;
    std::string installFolder_;
};

TEST_F(NameRuleExportTest, InstallAndUninstallWriteAndDeleteOnlyShortcutsOfAcceptedNames)
{
    std::vector<NameCase> names = DiskNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const NameCase& c = names[i];
        SCOPED_TRACE(std::string("display name ") + HexBytes(c.name));
        std::vector<std::wstring> startupBefore = ListFolderWide(startup_);
        LONG installed = module_->Install(0, c.name);
        std::vector<std::wstring> menu = ListFolderWide(menu_);
        std::vector<std::wstring> startupAfter = ListFolderWide(startup_);
        if (c.plain) {
            EXPECT_EQ(0, installed);
            EXPECT_EQ(2u, menu.size()) << "shortcuts in the program-menu folder";
            EXPECT_EQ("", CheckShortcutFile(menu_, c.name, installFolder_ + "\\arraymon.exe"));
            EXPECT_EQ(startupBefore.size() + 1, startupAfter.size()) << "Startup shortcuts";
            EXPECT_EQ("", CheckShortcutFile(startup_, c.name, installFolder_ + "\\arraymon.exe"));
        } else {
            EXPECT_EQ(static_cast<LONG>(RC_SHORTCUT_BAD_NAME), installed);
            ASSERT_EQ(1u, menu.size()) << "only the help shortcut in the program-menu folder";
            EXPECT_TRUE(menu[0] == L"Quenlo Arraymon Help.lnk");
            EXPECT_TRUE(startupBefore == startupAfter) << "the Startup folder changed";
        }
        LONG uninstalled;
        // The paths whose attributes the uninstall read or that it deleted.
        std::vector<std::string> touched;
        {
            FileCallFake calls(module_->Handle());
            ASSERT_TRUE(calls.Patched("GetFileAttributesA DeleteFileA"));
            uninstalled = module_->Uninstall(0, c.name);
            touched = calls.PathsOf("attr");
            std::vector<std::string> deleted = calls.PathsOf("delete");
            touched.insert(touched.end(), deleted.begin(), deleted.end());
        }
        EXPECT_EQ(0, uninstalled);
        EXPECT_TRUE(startupBefore == ListFolderWide(startup_))
            << "the Startup folder is not as before the install";
        EXPECT_FALSE(PathExists(menu_));
        EXPECT_FALSE(PathExists(installFolder_));
        // In the Startup folder only the fixed name, and the display name's
        // shortcut when the name is accepted.
        std::string fixed = StartupShortcut(0, SHIPPED_DISPLAY_NAME);
        std::string own = StartupShortcut(0, c.name);
        for (size_t k = 0; k < touched.size(); ++k) {
            const std::string& path = touched[k];
            if (path.compare(0, startup_.size() + 1, startup_ + "\\") != 0)
                continue;
            EXPECT_TRUE(path == fixed || (c.plain && path == own))
                << "uninstall built the Startup path " << HexBytes(path);
        }
    }
}

// The help shortcut's name as a display name: the tool's program-menu
// shortcut would be the help shortcut's file. Refused in any case, on both
// families, before the tool is closed or anything is written; names next to
// it are other files and install whole.
struct HelpNameCase {
    const char* name;
    bool refused;
};

const HelpNameCase HELP_NAMES[] = {
    {"Quenlo Arraymon Help", true},
    {"QUENLO ARRAYMON HELP", true},
    {"quenlo arraymon help", true},
    {"qUENLO aRRAYMON hELP", true},
    {"Quenlo Arraymon Help ", false},
    {"Quenlo Arraymon Help.", false},
    {"Quenlo Arraymon Helps", false},
    {"Quenlo Arraymon Hel", false},
};

// Every name of the table, so that a Startup shortcut of a refused one is
// seen and cleaned up too.
std::vector<std::string> HelpNames()
{
    std::vector<std::string> names;
    for (size_t i = 0; i < sizeof HELP_NAMES / sizeof HELP_NAMES[0]; ++i)
        names.push_back(HELP_NAMES[i].name);
    return names;
}

class HelpNameExportTest : public MediaTest {
protected:
    HelpNameExportTest() : MediaTest("help_name_media", true, HelpNames()) {}
};

TEST_F(HelpNameExportTest, TheHelpShortcutsNameInAnyCaseIsRefusedBeforeAnythingIsWritten)
{
    const LONG selectors[] = {0, 1};
    std::vector<std::string> names = HelpNames();
    for (size_t s = 0; s < sizeof selectors / sizeof selectors[0]; ++s) {
        for (size_t i = 0; i < sizeof HELP_NAMES / sizeof HELP_NAMES[0]; ++i) {
            const HelpNameCase& c = HELP_NAMES[i];
            SCOPED_TRACE(std::string("selector ") + (selectors[s] == 0 ? "0" : "1") +
                         ", display name \"" + c.name + "\"");
            // A window titled with the name plays the running tool.
            ToolWindowThread tool(c.name, 1);
            ASSERT_TRUE(tool.Ready());
            SetLastError(0xdeadbeef);
            LONG installed = module_->Install(selectors[s], c.name);
            if (c.refused) {
                EXPECT_EQ(Hex(RC_SHORTCUT_BAD_NAME), Hex(installed));
                EXPECT_EQ(0, tool.Commands()) << "the tool was sent its exit command";
                EXPECT_EQ("", ListInstalledItems(names)) << "what the refused install wrote";
                continue;
            }
            EXPECT_EQ(Hex(0), Hex(installed));
            EXPECT_EQ(1, tool.Commands()) << "exit commands to the tool";
            EXPECT_EQ("", ListMissingInstalled(selectors[s], c.name));
            std::vector<std::wstring> menu = ListFolderWide(MenuFolder(selectors[s]));
            EXPECT_EQ(2u, menu.size()) << "shortcuts in the program-menu folder";
            EXPECT_EQ("", CheckShortcutFile(MenuFolder(selectors[s]), c.name,
                                            InstallFolder() + "\\arraymon.exe"));
            EXPECT_EQ("", CheckShortcutFile(MenuFolder(selectors[s]), "Quenlo Arraymon Help",
                                            InstallFolder() + "\\arraymon.chm"));
            EXPECT_EQ(0, module_->Uninstall(selectors[s], c.name));
            EXPECT_EQ("", ListInstalledItems(names)) << "what uninstall left";
        }
    }
}

} // namespace
