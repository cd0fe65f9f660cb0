/*
 * Reads decoded content once from start to end without throwing, sorting each token by its first
 * byte. Strings, hex strings, dictionaries and arrays become unnamed operands, names keep their
 * text, and any other word is a number, boolean or null operand or else an operator. Operands pile
 * up in Scanner until the next operator word, which reads the names it needs from them and then
 * clears them. Operators update one ContentScan that Run returns, and the font, XObject and
 * ExtGState names it holds are copied strings, so the result does not point into the content.
 * LooksLikePageContent and ClosingOperators only read that result.
 */
#include "ContentStreamScan.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace
{

bool IsWhite(char c)
{
    // The zero byte counts as white space here.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// Every operator of page content, sorted for a binary search; a Type 3 glyph's d0 and d1 are not among them.
constexpr std::array<std::string_view, 71> kContentOperators = {
    "\"", "'",  "B",  "B*", "BDC", "BI", "BMC", "BT", "BX", "CS", "DP", "Do", "EI",  "EMC", "ET",
    "EX", "F",  "G",  "ID", "J",   "K",  "M",   "MP", "Q",  "RG", "S",  "SC", "SCN", "T*",  "TD",
    "TJ", "TL", "Tc", "Td", "Tf",  "Tj", "Tm",  "Tr", "Ts", "Tw", "Tz", "W",  "W*",  "b",   "b*",
    "c",  "cm", "cs", "d",  "f",   "f*", "g",   "gs", "h",  "i",  "j",  "k",  "l",   "m",   "n",
    "q",  "re", "rg", "ri", "s",   "sc", "scn", "sh", "v",  "w",  "y"};
// Both tables must stay in byte order ('"' and ''' first, then upper case, then lower case) and
// fill their declared counts exactly. binary_search assumes that order, and a missing initializer
// would leave an out-of-order empty view.
constexpr std::array<std::string_view, 16> kMarkingOperators = {"\"", "'",  "B", "B*", "Do", "EI", "F", "S",
                                                                "TJ", "Tj", "b", "b*", "f",  "f*", "s", "sh"};

bool IsOneOf(std::string_view word, std::span<const std::string_view> sorted)
{
    return std::binary_search(sorted.begin(), sorted.end(), word);
}

class Scanner
{
public:
    Scanner(std::string_view text, bool brokenOff) : m_text(text), m_brokenOff(brokenOff) {}

    ContentScan Run()
    {
        while (m_at < m_text.size())
        {
            const char c = m_text[m_at];
            if (IsWhite(c))
                ++m_at;
            else if (c == '%')
                SkipComment();
            else if (c == '(')
                Operand(SkipString());
            else if (c == '<' && Next() == '<')
                Operand(SkipNested("<<", ">>"));
            else if (c == '<')
                Operand(SkipHexString());
            else if (c == '[')
                Operand(SkipNested("[", "]"));
            else if (c == '/')
                ReadName();
            else if (IsDelimiter(c))
                ++m_at; // a stray closing bracket: nothing to learn from it
            else
                ReadRegular();
        }
        return m_scan;
    }

private:
    char Next() const { return m_at + 1 < m_text.size() ? m_text[m_at + 1] : '\0'; }

    void SkipComment()
    {
        // Stops before the line end, which the main loop then passes over as white space.
        while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
            ++m_at;
    }

    // Each Skip returns whether the token closed before the data ended.
    bool SkipString()
    {
        // Depth counts unescaped parentheses, so '(a(b)c)' runs 1, 2, 1, 0 and ends after the last
        // ')'. A backslash skips the byte after it.
        int depth = 0;
        for (; m_at < m_text.size(); ++m_at)
        {
            const char c = m_text[m_at];
            if (c == '\\')
                ++m_at;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
            {
                ++m_at;
                return true;
            }
        }
        return false;
    }

    bool SkipHexString()
    {
        // A hex string ends at the first '>' with no check of its digits; without a '>', the rest
        // of the data is taken.
        const std::size_t end = m_text.find('>', m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
        return end != std::string_view::npos;
    }

    // Dictionaries and arrays, with strings inside them skipped as strings.
    bool SkipNested(std::string_view open, std::string_view close)
    {
        // Open and close marks are matched as whole sequences, so a single '<' or '>' of a hex
        // string inside a dictionary changes no depth. '[1 [2] (a])]' goes 1, 2, 1, skips the
        // string and closes at 0. An unclosed string inside ends the token as torn.
        int depth = 0;
        while (m_at < m_text.size())
        {
            if (m_text.substr(m_at, open.size()) == open)
            {
                ++depth;
                m_at += open.size();
            }
            else if (m_text.substr(m_at, close.size()) == close)
            {
                m_at += close.size();
                if (--depth == 0)
                    return true;
            }
            else if (m_text[m_at] == '(')
            {
                if (!SkipString())
                    return false;
            }
            else
                ++m_at;
        }
        return false;
    }

    void Operand(bool whole)
    {
        // A token that ran into the end of the data taints the operator that would take it.
        if (!whole)
            m_torn = true;
        m_operands.emplace_back();
    }

    void ReadName()
    {
        const std::size_t start = ++m_at;
        while (m_at < m_text.size() && !IsWhite(m_text[m_at]) && !IsDelimiter(m_text[m_at]))
            ++m_at;
        // '/' alone gives an empty name, which the operators treat as no name.
        m_operands.emplace_back(m_text.substr(start, m_at - start));
    }

    void ReadRegular()
    {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && !IsWhite(m_text[m_at]) && !IsDelimiter(m_text[m_at]))
            ++m_at;
        const std::string_view word = m_text.substr(start, m_at - start);
        // The word has at least one byte, because Run sends here only bytes that are neither white
        // space nor delimiters.
        const char first = word.front();
        // Anything that starts like a number is taken as an operand, even if the rest is not
        // numeric.
        if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')
        {
            m_operands.emplace_back();
            return;
        }
        if (word == "true" || word == "false" || word == "null")
        {
            m_operands.emplace_back();
            return;
        }
        // A word cut by the end of the data may be the start of a longer operator.
        if ((m_at < m_text.size() || !m_brokenOff) && !m_torn)
        {
            Operator(word);
            m_scan.wholeEnd = m_at;
        }
        // Operands go with their operator whether it was counted or dropped, so they never carry
        // over to the next one.
        m_operands.clear();
        m_torn = false;
    }

    std::string_view LastName(std::size_t fromEnd) const
    {
        // fromEnd 0 is the last operand, so for '/F1 12 Tf', LastName(1) is 'F1'. A missing or
        // non-name operand gives an empty view.
        return m_operands.size() > fromEnd ? m_operands[m_operands.size() - 1 - fromEnd] : std::string_view();
    }

    void Operator(std::string_view word)
    {
        ++m_scan.operators;
        if (IsOneOf(word, kContentOperators))
            ++m_scan.contentOperators;
        if (IsOneOf(word, kMarkingOperators))
            ++m_scan.marks;
        if (word == "BT")
            m_scan.openTextObjects = 1;
        else if (word == "ET")
            m_scan.openTextObjects = 0;
        else if (word == "q")
            ++m_scan.openStates;
        else if (word == "Q" && m_scan.openStates > 0)
            --m_scan.openStates;
        else if (word == "Tf" && !LastName(1).empty())
            m_scan.fonts.emplace(LastName(1));
        else if (word == "Do" && !LastName(0).empty())
            m_scan.xObjects.emplace(LastName(0));
        else if (word == "gs" && !LastName(0).empty())
            m_scan.extGStates.emplace(LastName(0));
        else if (word == "ID")
            SkipInlineImageData();
    }

    // Inline image data runs to an EI that stands alone between white space.
    void SkipInlineImageData()
    {
        // The search starts one byte past 'ID', skipping the white byte after it. This also keeps
        // at - 1 inside the data below.
        std::size_t at = m_at + 1;
        while (true)
        {
            at = m_text.find("EI", at);
            if (at == std::string_view::npos)
            {
                // With no standalone EI, the rest is taken as image data and the scan ends torn.
                m_at = m_text.size();
                m_torn = true;
                return;
            }
            const bool before = IsWhite(m_text[at - 1]);
            // An EI at the very end of the data counts as standing alone.
            const bool after = at + 2 == m_text.size() || IsWhite(m_text[at + 2]);
            if (before && after)
            {
                m_at = at; // EI is then read as the operator that ends the image
                return;
            }
            // An EI inside the sample bytes is passed over, and the search goes on after it.
            at += 2;
        }
    }

    std::string_view m_text;
    bool m_brokenOff;
    std::size_t m_at = 0;
    std::vector<std::string_view> m_operands; // names keep their text, other operands stay empty
    bool m_torn = false;                      // an operand ran into the end of the data
    ContentScan m_scan;
};

} // namespace

ContentScan ScanContent(std::string_view content, bool brokenOff)
{
    return Scanner(content, brokenOff).Run();
}

bool LooksLikePageContent(const ContentScan& scan)
{
    // Requires at least one mark and at least 90 percent content operators, checked in integers.
    // 18 of 20 passes (180 >= 180) but 17 of 20 does not, and no operators means no marks, so
    // false.
    return scan.marks > 0 && scan.contentOperators * 10 >= scan.operators * 9;
}

std::string ClosingOperators(const ContentScan& scan)
{
    std::string closing;
    // ET comes first, then the Q's: one open text object and two open states give '\nET\nQ\nQ\n',
    // while nothing open gives an empty string.
    if (scan.openTextObjects > 0)
        closing += "\nET";
    for (int i = 0; i < scan.openStates; ++i)
        closing += "\nQ";
    return closing.empty() ? closing : closing + "\n";
}
