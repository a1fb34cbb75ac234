#pragma once
// Fitting a text into the room a label leaves it. Labels draw their text in
// one piece and never wrap it themselves, so texts from elsewhere (a
// prompt's message, a dictated sentence) are wrapped and bounded here
// before they are given to the label.
#include <string>

namespace VF::GUI {
class Label;
}

// The text with "<n>" breaks so that every line fits the label's room
// (words too wide for a line are split with "-"), and at most as many
// lines as the room holds; a text cut short ends in "...". The room is the
// label's laid-out rectangle, widened where its alignment lets the text
// reach past it: centred text (HCENTER, VCENTER) is centred on the
// rectangle's left or bottom edge and may use as much room on the far side.
// The label must have been laid out; the text engine must be initialised
// (without it the text is only cut to a bounded length).
std::string FitTextToLabel(const VF::GUI::Label& label, const std::string& text);

// `text` itself when it measures at most `fullWidth` pixels in `style` at
// the text engine's present resolution; otherwise its longest prefix, cut
// between characters, that measures at most `cutWidth`, with `ellipsis`
// after it. Prefixes are measured growing from 64 characters, so a text of
// kilobytes is never laid out whole. The text engine must be initialised.
std::string CutTextToWidth(const std::string& text, int style, int fullWidth, int cutWidth,
                           const std::string& ellipsis);
