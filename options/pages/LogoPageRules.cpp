// The author pages' rules that need no window.
#include "options/pages/LogoPageRules.h"

#include "core/TextTrim.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace opt {

ThumbnailRect FitLogoThumbnail(int picW, int picH, int panelW, int panelH)
{
    ThumbnailRect r;
    if (picW < 1 || picH < 1)
        return r;
    const int roomW = panelW - 2, roomH = panelH - 2;
    if (picW <= roomW && picH <= roomH) {
        r.width = picW;
        r.height = picH;
    } else {
        // The smaller of roomW / picW and roomH / picH, in whole numbers so
        // that the side it comes from is exactly the room.
        const int64_t w = picW, h = picH, rw = std::max(roomW, 0), rh = std::max(roomH, 0);
        if (rw * h <= rh * w) {
            r.width = int(rw);
            r.height = int(h * rw / w);
        } else {
            r.width = int(w * rh / h);
            r.height = int(rh);
        }
    }
    r.left = (panelW - r.width) / 2;
    r.top = (panelH - r.height) / 2;
    return r;
}

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// "/" is a literal slash ('/' quoted); "System" the system's separator (the
// format letter '/').
std::string SeparatorText(const std::string& separator)
{
    const std::string lower = Lower(separator);
    if (lower == "/")
        return "'/'";
    if (lower == "system")
        return "/";
    return separator;
}

} // namespace

std::string DateFormatWithSeparator(const std::string& format, const std::string& separator)
{
    const std::string sep = TrimBlanks(separator);
    std::string out = TrimBlanks(format);
    if (sep.empty())
        return out;
    // Through a marker, so a separator holding '/' is not replaced again.
    ReplaceAll(out, "/", "xyz");
    ReplaceAll(out, "xyz", SeparatorText(sep));
    return TrimBlanks(out);
}

std::string SwitchDateSeparator(const std::string& format, const std::string& separator)
{
    std::string out = TrimBlanks(format);
    if (TrimBlanks(separator).empty())
        return out;
    // Every separator the list offers back to the list's '/', then as chosen.
    ReplaceAll(out, "'/'", "/");
    for (const char* s : {"-", "."})
        ReplaceAll(out, s, "/");
    return DateFormatWithSeparator(out, separator);
}

bool GridCell(const std::string& name, int& column, int& row)
{
    if (name.size() < 2)
        return false;
    const char c = name[name.size() - 2], r = name[name.size() - 1];
    const std::string cols = "LCR", rows = "TCB";
    const auto ci = cols.find(c), ri = rows.find(r);
    if (ci == std::string::npos || ri == std::string::npos)
        return false;
    column = int(ci);
    row = int(ri);
    return true;
}

SwatchFollowUp SwatchFollowUpOf(const std::string& name)
{
    static const std::map<std::string, SwatchFollowUp> kSwatches = {
        {"MarkShpR", SwatchFollowUp::ClickPreview},        {"MarkShpL", SwatchFollowUp::ClickPreview},
        {"HighlightShp", SwatchFollowUp::Highlight},       {"DModeShp", SwatchFollowUp::Nothing},
        {"LogoFontShp", SwatchFollowUp::LogoFont},         {"DateFontShp", SwatchFollowUp::DateFont},
        {"LogoStrShadowShp", SwatchFollowUp::AuthorPage},  {"LogoStrOutlineShp", SwatchFollowUp::AuthorPage},
        {"DateStrShadowShp", SwatchFollowUp::AuthorPage},  {"DateStrOutlineShp", SwatchFollowUp::AuthorPage},
    };
    auto it = kSwatches.find(name);
    return it == kSwatches.end() ? SwatchFollowUp::NotASwatch : it->second;
}

} // namespace opt
