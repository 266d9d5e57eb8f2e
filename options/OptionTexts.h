#pragma once
// The option window's wording: one row per control and property, each a
// sequence of pieces (a language text by section and key, a fixed text, or
// the trimmed caption of a control set before), applied in table order once
// when the window is built. Rows of controls the layout does not hold are
// skipped, so pages that come later only add their controls.
//
// UI thread only.

#include <string>
#include <vector>

namespace plat {
class TForm;
}

namespace opt {

struct TextPiece {
    enum class Kind { Lang, Fixed, CopyOf };
    Kind kind = Kind::Fixed;
    const char* a = ""; // section, fixed text or control name
    const char* b = ""; // key
};

constexpr TextPiece Lang(const char* section, const char* key) { return {TextPiece::Kind::Lang, section, key}; }
constexpr TextPiece Fixed(const char* text) { return {TextPiece::Kind::Fixed, text, ""}; }
constexpr TextPiece CopyOf(const char* control) { return {TextPiece::Kind::CopyOf, control, ""}; }

enum class TextProperty { Caption, Items, Hint, Text };

struct TextRow {
    const char* control;
    TextProperty property;
    // Caption, Hint, Text: the pieces joined. Items: each piece one item.
    std::vector<TextPiece> pieces;
    int selected = 0; // Items only
};

const std::vector<TextRow>& OptionTextRows();

// The text of one piece sequence on `form` (copies read its controls).
std::string JoinPieces(const std::vector<TextPiece>& pieces, plat::TForm& form);

// Applies every row, then the colon cut, the eighteen position hints, the
// red label and the version label. Rows whose control is missing are
// skipped; the rest still apply.
void SetOptionCaptions(plat::TForm& form);

// "Caption:" -> "Caption" when the first colon is at the second position or
// later; unchanged otherwise.
std::string ColonCut(const std::string& caption);

} // namespace opt
