// Each tree item's lParam is its index in the chooser's list of folders,
// which keeps the Windows path and whether the subfolders were read. Items
// are made with a "+" button (one child assumed) and lose it when reading
// finds no subfolder, so a drive is not read before someone opens it.
#include "fdinst/folder_chooser.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fdinst/disklet_ids.h"
#include "platform/base/text.h"
#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace fdinst {

using namespace platform;
namespace fs = std::filesystem;

namespace {

// One entry per tree item, found through the item's lParam. `read` turns true the first time its
// subfolders are listed, even when none are found, so a later expand does not list it again.
struct Folder {
    std::string path;  // Windows path; a drive ends in "\"
    bool read = false;
};

// Shared by choose_folder and chooser_proc through the dialog's DWL_USER slot. It lives on
// choose_folder's stack for the whole modal call. `folders` only grows, so the indexes stored in
// items stay valid, and `chosen` is set only by OK with an item selected.
struct Chooser {
    std::string title;
    const InstallerTexts* texts = nullptr;
    std::string start;
    std::vector<Folder> folders;
    std::string chosen;
};

// Yields null for messages handled before WM_INITDIALOG stores the pointer; WM_NOTIFY checks for
// that.
Chooser* chooser_of(HWND dlg) { return reinterpret_cast<Chooser*>(get_window_long_ptr(dlg, DWL_USER)); }

HWND tree_of(HWND dlg) { return get_dlg_item(dlg, IDC_FOLDER_TREE); }

// Every item is inserted with cChildren 1 so it shows a "+" before it is read, and read_children
// clears that when it finds nothing. The label is copied because pszText is a non-const pointer;
// the tree view keeps its own copy of the text.
HTREEITEM add_item(HWND tree, HTREEITEM parent, const std::string& label, std::size_t index) {
    TVINSERTSTRUCT insert;
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    std::string text = label;
    insert.item.pszText = text.data();
    insert.item.cChildren = 1;
    insert.item.lParam = static_cast<LPARAM>(index);
    return static_cast<HTREEITEM>(send_message(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Gives back the Folder index stored at insertion; callers compare it with folders.size() before
// using it.
std::size_t index_of(HWND tree, HTREEITEM item) {
    TVITEM record;
    record.mask = TVIF_PARAM | TVIF_HANDLE;
    record.hItem = item;
    send_message(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&record));
    return static_cast<std::size_t>(record.lParam);
}

// The buffer is zeroed, so a failed read gives an empty string; a label longer than 260 bytes
// comes back cut.
std::string item_text(HWND tree, HTREEITEM item) {
    char buffer[260] = {};
    TVITEM record;
    record.mask = TVIF_TEXT | TVIF_HANDLE;
    record.hItem = item;
    record.pszText = buffer;
    record.cchTextMax = sizeof buffer;
    send_message(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&record));
    return buffer;
}

// An unmappable path or an unreadable folder gives an empty list, and an error partway through
// keeps the names found so far; read_children treats an empty list as no subfolders. Names sort
// without regard to ASCII case: "beta", "Alpha", "gamma" become "Alpha", "beta", "gamma".
std::vector<std::string> subfolders(const std::string& windows_path) {
    std::vector<std::string> names;
    const auto host = to_host_path(windows_path);
    if (!host) return names;
    std::error_code ec;
    for (fs::directory_iterator it(*host, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // Errors from is_directory go into `kind` and count as not a folder, so a bad entry is
        // skipped without ending the listing.
        if (it->is_directory(kind)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return ascii_lower(x) < ascii_lower(y);
        });
    });
    return names;
}

// Reads an item's subfolders the first time it is opened or chosen.
void read_children(HWND tree, Chooser& c, HTREEITEM item) {
    const std::size_t index = index_of(tree, item);
    // An index outside the list, or a folder already read, leaves the tree as it is.
    if (index >= c.folders.size() || c.folders[index].read) return;
    c.folders[index].read = true;
    std::string base = c.folders[index].path;
    // Drive paths already end in "\" and others do not, so "C:\" gives "C:\Data" and "C:\Data"
    // gives "C:\Data\Old".
    if (base.back() != '\\') base += '\\';
    const std::vector<std::string> names = subfolders(base);
    for (const std::string& name : names) {
        // The entry is added before its item, so the item's lParam is the index of its own entry.
        c.folders.push_back(Folder{base + name});
        add_item(tree, item, name, c.folders.size() - 1);
    }
    // With no subfolders, the "+" placed by add_item is removed.
    if (names.empty()) {
        TVITEM record;
        record.mask = TVIF_CHILDREN | TVIF_HANDLE;
        record.hItem = item;
        record.cChildren = 0;
        send_message(tree, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(&record));
    }
}

// One root item per drive in the machine facts, in their order. Without facts the tree stays
// empty, and OK then yields nothing.
void fill_drives(HWND tree, Chooser& c) {
    const auto facts = machine_facts();
    if (!facts) return;
    for (const auto& [letter, folder] : facts->drives) {
        const std::string drive = std::string(1, letter) + ":\\";
        c.folders.push_back(Folder{drive});
        add_item(tree, TVI_ROOT, drive, c.folders.size() - 1);
    }
}

// Looks only at direct children, comparing labels with iequals, so "drivers" finds "Drivers".
// Children exist only after read_children, so an unread parent gives 0.
HTREEITEM child_named(HWND tree, HTREEITEM parent, std::string_view name) {
    for (auto item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LPARAM>(parent)));
         item != 0; item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LPARAM>(item)))) {
        if (iequals(item_text(tree, item), name)) return item;
    }
    return 0;
}

// Chooses the item of `path`, opening the drive and each folder on the way.
void choose_path(HWND tree, std::string_view path) {
    // Only a path starting with a letter and ':' is followed; anything else leaves nothing
    // selected.
    if (path.size() < 2 || path[1] != ':') return;
    auto item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    // Drive labels are built upper case, so "c:\x" looks for the item "C:\".
    const std::string drive = std::string(1, ascii_upper(path[0])) + ":\\";
    while (item != 0 && item_text(tree, item) != drive) {
        item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LPARAM>(item)));
    }
    if (item == 0) return;
    std::string_view rest = path.substr(2);
    for (;;) {
        // Selecting raises TVN_SELCHANGED, whose handler expands the item and so reads its
        // children; that has to happen before child_named searches them.
        send_message(tree, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(item));
        while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
        if (rest.empty()) return;
        // Both separators split parts and runs of them are skipped, so "C:\\Drivers//New" selects
        // C:\, then Drivers, then New. A part that is not found stops the walk with its parent
        // selected.
        const auto cut = rest.find_first_of("\\/");
        const HTREEITEM next = child_named(tree, item, rest.substr(0, cut));
        if (next == 0) return;
        item = next;
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut);
    }
}

// A notification's result goes in DWL_MSGRESULT and the procedure returns 1. A result of 0 for
// TVN_ITEMEXPANDING lets the expansion go ahead.
std::intptr_t reply(HWND dlg, std::intptr_t value) {
    set_window_long_ptr(dlg, DWL_MSGRESULT, value);
    return 1;
}

std::intptr_t chooser_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* c = reinterpret_cast<Chooser*>(lParam);
        // The pointer is stored first, because choose_path below raises notifications whose
        // handler needs chooser_of.
        set_window_long_ptr(dlg, DWL_USER, lParam);
        show_folder_texts(dlg, c->title, *c->texts);
        fill_drives(tree_of(dlg), *c);
        // This runs after fill_drives, since it searches the root items.
        choose_path(tree_of(dlg), c->start);
        return 1;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        Chooser* c = chooser_of(dlg);
        // Notifications from other controls, or any that arrive before the pointer is stored, get
        // default handling.
        if (!c || header->idFrom != IDC_FOLDER_TREE) return 0;
        const auto* change = reinterpret_cast<const NMTREEVIEW*>(lParam);
        if (header->code == TVN_ITEMEXPANDING) {
            // The children are read before the expansion completes, so the tree shows them as it
            // opens.
            read_children(header->hwndFrom, *c, change->itemNew.hItem);
            return reply(dlg, 0);
        }
        if (header->code == TVN_SELCHANGED) {
            const HTREEITEM item = change->itemNew.hItem;
            const std::size_t index = index_of(header->hwndFrom, item);
            // The path field follows the selection. Expanding the item then reads it through
            // TVN_ITEMEXPANDING.
            if (index < c->folders.size()) set_dlg_item_text(dlg, IDC_FOLDER_PATH, c->folders[index].path.c_str());
            send_message(header->hwndFrom, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(item));
            return reply(dlg, 0);
        }
        return 0;
    }
    case WM_COMMAND:
        // The answer is taken here: while the tree is taken down its
        // selection moves from item to item.
        if (loword(wParam) == IDOK) {
            Chooser* c = chooser_of(dlg);
            const HWND tree = tree_of(dlg);
            const auto item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
            // With nothing selected the index is past the end, so `chosen` stays empty and
            // choose_folder returns nullopt.
            const std::size_t index = item ? index_of(tree, item) : c->folders.size();
            if (index < c->folders.size()) c->chosen = c->folders[index].path;
            end_dialog(dlg, IDOK);
        } else if (loword(wParam) == IDCANCEL) {
            end_dialog(dlg, IDCANCEL);
        }
        return 1;
    default: return 0;
    }
}

}  // namespace

void show_folder_texts(HWND dlg, const std::string& title, const InstallerTexts& texts) {
    set_window_text(dlg, title.c_str());
    // Slot 15 labels the chooser; OK and Cancel use slots 0 and 1.
    set_dlg_item_text(dlg, IDC_FOLDER_LABEL, texts.text[kTextDirectory].c_str());
    set_dlg_item_text(dlg, IDOK, texts.text[kTextOk].c_str());
    set_dlg_item_text(dlg, IDCANCEL, texts.text[kTextCancel].c_str());
}

std::optional<std::string> choose_folder(Handle module, HWND owner, const std::string& title,
                                         const InstallerTexts& texts, std::string_view start) {
    Chooser c;
    c.title = title;
    c.texts = &texts;
    c.start = start;
    const std::intptr_t answer =
        dialog_box_param(module, ResourceName(IDD_FOLDER), owner, chooser_proc, reinterpret_cast<LPARAM>(&c));
    // Cancel, a failed dialog, or OK with nothing selected all give nullopt.
    if (answer != IDOK || c.chosen.empty()) return std::nullopt;
    return c.chosen;
}

}  // namespace fdinst
