/*
 * Keeps a text together with its selection, undo history and change count. New edits come in
 * through key or replace, which describe them as a Step and hand it to apply. undo and redo run a
 * Step backwards or forwards and pass it between the two stacks. typing_open_ lets keystrokes
 * share one step; moving the selection, undo, redo and set_text close that run.
 */
#include "toolkit/text_engine.h"

#include <algorithm>

namespace qib::edit {

// Some kinds here have no ActionKind constant, such as 4 to 10. The answer is never null: the -1
// that undo_kind gives for an empty stack ends at the empty string.
const char *action_word(int kind)
{
    switch (kind) {
    case 0:
        return "Typing";
    case 1:
        return "Cut";
    case 2:
        return "Paste";
    case 3:
        return "Clear";
    case 4:
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
        return "Font Change";
    case 8:
    case 9:
    case 10:
        return "Align";
    case 11:
        return "Drop";
    case 12:
        return "Move";
    case 1024:
        return "Last Action";
    default:
        return "";
    }
}

// The change count stays as it was, so loading a text does not count as an edit. Both stacks must
// go, as their steps hold offsets into the old text.
void TextEngine::set_text(std::string text)
{
    text_ = std::move(text);
    sel_start_ = sel_end_ = 0;
    top_line = 0;
    undo_.clear();
    redo_.clear();
    typing_open_ = false;
}

// Takes the ends in either order and clips them, so key can pass -1 or one past the end. It closes
// the typing run even when the selection stays put.
void TextEngine::set_selection(int32_t from, int32_t to)
{
    int32_t n = static_cast<int32_t>(text_.size());
    from = std::clamp(from, 0, n);
    to = std::clamp(to, 0, n);
    sel_start_ = std::min(from, to);
    sel_end_ = std::max(from, to);
    typing_open_ = false;
}

std::string TextEngine::selected() const
{
    return text_.substr(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_end_ - sel_start_));
}

// The step is moved from when it is pushed, so a caller must not use it afterwards.
void TextEngine::apply(Step &s, bool coalesce)
{
    text_.replace(static_cast<size_t>(s.at), s.removed.size(), s.inserted);
    sel_start_ = sel_end_ = s.at + static_cast<int32_t>(s.inserted.size());
    redo_.clear();
    // Every edit moves the count, also one that extends the open typing action: the window is
    // dirty as soon as its text differs from the last clean point.
    ++changes_;
    if (coalesce && typing_open_ && !undo_.empty() && undo_.back().kind == kTyping) {
        Step &last = undo_.back();
        // Typing on: with "ab" inserted at 5, a character at 7 makes the step "abc".
        if (s.removed.empty() && s.at == last.at + static_cast<int32_t>(last.inserted.size())) {
            last.inserted += s.inserted;
            return;
        }
        // Backspace over text of this run only shortens it, so undo does not bring that character
        // back.
        if (s.inserted.empty() && last.inserted.size() >= s.removed.size() &&
            s.at + static_cast<int32_t>(s.removed.size()) ==
                last.at + static_cast<int32_t>(last.inserted.size())) {
            last.inserted.resize(last.inserted.size() - s.removed.size());
            return;
        }
        // Backspace past the start of the run: the character goes in front of those already
        // removed. Forward delete fits none of the three cases and gets its own step.
        if (s.inserted.empty() && s.at + static_cast<int32_t>(s.removed.size()) == last.at) {
            last.removed = s.removed + last.removed;
            last.at = s.at;
            return;
        }
    }
    undo_.push_back(std::move(s));
    typing_open_ = coalesce;
}

void TextEngine::replace(const std::string &s, int kind)
{
    Step st{kind, sel_start_, selected(), s, sel_start_, sel_end_};
    if (st.removed.empty() && st.inserted.empty())
        return;
    apply(st, false);
}

bool TextEngine::key(unsigned char ch)
{
    int32_t n = static_cast<int32_t>(text_.size());
    switch (ch) {
    case 28: // left
        set_selection(sel_start_ == sel_end_ ? sel_start_ - 1 : sel_start_,
                      sel_start_ == sel_end_ ? sel_start_ - 1 : sel_start_);
        return false;
    case 29: // right
        set_selection(sel_start_ == sel_end_ ? sel_end_ + 1 : sel_end_,
                      sel_start_ == sel_end_ ? sel_end_ + 1 : sel_end_);
        return false;
    case 30:
    case 31: { // up and down: the same column on the line above or below
        auto ls = lines();
        int32_t line = line_of(sel_start_);
        int32_t col = sel_start_ - ls[static_cast<size_t>(line)].first;
        int32_t to = ch == 30 ? line - 1 : line + 1;
        if (to < 0)
            set_selection(0, 0);
        else if (to >= static_cast<int32_t>(ls.size()))
            set_selection(n, n);
        else {
            // A column beyond a shorter line stops at that line's end.
            auto [b, e] = ls[static_cast<size_t>(to)];
            set_selection(std::min(b + col, e), std::min(b + col, e));
        }
        return false;
    }
    case 8:
    case 127: {
        int32_t from = sel_start_, to = sel_end_;
        if (from == to) {
            if (ch == 8 && from > 0)
                --from;
            else if (ch == 127 && to < n)
                ++to;
            else
                return false;
        }
        Step st{kTyping, from,       text_.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
                "",      sel_start_, sel_end_};
        apply(st, true);
        return true;
    }
    default:
        break;
    }
    if (ch == 10)
        ch = 13;
    if (ch < 32 && ch != 9 && ch != 13)
        return false;
    Step st{kTyping, sel_start_, selected(), std::string(1, static_cast<char>(ch)), sel_start_, sel_end_};
    // A character typed over a selection is a step of its own and leaves no run open.
    apply(st, st.removed.empty());
    return true;
}

void TextEngine::undo()
{
    if (undo_.empty())
        return;
    Step s = std::move(undo_.back());
    undo_.pop_back();
    // The offsets fit because steps come off in reverse order. A merged run restores the selection
    // from before its first keystroke.
    text_.replace(static_cast<size_t>(s.at), s.inserted.size(), s.removed);
    sel_start_ = s.sel_start;
    sel_end_ = s.sel_end;
    ++changes_; // the count only rises: an undone edit still differs from the saved text
    typing_open_ = false;
    redo_.push_back(std::move(s));
}

void TextEngine::redo()
{
    if (redo_.empty())
        return;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    text_.replace(static_cast<size_t>(s.at), s.removed.size(), s.inserted);
    sel_start_ = sel_end_ = s.at + static_cast<int32_t>(s.inserted.size());
    ++changes_;
    typing_open_ = false;
    undo_.push_back(std::move(s));
}

// Gives at least one line, also for empty text. "ab\rc" gives {0,2} and {3,4}; a final CR adds an
// empty line.
std::vector<std::pair<int32_t, int32_t>> TextEngine::lines() const
{
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t start = 0, n = static_cast<int32_t>(text_.size());
    for (int32_t i = 0; i < n; ++i)
        if (text_[static_cast<size_t>(i)] == '\r') {
            out.emplace_back(start, i);
            start = i + 1;
        }
    out.emplace_back(start, n);
    return out;
}

int32_t TextEngine::line_of(int32_t offset) const
{
    int32_t line = 0;
    for (int32_t i = 0; i < offset && i < static_cast<int32_t>(text_.size()); ++i)
        if (text_[static_cast<size_t>(i)] == '\r')
            ++line;
    return line;
}

} // namespace qib::edit
