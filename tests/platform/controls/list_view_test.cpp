// The list view in report mode: items and sub-items, selection and check
// boxes by mouse and keys, and the notifications its parent receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/commctrl.h"
#include "platform/window/message_queue.h"
#include "tests/platform/controls/control_host.h"

using namespace platform;
using Lines = std::vector<std::string>;

namespace {

// The control id the host is given; notifications from the list carry it.
constexpr int kListId = 200;
constexpr UINT kVkSpace = 0x20, kVkEnd = 0x23, kVkHome = 0x24, kVkUp = 0x26, kVkDown = 0x28;

class ListViewTest : public ::testing::Test {
protected:
    // Every test starts from this list: report view, a single selection that stays shown, and two
    // columns at x 0 to 100 and 100 to 180. Passing a smaller height makes fewer rows fit, which
    // forces scrolling.
    HWND make_list(std::uint32_t style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, int height = 120) {
        lv_ = host_.make(WC_LISTVIEW, style, kListId, 200, height);
        add_column("Name", 100);
        add_column("State", 80);
        return lv_;
    }
    void add_column(const char* text, int width) {
        LVCOLUMN c;
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = const_cast<char*>(text);
        c.cx = width;
        // The post-increment gives each new column the next index: "Name" is 0 and "State" is 1.
        send_message(lv_, LVM_INSERTCOLUMN, columns_++,
                     reinterpret_cast<LPARAM>(&c));
    }
    // The default index 1000 lies past any list built here, so items are appended in call order.
    // The return value is the index the control actually used.
    int add_item(const char* text, LPARAM param = 0, int at = 1000) {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = at;
        item.pszText = const_cast<char*>(text);
        item.lParam = param;
        return static_cast<int>(send_message(lv_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    }
    std::string text(int index, int sub = 0) {
        // The buffer is prefilled with "unset" so that a call which writes nothing is told apart
        // from one that writes an empty string, as the "" checks below need.
        char buffer[64] = "unset";
        LVITEM item;
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        send_message(lv_, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    RECT item_rect(int index, int code) {
        RECT r;
        // The LVIR_ code is passed in the rectangle's left member and is overwritten by the
        // result.
        r.left = code;
        EXPECT_TRUE(send_message(lv_, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    void click(POINT pt) {
        // The point is packed as two 16-bit words, x low and y high, the way mouse messages carry
        // it.
        LPARAM at = make_lparam(static_cast<std::uint16_t>(pt.x), static_cast<std::uint16_t>(pt.y));
        send_message(lv_, WM_LBUTTONDOWN, 0, at);
        send_message(lv_, WM_LBUTTONUP, 0, at);
    }
    void click_label(int index) {
        RECT r = item_rect(index, LVIR_LABEL);
        click({r.left + 3, (r.top + r.bottom) / 2});
    }
    void key(UINT vk) { send_message(lv_, WM_KEYDOWN, vk, 0); }
    // Flags go in the low word of lParam; a start of -1 searches from the first item, so next(-1,
    // LVNI_SELECTED) is the first selected item or -1.
    int next(int start, UINT flags) {
        return static_cast<int>(send_message(lv_, LVM_GETNEXTITEM, static_cast<WPARAM>(start), make_lparam(static_cast<std::uint16_t>(flags), 0)));
    }
    UINT state(int index, UINT mask) {
        return static_cast<UINT>(send_message(lv_, LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }

    twtest::ControlHost host_;
    HWND lv_ = 0;
    int columns_ = 0;
};

TEST_F(ListViewTest, ItemsAndSubItemsAreStoredFoundAndAnnounced) {
    make_list();
    int value = 7;
    // The list is empty, so the first item lands at 0; its lParam points at the local value 7.
    EXPECT_EQ(add_item("Ink low", reinterpret_cast<LPARAM>(&value)), 0);
    // Inserting at 0 pushes "Ink low" down to index 1.
    EXPECT_EQ(add_item("Paper out", 0, 0), 0);  // put in front
    // With two items, index 50 is beyond the end, so the item goes to index 2.
    EXPECT_EQ(add_item("Cover open", 0, 50), 2);  // past the end: appended
    LVITEM sub;
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>("On");
    EXPECT_TRUE(send_message(lv_, LVM_SETITEMTEXT, 1, reinterpret_cast<LPARAM>(&sub)));

    EXPECT_EQ(send_message(lv_, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(text(0), "Paper out");
    EXPECT_EQ(text(1), "Ink low");
    EXPECT_EQ(text(1, 1), "On");
    EXPECT_EQ(text(2, 1), "");

    LVITEM got;
    got.mask = LVIF_PARAM;
    got.iItem = 1;
    ASSERT_TRUE(send_message(lv_, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&got)));
    // Item 1 is "Ink low", whose lParam is the address of value, so reading through it gives 7.
    EXPECT_EQ(*reinterpret_cast<int*>(got.lParam), 7);  // a pointer survives whole

    // A short buffer gets the text cut and terminated.
    char small[4];
    LVITEM cut;
    cut.pszText = small;
    cut.cchTextMax = sizeof small;
    // Four chars hold three letters and the terminator; the answer is the count copied, 3.
    EXPECT_EQ(send_message(lv_, LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&cut)), 3);
    EXPECT_STREQ(small, "Pap");

    LVFINDINFO find;
    find.flags = LVFI_STRING;
    // The match ignores case: "ink LOW" finds "Ink low" at 1.
    find.psz = "ink LOW";
    EXPECT_EQ(send_message(lv_, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    // The search starts after item 0, so items 1 ("Ink low") and 2 ("Cover open") fail the prefix
    // "Pa". Only wrapping back reaches "Paper out" at 0.
    find.flags = LVFI_PARTIAL | LVFI_WRAP;
    find.psz = "Pa";
    EXPECT_EQ(send_message(lv_, LVM_FINDITEM, 0, reinterpret_cast<LPARAM>(&find)), 0);  // wrapped round
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(&value);
    // Matching on lParam compares the stored value, the address of value, which only item 1 holds.
    EXPECT_EQ(send_message(lv_, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);

    // Each note shows the index at insert time: 0, then 0 again for the item put in front, then 2.
    EXPECT_EQ(host_.notes(), (Lines{"LVN_INSERTITEM item=0", "LVN_INSERTITEM item=0", "LVN_INSERTITEM item=2"}));
    // A negative index is refused with -1. This runs after the notes check, so it adds nothing to
    // it.
    EXPECT_EQ(add_item("x", 0, -1), -1);
}

TEST_F(ListViewTest, SortedListsInsertInOrderIgnoringCase) {
    make_list(LVS_REPORT | LVS_SORTASCENDING);
    // "Black" comes before "black" because equal keys keep their insertion order: the later one
    // goes after its equal.
    for (const char* t : {"cyan", "Black", "magenta", "YELLOW", "black"}) add_item(t);
    Lines order;
    for (int i = 0; i < 5; ++i) order.push_back(text(i));
    EXPECT_EQ(order, (Lines{"Black", "black", "cyan", "magenta", "YELLOW"}));
}

TEST_F(ListViewTest, ClickMovesTheSelectionWithChangingBeforeChanged) {
    make_list();
    add_item("a");
    add_item("b");
    add_item("c");
    click_label(0);
    // The first click selects item 0; clearing here leaves only the notes of the move itself.
    host_.clear();
    click_label(2);
    // Item 0 gives up its state before item 2 takes it, each change is asked first and announced
    // after, and NM_CLICK comes last.
    EXPECT_EQ(host_.notes(), (Lines{
                                 "LVN_ITEMCHANGING item=0 new=0 old=0x3 changed=8",
                                 "LVN_ITEMCHANGED item=0 new=0 old=0x3 changed=8",
                                 "LVN_ITEMCHANGING item=2 new=0x3 old=0 changed=8",
                                 "LVN_ITEMCHANGED item=2 new=0x3 old=0 changed=8",
                                 "NM_CLICK item=2",
                             }));
    EXPECT_EQ(next(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 2);
    // A click also gives the list the keyboard focus.
    EXPECT_EQ(get_focus(), lv_);

    // Below the last item: the selection goes, the focus stays.
    host_.clear();
    RECT last = item_rect(2, LVIR_BOUNDS);
    // Ten pixels below the last row's bottom edge is empty space, so NM_CLICK reports item -1.
    click({5, last.bottom + 10});
    EXPECT_EQ(host_.notes(), (Lines{"LVN_ITEMCHANGING item=2 new=0x1 old=0x3 changed=8",
                                    "LVN_ITEMCHANGED item=2 new=0x1 old=0x3 changed=8", "NM_CLICK item=-1"}));
    EXPECT_EQ(next(-1, LVNI_SELECTED), -1);
}

TEST_F(ListViewTest, SubItemsSelectOnlyWithFullRowSelect) {
    make_list();
    add_item("a");
    RECT cell = item_rect(0, LVIR_BOUNDS);
    // x 150 falls in the second column, which spans 100 to 180.
    POINT on_second_column{150, (cell.top + cell.bottom) / 2};
    click(on_second_column);
    // Without full-row select only the first column's cell hits the item, so nothing is selected.
    EXPECT_EQ(next(-1, LVNI_SELECTED), -1);
    // wParam is the mask of styles to change and lParam their new values.
    send_message(lv_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    click(on_second_column);
    EXPECT_EQ(next(-1, LVNI_SELECTED), 0);
}

TEST_F(ListViewTest, CaretKeysMoveFocusAndSelectionAndScroll) {
    // At a height of 80 fewer than ten rows fit; the two asserts below make sure scrolling really
    // happens.
    make_list(LVS_REPORT | LVS_SINGLESEL, 80);
    for (int i = 0; i < 10; ++i) add_item(("item " + std::to_string(i)).c_str());
    int page = static_cast<int>(send_message(lv_, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_GT(page, 0);
    ASSERT_LT(page, 10);

    host_.clear();
    key(kVkDown);  // nothing focused yet: the first item
    EXPECT_EQ(next(-1, LVNI_SELECTED | LVNI_FOCUSED), 0);
    key(kVkDown);
    EXPECT_EQ(next(-1, LVNI_SELECTED), 1);
    key(kVkEnd);
    EXPECT_EQ(next(-1, LVNI_SELECTED), 9);
    // End scrolls just far enough to show the last row, so the top index is 10 - page; with 3 rows
    // per page the top is 7 and rows 7 to 9 show.
    EXPECT_EQ(send_message(lv_, LVM_GETTOPINDEX, 0, 0), 10 - page);  // scrolled to show it
    key(kVkUp);
    EXPECT_EQ(next(-1, LVNI_SELECTED), 8);
    key(kVkHome);
    EXPECT_EQ(next(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(send_message(lv_, LVM_GETTOPINDEX, 0, 0), 0);
    // With LVS_SINGLESEL each move drops the old selection, so one item stays selected.
    EXPECT_EQ(send_message(lv_, LVM_GETSELECTEDCOUNT, 0, 0), 1);

    // The parent hears of each key before the list acts on it.
    Lines all = host_.notes(true);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(Lines(all.begin(), all.begin() + 3),
              (Lines{"LVN_KEYDOWN vk=40", "LVN_ITEMCHANGING item=0 new=0x3 old=0 changed=8",
                     "LVN_ITEMCHANGED item=0 new=0x3 old=0 changed=8"}));
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace) {
    make_list();
    add_item("a");
    // Check boxes are turned on between the two inserts, so one item predates the style and one
    // comes after it.
    send_message(lv_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    add_item("b");
    const UINT unchecked = index_to_state_image_mask(1), checked = index_to_state_image_mask(2);
    EXPECT_EQ(state(0, LVIS_STATEIMAGEMASK), unchecked);  // items already there get a box
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), unchecked);

    RECT bounds = item_rect(1, LVIR_BOUNDS);
    RECT label = item_rect(1, LVIR_LABEL);
    // The label starts at least 16 pixels in, leaving room for the box.
    ASSERT_GE(label.left, 16);  // the box comes first
    host_.clear();
    // bounds.left + 8 lies inside the box, left of the label.
    click({bounds.left + 8, (bounds.top + bounds.bottom) / 2});
    // The new value is the checked image and the old one the unchecked image; selection and focus
    // are not touched.
    EXPECT_EQ(host_.notes(), (Lines{"LVN_ITEMCHANGING item=1 new=0x2000 old=0x1000 changed=8",
                                    "LVN_ITEMCHANGED item=1 new=0x2000 old=0x1000 changed=8", "NM_CLICK item=1"}));
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), checked);
    EXPECT_EQ(state(1, LVIS_SELECTED), 0u);  // the box alone changed

    // Clicking the label selects and focuses item 1, so the space key acts on it.
    click_label(1);
    host_.clear();
    key(kVkSpace);
    // Space turns checked into unchecked; the selected and focused bits stay as they were.
    EXPECT_EQ(host_.notes(), (Lines{"LVN_ITEMCHANGING item=1 new=0x1003 old=0x2003 changed=8",
                                    "LVN_ITEMCHANGED item=1 new=0x1003 old=0x2003 changed=8"}));

    // Setting the state directly notifies too (the parent sees the check change).
    LVITEM set;
    set.stateMask = LVIS_STATEIMAGEMASK;
    set.state = checked;
    host_.clear();
    EXPECT_TRUE(send_message(lv_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&set)));
    EXPECT_EQ(host_.notes(), (Lines{"LVN_ITEMCHANGING item=0 new=0x2000 old=0x1000 changed=8",
                                    "LVN_ITEMCHANGED item=0 new=0x2000 old=0x1000 changed=8"}));
}

TEST_F(ListViewTest, ParentCanRefuseAChange) {
    make_list();
    add_item("a");
    add_item("locked");
    click_label(0);
    // A nonzero answer to LVN_ITEMCHANGING refuses the change. Only item 1 is refused, so item 0
    // may still let go.
    host_.answer = [](const NMHDR* hdr) -> LRESULT {
        auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
        return hdr->code == LVN_ITEMCHANGING && nm->iItem == 1 ? 1 : 0;
    };
    host_.clear();
    click_label(1);
    // Item 0 lets go of its state; item 1 refuses to take it: no LVN_ITEMCHANGED for it.
    EXPECT_EQ(host_.notes(), (Lines{"LVN_ITEMCHANGING item=0 new=0 old=0x3 changed=8",
                                    "LVN_ITEMCHANGED item=0 new=0 old=0x3 changed=8",
                                    "LVN_ITEMCHANGING item=1 new=0x3 old=0 changed=8", "NM_CLICK item=1"}));
    // Item 1 ends with neither selection nor focus.
    EXPECT_EQ(state(1, LVIS_SELECTED | LVIS_FOCUSED), 0u);
    LVITEM set;
    set.stateMask = set.state = LVIS_SELECTED;
    // The same refusal applies to a direct state change, which then returns FALSE.
    EXPECT_FALSE(send_message(lv_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&set)));
}

TEST_F(ListViewTest, DeletionTellsTheParentWhileTheItemStillExists) {
    make_list();
    std::vector<std::string> freed;
    // The lParam still points at a live string when LVN_DELETEITEM arrives, so it can be read
    // here.
    host_.on_notify = [&](const NMHDR* hdr) {
        if (hdr->code != LVN_DELETEITEM) return;
        auto* nm = reinterpret_cast<const NMLISTVIEW*>(hdr);
        freed.push_back(*reinterpret_cast<std::string*>(nm->lParam));
    };
    std::string a = "A", b = "B", c = "C";
    add_item("a", reinterpret_cast<LPARAM>(&a));
    add_item("b", reinterpret_cast<LPARAM>(&b));
    add_item("c", reinterpret_cast<LPARAM>(&c));
    EXPECT_TRUE(send_message(lv_, LVM_DELETEITEM, 1, 0));
    // Index 5 is out of range: FALSE, and no note is sent.
    EXPECT_FALSE(send_message(lv_, LVM_DELETEITEM, 5, 0));
    // Deleting index 1 moves "c" up into its place.
    EXPECT_EQ(text(1), "c");
    EXPECT_EQ(freed, (Lines{"B"}));

    // Destroying the control hands every remaining item back.
    destroy_window(lv_);
    // Destruction reports the remaining items in index order: "a" (A), then "c" (C).
    EXPECT_EQ(freed, (Lines{"B", "A", "C"}));
}

TEST_F(ListViewTest, ParentThatAnswersDeleteAllGetsNoPerItemNotes) {
    make_list();
    add_item("a");
    add_item("b");
    // A nonzero answer to LVN_DELETEALLITEMS tells the list to skip the LVN_DELETEITEM for each
    // item.
    host_.answer = [](const NMHDR* hdr) -> LRESULT { return hdr->code == LVN_DELETEALLITEMS ? 1 : 0; };
    host_.clear();
    EXPECT_TRUE(send_message(lv_, LVM_DELETEALLITEMS, 0, 0));
    // The one note is not about a single item, so it carries item -1.
    EXPECT_EQ(host_.notes(), (Lines{"LVN_DELETEALLITEMS item=-1"}));
    EXPECT_EQ(send_message(lv_, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, ParentEmptyingTheListInsideANotificationIsSafe) {
    make_list();
    add_item("a");
    add_item("b");
    host_.on_notify = [&](const NMHDR* hdr) {
        // The items are deleted from inside the change request, while the click is still being
        // handled.
        if (hdr->code == LVN_ITEMCHANGING) send_message(lv_, LVM_DELETEALLITEMS, 0, 0);
    };
    // The item's rectangle is measured before the click, while both items still exist.
    click_label(1);
    EXPECT_EQ(send_message(lv_, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(next(-1, LVNI_SELECTED), -1);
}

TEST_F(ListViewTest, ItemRectanglesFollowColumnsPicturesAndScrolling) {
    make_list(LVS_REPORT, 80);
    for (int i = 0; i < 8; ++i) add_item("row");
    // A 16 by 16 small image list adds an icon area before each label and sets the least row
    // height.
    HIMAGELIST images = image_list_create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    send_message(lv_, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(images));
    RECT r0 = item_rect(0, LVIR_BOUNDS), r1 = item_rect(1, LVIR_BOUNDS);
    RECT icon = item_rect(0, LVIR_ICON), label = item_rect(0, LVIR_LABEL);
    int row = r1.top - r0.top;
    EXPECT_GE(row, 17);                    // a 16-pixel picture fits
    EXPECT_GT(r0.top, 0);                  // under the header
    // The bounds cover both columns: 100 + 80.
    EXPECT_EQ(r0.right - r0.left, 180);    // both columns
    EXPECT_EQ(icon.right - icon.left, 16);
    EXPECT_EQ(label.left, icon.right);
    // The label ends where the first column ends, at 100.
    EXPECT_EQ(label.right, 100);

    LVHITTESTINFO hit;
    // A point 2 pixels into the label on row 1 must hit item 1's label.
    hit.pt = {label.left + 2, r1.top + 1};
    EXPECT_EQ(send_message(lv_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);

    EXPECT_TRUE(send_message(lv_, LVM_ENSUREVISIBLE, 7, 0));
    int top = static_cast<int>(send_message(lv_, LVM_GETTOPINDEX, 0, 0));
    EXPECT_GT(top, 0);
    // After scrolling, the top row is drawn where row 0 used to be.
    EXPECT_EQ(item_rect(top, LVIR_BOUNDS).top, r0.top);  // rows move up as the list scrolls
    send_message(lv_, WM_VSCROLL, make_wparam(6 /* SB_TOP */, 0), 0);
    EXPECT_EQ(send_message(lv_, LVM_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ListViewTest, ColumnsSizeToTheirTextAndGoWithTheirSubItems) {
    make_list();
    add_item("a rather long item text");
    LVITEM sub;
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>("x");
    send_message(lv_, LVM_SETITEMTEXT, 0, reinterpret_cast<LPARAM>(&sub));
    int before = static_cast<int>(send_message(lv_, LVM_GETCOLUMNWIDTH, 0, 0));
    // LVSCW_AUTOSIZE goes in the low word; the column is then sized to its widest text.
    EXPECT_TRUE(send_message(lv_, LVM_SETCOLUMNWIDTH, 0, make_lparam(static_cast<std::uint16_t>(LVSCW_AUTOSIZE), 0)));
    int sized = static_cast<int>(send_message(lv_, LVM_GETCOLUMNWIDTH, 0, 0));
    EXPECT_NE(sized, before);
    // The long item text needs more than 60 pixels.
    EXPECT_GT(sized, 60);
    EXPECT_TRUE(send_message(lv_, LVM_DELETECOLUMN, 1, 0));
    // Deleting column 1 drops the sub-item text stored under it.
    EXPECT_EQ(text(0, 1), "");
    // After the delete only column 0 is left, so index 3 is out of range.
    EXPECT_FALSE(send_message(lv_, LVM_DELETECOLUMN, 3, 0));
}

}  // namespace
