// The one completion type every wait ends through: one answer, whoever
// calls first; the built-in answer when nobody does; a claimed answer that
// a late time limit cannot replace.

#include "common/completion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using common::Completion;

struct Record {
    std::vector<std::string> answers;
    Completion<std::string> completion() { return Completion<std::string>([this](std::string a) { answers.push_back(a); }, "dropped"); }
};

TEST(Completion, AnswersOnceAndTheFirstCallWins)
{
    Record record;
    auto done = record.completion();
    EXPECT_TRUE(done.pending());
    EXPECT_TRUE(done("first"));
    EXPECT_FALSE(done("second"));
    EXPECT_FALSE(done.pending());
    done = Completion<std::string>();
    EXPECT_EQ(record.answers, std::vector<std::string> {"first"}) << "an answered completion adds nothing when it goes";
}

TEST(Completion, ADroppedCompletionGivesItsBuiltInAnswer)
{
    Record record;
    struct Case {
        const char* name;
        void (*drop)(Completion<std::string>&&);
    };
    const Case cases[] = {
        {"destroyed", [](Completion<std::string>&& done) { auto gone = std::move(done); }},
        {"replaced by assignment", [](Completion<std::string>&& done) {
             auto held = std::move(done);
             held = Completion<std::string>();
         }},
        {"claimed and never answered", [](Completion<std::string>&& done) {
             auto held = std::move(done);
             ASSERT_TRUE(held.claim());
         }},
        {"last shared holder gone", [](Completion<std::string>&& done) {
             auto shared = common::share(std::move(done));
             auto copy = shared;
             shared.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        record.answers.clear();
        c.drop(record.completion());
        EXPECT_EQ(record.answers, std::vector<std::string> {"dropped"});
    }
    Completion<std::string> moved_from = record.completion();
    auto moved_to = std::move(moved_from);
    record.answers.clear();
    moved_from = Completion<std::string>();
    EXPECT_TRUE(record.answers.empty()) << "a moved-from completion answers nothing";
}

TEST(Completion, AClaimShutsOutEveryOtherAnswer)
{
    Record record;
    auto done = record.completion();
    ASSERT_TRUE(done.claim());
    EXPECT_FALSE(done.claim());
    EXPECT_FALSE(done("time-out")) << "a time limit that comes after the claim loses";
    done.complete_claimed("result");
    done.complete_claimed("again");
    EXPECT_EQ(record.answers, std::vector<std::string> {"result"});

    auto late = record.completion();
    ASSERT_TRUE(late("time-out"));
    EXPECT_FALSE(late.claim()) << "a job whose caller gave up never starts";
}

TEST(Completion, RacingThreadsDeliverExactlyOneAnswer)
{
    std::atomic<int> answers {0};
    for (int round = 0; round < 200; ++round) {
        auto done = common::share(Completion<int>([&answers](int) { ++answers; }, -1));
        std::vector<std::thread> racers;
        for (int i = 0; i < 4; ++i)
            racers.emplace_back([done, i] {
                if (i % 2 == 0)
                    (void)(*done)(i);
                else if (done->claim())
                    done->complete_claimed(i);
            });
        for (auto& racer : racers)
            racer.join();
    }
    EXPECT_EQ(answers.load(), 200);
}

} // namespace
