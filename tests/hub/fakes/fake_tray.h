#pragma once
// The tray without a tray host: the icon, its tooltip and its menu as last
// set. Clicks on its items go through FakeMenus::click_menu_item.

#include "hub/fakes/fake_ui.h"
#include "hub/platform/tray.h"

#include <mutex>

namespace test_support {

class FakeTray final : public hub::platform::Tray {
public:
    explicit FakeTray(FakeUi& ui);

    // The tray as created, with item updates applied; none before create_tray.
    [[nodiscard]] std::optional<hub::platform::TrayOptions> state() const;

    // ---- Tray ----
    common::Result<void> create_tray(const hub::platform::TrayOptions& options) override;
    common::Result<void> update_tray_item(const std::string& item_id, const std::string& text,
                                          std::optional<hub::platform::RgbaImage> icon) override;

private:
    FakeUi& m_ui;
    mutable std::mutex m_mutex;
    std::optional<hub::platform::TrayOptions> m_tray;
};

} // namespace test_support
