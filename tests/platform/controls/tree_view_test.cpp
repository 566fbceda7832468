// The tree view as a folder chooser uses it: children filled in on
// expanding, selection by mouse and keys with old and new items, deletion of
// the selected item, and the handles' navigation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/commctrl.h"
#include "platform/window/message_queue.h"
#include "tests/platform/controls/control_host.h"

using namespace platform;
using Lines = std::vector<std::string>;

namespace {

// The tree's control id, given to host_.make.
constexpr int kTreeId = 3000;
// Virtual-key codes of the arrow keys and End, written as numbers.
constexpr UINT kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkEnd = 0x23;

class TreeViewTest : public ::testing::Test {
protected:
    // Creates the tree as a child of host_ with id kTreeId, 200 wide; the handle is kept in tv_
    // for the other helpers.
    HWND make_tree(std::uint32_t style = TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                   int height = 150) {
        tv_ = host_.make(WC_TREEVIEW, style, kTreeId, 200, height);
        return tv_;
    }
    // children of -2 means not given, which leaves TVIF_CHILDREN out of the mask. Each item gets a
    // distinct lParam, 1, 2, 3 and so on. Returns 0 when insertion fails, and only a real handle
    // is named for host_'s notes.
    HTREEITEM insert(HTREEITEM parent, const char* text, HTREEITEM after = TVI_LAST, int children = -2) {
        TVINSERTSTRUCT in;
        in.hParent = parent;
        in.hInsertAfter = after;
        in.item.mask = TVIF_TEXT | TVIF_PARAM | (children != -2 ? TVIF_CHILDREN : 0);
        in.item.pszText = const_cast<char*>(text);
        in.item.lParam = static_cast<LPARAM>(++params_);
        in.item.cChildren = children;
        auto h = static_cast<HTREEITEM>(send_message(tv_, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
        if (h) host_.name(h, text);
        return h;
    }
    // Code in wParam, item in lParam; h stays 0 for codes that need no item, such as TVGN_ROOT or
    // TVGN_CARET.
    HTREEITEM get(UINT code, HTREEITEM h = 0) {
        return static_cast<HTREEITEM>(send_message(tv_, TVM_GETNEXTITEM, code, static_cast<LPARAM>(h)));
    }
    std::string text(HTREEITEM h) {
        char buffer[64] = "";
        TVITEM item;
        item.mask = TVIF_TEXT;
        item.hItem = h;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        if (!send_message(tv_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item))) return "<none>";
        return buffer;
    }
    // First child, then its siblings in order, until TVGN_NEXT gives 0.
    std::vector<std::string> children(HTREEITEM parent) {
        std::vector<std::string> out;
        for (HTREEITEM h = get(TVGN_CHILD, parent); h; h = get(TVGN_NEXT, h)) out.push_back(text(h));
        return out;
    }
    // TVM_GETITEMRECT takes the item handle in the RECT's first bytes and overwrites it with the
    // rectangle. wParam chooses the label alone or the whole row. A refused item, such as one
    // under a collapsed parent, gives -1 on every side.
    RECT rect(HTREEITEM h, bool text_only) {
        RECT r{};
        std::memcpy(static_cast<void*>(&r), &h, sizeof h);
        if (!send_message(tv_, TVM_GETITEMRECT, text_only, reinterpret_cast<LPARAM>(&r))) return RECT{-1, -1, -1, -1};
        return r;
    }
    void press(UINT message, POINT pt) {
        send_message(tv_, message, 0, make_lparam(static_cast<std::uint16_t>(pt.x), static_cast<std::uint16_t>(pt.y)));
    }
    // Clicks 2 pixels into the label at its vertical middle, so the press lands on text and not on
    // the button or indent.
    void click_label(HTREEITEM h) {
        RECT r = rect(h, true);
        POINT pt{r.left + 2, (r.top + r.bottom) / 2};
        press(WM_LBUTTONDOWN, pt);
        press(WM_LBUTTONUP, pt);
    }
    bool expanded(HTREEITEM h) {
        TVITEM item;
        item.mask = TVIF_STATE;
        item.hItem = h;
        // Only the expanded bit is asked for.
        item.stateMask = TVIS_EXPANDED;
        send_message(tv_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        return (item.state & TVIS_EXPANDED) != 0;
    }

    // Parent window of the tree; it records notifications as readable lines and lets tests react
    // through on_notify or answer through answer.
    twtest::ControlHost host_;
    HWND tv_ = 0;
    LPARAM params_ = 0;
};

// The sorted inserts ignore case: "apps" goes before "Documents" although 'a' comes after 'D' in
// ASCII, and "zeta" goes last.
TEST_F(TreeViewTest, InsertionPlacesItemsAndNavigationFindsThem) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    HTREEITEM a = insert(TVI_ROOT, "A:", TVI_FIRST);
    insert(c, "WINNT");
    HTREEITEM docs = insert(c, "Documents", TVI_FIRST);
    insert(c, "Program Files", docs);
    insert(c, "apps", TVI_SORT);
    insert(c, "zeta", TVI_SORT);

    EXPECT_EQ(get(TVGN_ROOT), a);
    EXPECT_EQ(get(TVGN_NEXT, a), c);
    EXPECT_EQ(get(TVGN_PREVIOUS, c), a);
    EXPECT_EQ(get(TVGN_PARENT, docs), c);
    EXPECT_EQ(get(TVGN_PARENT, c), 0u);
    EXPECT_EQ(children(c), (Lines{"apps", "Documents", "Program Files", "WINNT", "zeta"}));
    // Seven items: two roots and five children of C:.
    EXPECT_EQ(send_message(tv_, TVM_GETCOUNT, 0, 0), 7);

    // Children of a collapsed item are not shown, so they have no rectangle.
    EXPECT_EQ(rect(docs, false).left, -1);
    // With C: collapsed the last visible item is C: itself.
    EXPECT_EQ(get(TVGN_LASTVISIBLE), c);
    EXPECT_TRUE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(c)));
    // Four TVGN_NEXT steps from the first child reach the fifth, "zeta", now the last visible row.
    EXPECT_EQ(get(TVGN_LASTVISIBLE), get(TVGN_NEXT, get(TVGN_NEXT, get(TVGN_NEXT, get(TVGN_NEXT, get(TVGN_CHILD, c))))));
    RECT row_c = rect(c, false), label_docs = rect(docs, true);
    EXPECT_GT(label_docs.left, rect(c, true).left);  // indented under its parent
    EXPECT_GT(label_docs.top, row_c.top);

    // A parent handle that names no item makes insertion fail with 0.
    EXPECT_EQ(insert(0xDEAD, "orphan"), 0u);  // no such parent
}

TEST_F(TreeViewTest, ExpandingAsksTheParentWhichFillsInTheChildren) {
    make_tree();
    // cChildren = 1 marks C: as expandable while it has no children yet.
    HTREEITEM c = insert(TVI_ROOT, "C:", TVI_LAST, 1);  // says it has children, has none yet
    host_.on_notify = [&](const NMHDR* hdr) {
        if (hdr->code != TVN_ITEMEXPANDING) return;
        auto* nm = reinterpret_cast<const NMTREEVIEW*>(hdr);
        // Fills in only on an expand of an item that has no children yet, so a later expand adds
        // no duplicates.
        if (nm->action == TVE_EXPAND && get(TVGN_CHILD, nm->itemNew.hItem) == 0) {
            insert(nm->itemNew.hItem, "TEMP");
            insert(nm->itemNew.hItem, "WINNT");
        }
    };
    RECT label = rect(c, true);
    // The button sits in the indent step before the label.
    POINT button{label.left - 12, (label.top + label.bottom) / 2};
    press(WM_LBUTTONDOWN, button);
    EXPECT_EQ(host_.notes(), (Lines{"TVN_ITEMEXPANDING C: expand", "TVN_ITEMEXPANDED C: expand"}));
    EXPECT_TRUE(expanded(c));
    EXPECT_EQ(children(c), (Lines{"TEMP", "WINNT"}));
    EXPECT_EQ(get(TVGN_CARET), 0u);  // the button does not select

    host_.clear();
    press(WM_LBUTTONDOWN, button);
    EXPECT_EQ(host_.notes(), (Lines{"TVN_ITEMEXPANDING C: collapse", "TVN_ITEMEXPANDED C: collapse"}));
    EXPECT_FALSE(expanded(c));

    // TVM_EXPAND notifies only until the item was expanded once; people always do.
    host_.clear();
    // C: was expanded once already, so no notification comes and the children inserted earlier
    // remain.
    EXPECT_TRUE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(c)));
    EXPECT_TRUE(expanded(c));
    EXPECT_EQ(host_.notes(), Lines{});
    EXPECT_EQ(children(c), (Lines{"TEMP", "WINNT"}));

    // An item without children and without the flag cannot expand.
    HTREEITEM empty = insert(TVI_ROOT, "A:");
    // TVM_EXPAND returns false for an item with no children and no children count.
    EXPECT_FALSE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(empty)));
}

TEST_F(TreeViewTest, ParentCanRefuseExpansionAndSelection) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    HTREEITEM d = insert(TVI_ROOT, "D:");
    insert(c, "WINNT");
    // Answering 1 refuses: every expansion, and any selection change towards D:.
    host_.answer = [&](const NMHDR* hdr) -> LRESULT {
        auto* nm = reinterpret_cast<const NMTREEVIEW*>(hdr);
        if (hdr->code == TVN_ITEMEXPANDING) return 1;
        if (hdr->code == TVN_SELCHANGING && nm->itemNew.hItem == d) return 1;
        return 0;
    };
    EXPECT_FALSE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(c)));
    EXPECT_FALSE(expanded(c));
    EXPECT_TRUE(send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(c)));
    EXPECT_FALSE(send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(d)));
    EXPECT_EQ(get(TVGN_CARET), c);
    // Refused steps still notify: the expanding note for C: and the changing note towards D:
    // appear, but no expanded note and no changed note for D:.
    EXPECT_EQ(host_.notes(), (Lines{"TVN_ITEMEXPANDING C: expand", "TVN_SELCHANGING 0->C: by unknown",
                                    "TVN_SELCHANGED 0->C: by unknown", "TVN_SELCHANGING C:->D: by unknown"}));
}

TEST_F(TreeViewTest, SelectionByMouseAndKeysReportsOldAndNewItems) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    HTREEITEM temp = insert(c, "TEMP");
    HTREEITEM winnt = insert(c, "WINNT");
    HTREEITEM d = insert(TVI_ROOT, "D:");
    send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(c));
    host_.clear();
    // Clicking the label selects TEMP, then the click itself is reported as NM_CLICK.
    click_label(temp);
    // Down to WINNT; Left to its parent C:; Left on the expanded C: collapses it; Right expands
    // it; Right on an expanded item goes to its first child, TEMP; End goes to D:, the last
    // visible row.
    send_message(tv_, WM_KEYDOWN, kVkDown, 0);
    send_message(tv_, WM_KEYDOWN, kVkLeft, 0);   // to the parent
    send_message(tv_, WM_KEYDOWN, kVkLeft, 0);   // collapses it
    send_message(tv_, WM_KEYDOWN, kVkRight, 0);  // expands it again
    send_message(tv_, WM_KEYDOWN, kVkRight, 0);  // to the first child
    send_message(tv_, WM_KEYDOWN, kVkEnd, 0);
    EXPECT_EQ(host_.notes(), (Lines{
                                 "TVN_SELCHANGING 0->TEMP by mouse",
                                 "TVN_SELCHANGED 0->TEMP by mouse",
                                 "NM_CLICK",
                                 "TVN_SELCHANGING TEMP->WINNT by key",
                                 "TVN_SELCHANGED TEMP->WINNT by key",
                                 "TVN_SELCHANGING WINNT->C: by key",
                                 "TVN_SELCHANGED WINNT->C: by key",
                                 "TVN_ITEMEXPANDING C: collapse",
                                 "TVN_ITEMEXPANDED C: collapse",
                                 "TVN_ITEMEXPANDING C: expand",
                                 "TVN_ITEMEXPANDED C: expand",
                                 "TVN_SELCHANGING C:->TEMP by key",
                                 "TVN_SELCHANGED C:->TEMP by key",
                                 "TVN_SELCHANGING TEMP->D: by key",
                                 "TVN_SELCHANGED TEMP->D: by key",
                             }));
    EXPECT_EQ(get(TVGN_CARET), d);
    (void)winnt;

    // Collapsing the item that holds the caret moves the caret to it.
    send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(winnt));
    host_.clear();
    // WINNT is hidden by the collapse, so the caret moves up to C:.
    send_message(tv_, TVM_EXPAND, TVE_COLLAPSE, static_cast<LPARAM>(c));
    EXPECT_EQ(get(TVGN_CARET), c);
}

TEST_F(TreeViewTest, SelectingAHiddenItemExpandsItsParents) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    HTREEITEM winnt = insert(c, "WINNT");
    HTREEITEM system32 = insert(winnt, "SYSTEM32");
    // SYSTEM32 sits under two collapsed items; selecting it expands both, gives it a rectangle and
    // sets TVIS_SELECTED.
    EXPECT_TRUE(send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(system32)));
    EXPECT_TRUE(expanded(c));
    EXPECT_TRUE(expanded(winnt));
    EXPECT_NE(rect(system32, true).left, -1);
    TVITEM item;
    item.mask = TVIF_STATE;
    item.hItem = system32;
    send_message(tv_, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_TRUE(item.state & TVIS_SELECTED);
}

TEST_F(TreeViewTest, DeletingTheSelectedItemMovesTheCaretOnAndRefusesItsHandle) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    HTREEITEM temp = insert(c, "TEMP");
    HTREEITEM sub = insert(temp, "SUB");
    HTREEITEM winnt = insert(c, "WINNT");
    send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(sub));
    host_.clear();
    // Deleting TEMP reports its child SUB first, then TEMP. The caret, on SUB, moves on to the
    // next sibling WINNT, with the old item given as 0.
    EXPECT_TRUE(send_message(tv_, TVM_DELETEITEM, 0, static_cast<LPARAM>(temp)));
    EXPECT_EQ(host_.notes(), (Lines{"TVN_DELETEITEM SUB", "TVN_DELETEITEM TEMP", "TVN_SELCHANGING 0->WINNT by unknown",
                                    "TVN_SELCHANGED 0->WINNT by unknown"}));
    EXPECT_EQ(get(TVGN_CARET), winnt);
    // The deleted handle is refused by TVM_GETITEM, TVM_DELETEITEM and TVM_SELECTITEM alike.
    EXPECT_EQ(text(temp), "<none>");
    EXPECT_FALSE(send_message(tv_, TVM_DELETEITEM, 0, static_cast<LPARAM>(temp)));
    EXPECT_FALSE(send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(sub)));

    // The last child going hands the caret to its parent.
    host_.clear();
    // WINNT is now C:'s only child, so the caret goes up to C:.
    send_message(tv_, TVM_DELETEITEM, 0, static_cast<LPARAM>(winnt));
    EXPECT_EQ(get(TVGN_CARET), c);

    // Everything at once: the caret goes with it, without a new selection.
    host_.clear();
    // Deleting TVI_ROOT removes every item and leaves no caret and no selection notes; only C:
    // remains to be reported.
    send_message(tv_, TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT));
    EXPECT_EQ(host_.notes(), (Lines{"TVN_DELETEITEM C:"}));
    EXPECT_EQ(get(TVGN_CARET), 0u);
    EXPECT_EQ(send_message(tv_, TVM_GETCOUNT, 0, 0), 0);
}

TEST_F(TreeViewTest, DoubleClickTogglesUnlessTheParentTakesIt) {
    make_tree();
    HTREEITEM c = insert(TVI_ROOT, "C:");
    insert(c, "WINNT");
    RECT label = rect(c, true);
    POINT on_label{label.left + 2, (label.top + label.bottom) / 2};
    // Click, then double-click on the label: the double-click expands C:.
    press(WM_LBUTTONDOWN, on_label);
    press(WM_LBUTTONUP, on_label);
    press(WM_LBUTTONDBLCLK, on_label);
    EXPECT_TRUE(expanded(c));
    // A nonzero answer to NM_DBLCLK takes the double-click, so C: is not toggled back and stays
    // expanded.
    host_.answer = [](const NMHDR* hdr) -> LRESULT { return hdr->code == NM_DBLCLK ? 1 : 0; };
    press(WM_LBUTTONDBLCLK, on_label);
    EXPECT_TRUE(expanded(c));
}

TEST_F(TreeViewTest, ChildrenCountCanComeFromTheParent) {
    make_tree();
    // I_CHILDRENCALLBACK makes the tree ask its parent through TVN_GETDISPINFO whether the item
    // has children.
    HTREEITEM c = insert(TVI_ROOT, "C:", TVI_LAST, I_CHILDRENCALLBACK);
    host_.answer = [](const NMHDR* hdr) -> LRESULT {
        // The notification reaches answer as const, so the cast is needed to write cChildren = 1
        // into it.
        if (hdr->code == TVN_GETDISPINFO) const_cast<NMTVDISPINFO*>(reinterpret_cast<const NMTVDISPINFO*>(hdr))->item.cChildren = 1;
        return 0;
    };
    EXPECT_TRUE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(c)));
    // Without an answer the parent sets no count, so A: cannot expand.
    host_.answer = nullptr;
    HTREEITEM a = insert(TVI_ROOT, "A:", TVI_LAST, I_CHILDRENCALLBACK);
    EXPECT_FALSE(send_message(tv_, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(a)));
}

TEST_F(TreeViewTest, LongTreesScrollToShowTheCaret) {
    // 60 pixels high with twelve root items, so only some rows fit and selecting the last must
    // scroll.
    make_tree(TVS_HASLINES, 60);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 12; ++i) items.push_back(insert(TVI_ROOT, ("folder " + std::to_string(i)).c_str()));
    send_message(tv_, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(items.back()));
    HTREEITEM first = get(TVGN_FIRSTVISIBLE);
    EXPECT_NE(first, items.front());
    EXPECT_GE(rect(items.back(), false).top, 0);
    // The last item's row lies within the tree's 60 pixels.
    EXPECT_LT(rect(items.back(), false).bottom, 61);
    // Scrolling to the top moves the view but not the caret, which stays on item 11; Up then goes
    // to item 10.
    send_message(tv_, WM_VSCROLL, make_wparam(6 /* SB_TOP */, 0), 0);
    EXPECT_EQ(get(TVGN_FIRSTVISIBLE), items.front());
    send_message(tv_, WM_KEYDOWN, kVkUp, 0);
    EXPECT_EQ(get(TVGN_CARET), items[10]);
}

}  // namespace
