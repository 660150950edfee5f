// The text editor window's text object: a multi-line Mac Roman text with a selection, a change
// count that rises with every edit (undo and redo included), undo and redo of whole actions with
// their kinds, and a scroll position in lines. It draws nothing itself; the editor window
// measures and draws its lines. Return inserts CR (13). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qib::edit {

// Action kinds, numbered as the Undo item's names are looked up.
enum ActionKind : int { kTyping = 0, kCut = 1, kPaste = 2, kClear = 3, kDrop = 11, kMove = 12 };

// The Undo/Redo item's word for an action kind; empty for an unknown kind.
const char *action_word(int kind);

class TextEngine {
public:
    const std::string &text() const { return text_; }
    int32_t sel_start() const { return sel_start_; }
    int32_t sel_end() const { return sel_end_; }
    int32_t change_count() const { return changes_; }

    // Replaces the whole text without an undo step; the caret goes to the start.
    void set_text(std::string text);
    void set_selection(int32_t from, int32_t to);
    void select_all() { set_selection(0, static_cast<int32_t>(text_.size())); }

    // A typed character: printable characters, tab and CR replace the selection (a line feed is
    // taken as CR), backspace (8) and forward delete (127) remove it or the character beside the
    // caret, the arrows (28-31) move the caret. Answers whether the text changed.
    bool key(unsigned char ch);
    // Replaces the selection with `s` as one undoable action of `kind`.
    void replace(const std::string &s, int kind);
    std::string selected() const;

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    int undo_kind() const { return undo_.empty() ? -1 : undo_.back().kind; }
    int redo_kind() const { return redo_.empty() ? -1 : redo_.back().kind; }
    void undo();
    void redo();

    // Lines split at CR; the line of an offset.
    std::vector<std::pair<int32_t, int32_t>> lines() const; // {start, end without the CR}
    int32_t line_of(int32_t offset) const;

    int32_t top_line = 0; // the first line shown

private:
    struct Step {
        int kind;
        int32_t at;
        std::string removed, inserted;
        int32_t sel_start, sel_end; // before the step
    };
    void apply(Step &s, bool coalesce);
    std::string text_;
    int32_t sel_start_ = 0, sel_end_ = 0;
    int32_t changes_ = 0;
    std::vector<Step> undo_, redo_;
    bool typing_open_ = false; // the last step is typing that more typing extends
};

} // namespace qib::edit
