#pragma once
// The desktop the Hub runs on, as the facilities it offers: the event loop,
// windows with their web views, dialogs, the tray, menus, the clipboard and
// the single-instance guard. Each facility is a small interface of its own
// (one header each in this folder); Hub code names the one it uses.
//
// Plain C++ on purpose: Hub code and its tests see only these interfaces. The
// GTK 3 / WebKitGTK 4.1 / Ayatana implementation lives in src/desktop/
// (create_gtk_desktop), the test doubles in tests/hub/fakes/.

#include "hub/platform/clipboard.h"
#include "hub/platform/dialogs.h"
#include "hub/platform/menus.h"
#include "hub/platform/single_instance.h"
#include "hub/platform/tray.h"
#include "hub/platform/types.h"
#include "hub/platform/ui_dispatch.h"
#include "hub/platform/windows.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace hub::platform {

// One desktop's facilities; the objects behind them outlive every copy.
struct Desktop {
    UiDispatch& ui;
    Windows& windows;
    Dialogs& dialogs;
    Tray& tray;
    Menus& menus;
    Clipboard& clipboard;
    SingleInstance& instance;
};

struct DesktopOptions {
    // Where web views keep storage (local storage, IndexedDB). Empty: kept in
    // memory only.
    std::filesystem::path web_data_directory;
    // Folder of the single-instance socket. Empty: the per-user state folder
    // ~/.quillframe, which follows HOME.
    std::filesystem::path instance_socket_directory;
    // Opens the web inspector on request.
    bool developer_tools = false;
    // The whole wait of a call from a worker thread on the UI thread, also
    // when the UI thread has started it.
    std::chrono::milliseconds ui_call_timeout{10'000};
};

// Owns a desktop implementation for the life of the process.
class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    [[nodiscard]] virtual Desktop facilities() = 0;
};

// The GTK 3 / WebKitGTK / Ayatana desktop (src/desktop/).
[[nodiscard]] std::unique_ptr<DesktopHost> create_gtk_desktop(DesktopOptions options);

} // namespace hub::platform
