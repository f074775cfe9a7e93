#pragma once
// Every fake facility over one fake UI thread, handed to the Hub as one
// hub::platform::Desktop. Tests reach each facility by its name:
//
//   FakeDesktop desktop;
//   install_hub_handlers(desktop);          // the Hub's own wiring
//   ASSERT_TRUE(desktop.windows.create_window({.label = "chart-1", .page = "index.html"}));
//   auto reply = desktop.windows.invoke("chart-1", "hub_unsaved_chart_count", nlohmann::json::object());
//   ASSERT_TRUE(desktop.windows.wait_for_reply(*reply));
//   desktop.menus.click_menu_item("new-chart");
//
// A test of one facility builds just that fake over a FakeUi.

#include "hub/fakes/fake_clipboard.h"
#include "hub/fakes/fake_dialogs.h"
#include "hub/fakes/fake_menus.h"
#include "hub/fakes/fake_single_instance.h"
#include "hub/fakes/fake_tray.h"
#include "hub/fakes/fake_ui.h"
#include "hub/fakes/fake_windows.h"
#include "hub/platform/desktop.h"

namespace test_support {

class FakeDesktop {
public:
    using UiThread = test_support::UiThread;

    explicit FakeDesktop(UiThread mode = UiThread::caller,
                         std::chrono::milliseconds ui_call_timeout = std::chrono::seconds(5))
        : ui(mode, ui_call_timeout)
    {
    }
    // The UI thread ends before the fakes its tasks use go away.
    ~FakeDesktop() { ui.stop_ui_thread(); }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    operator hub::platform::Desktop() { return {ui, windows, dialogs, tray, menus, clipboard, instance}; }

    FakeUi ui;
    FakeWindows windows{ui};
    FakeDialogs dialogs{ui};
    FakeTray tray{ui};
    FakeMenus menus{ui, windows};
    FakeClipboard clipboard{ui};
    FakeSingleInstance instance{ui};
};

} // namespace test_support
