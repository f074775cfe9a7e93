// What the coroutine temporaries check must name, and what it must let through.
asio::awaitable<void> sample(std::shared_ptr<Done> done, std::string path)
{
    // "co_await f({x})" in a string, and in a comment: co_await f([x] {})
    co_await f([&] { return 1; });
    co_await f([this, &done] { return 2; });
    auto named = [done] { return 3; };
    co_await f(std::move(named));
    co_await run([done]() -> int { return 4; }, items[0]);
    co_await g(path, make_options(2));
    co_await g(path, {path, 2});
}
