#pragma once

// The column rules of the workspace's card pages and galleries, and the rule that shows a
// page's scroll bar. Pure arithmetic; any thread.

namespace velmar {

/// Home entry cards: (max(420, W) − 8) // 390, held between 1 and 6, where W is the width
/// inside the home page's padding (a column is a 380-px card and 5 px on either side).
int home_card_columns(int home_width);
/// Category and free-mockup cards: (W − 8) // 310, held between 1 and 7.
int card_page_columns(int width);
/// Playbook cards: (W − 8) // 302, held between 1 and 7.
int playbook_columns(int width);
/// The recent-works strip's frame padding on each side and its column pitch: a tile is its
/// 180-px thumbnail inside the label's border and padding (184 px), with 2 px of grid
/// padding on either side.
inline constexpr int kStripPadding = 12;
inline constexpr int kStripPitch = 188;
/// Recent-works strip of frame width W: the columns that fit inside its padding,
/// (max(W, 500) − 2 × 12) // 188, held between 1 and 12.
int strip_columns(int width);
/// Works page: (max(300, W) − 28) // 196, at least 1.
int works_columns(int width);
/// Whether content of `content` px needs a scroll bar in a view of `view` px: more than
/// 3 px taller.
bool scrollbar_needed(int content, int view);
/// The height of the scroll region of content `content` px high in a view of `view` px: the
/// content's own when it needs the scroll bar, else the view's (content within the bar's slack
/// included), so that content which fits cannot scroll.
int scroll_region_height(int content, int view);
/// The rows that `count` tiles take in `columns` columns.
int rows_for(int count, int columns);

}  // namespace velmar
