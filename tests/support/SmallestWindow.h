#pragma once

// The main window at its smallest with the sidebar shown, where screens are
// tightest.
#include "ui/main/MainView.h"

#include <gtest/gtest.h>

#include <functional>

namespace nembit::test {

// The main window's smallest size leaves its content 880 x 560, whatever that content would like.
inline void showAtTheSmallestWindow(MainView& view, const std::function<void()>& settle) {
    view.setMinimumSize(880, 560);
    view.resize(880, 560);
    if (!view.sidebarShown()) view.toggleSidebar();
    settle();
    ASSERT_TRUE(view.sidebarShown());
    ASSERT_EQ(view.width(), 880);
}

} // namespace nembit::test
