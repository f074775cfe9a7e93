// Giving freed heap back to the system: documents of every size are counted
// by their text and the heap is returned once per few megabytes freed, on a
// thread of its own, never on the thread that freed (a route's, the UI's).

#include "hub/runtime/freed_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

// Waits for the returns asked so far to be made, and answers them.
hub::HeapReturns made_returns()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto returns = hub::heap_returns();
    while (returns.made < returns.asked && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        returns = hub::heap_returns();
    }
    return returns;
}

TEST(FreedMemory, DocumentsOfEverySizeAreCountedByTheirTextAndReturnedOffTheFreeingThread)
{
    // Whatever was counted before: one return, and the count starts again.
    hub::note_freed_memory(hub::freed_memory_worth_returning);
    const auto start = made_returns();
    ASSERT_EQ(start.made, start.asked);

    // Three documents just past a mebibyte return nothing yet, nor do the
    // frees after them short of the count; the fourth does, once.
    const std::size_t larger = mebibyte + mebibyte * 15 / 100;
    for (int i = 0; i < 3; ++i)
        hub::note_freed_document(larger);
    hub::note_freed_document(hub::freed_memory_worth_returning - 3 * larger - 1);
    EXPECT_EQ(hub::heap_returns().asked, start.asked) << "returned before several megabytes were freed";
    hub::note_freed_document(larger);
    EXPECT_EQ(hub::heap_returns().asked, start.asked + 1);

    const auto returned = made_returns();
    ASSERT_EQ(returned.made, start.made + 1);
    EXPECT_NE(returned.last_thread, std::this_thread::get_id()) << "the heap was returned on the freeing thread";
}

} // namespace
