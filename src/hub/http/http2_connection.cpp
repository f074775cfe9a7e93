// HTTP/2 through nghttp2: the library keeps the protocol state; this file
// moves bytes between it and the socket and runs each finished request
// through the router. Everything touching the nghttp2 session runs on the
// connection's strand.

#include "hub/http/connection.h"

#include "hub/http/record_reader.h"
#include "hub/http/texts.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <vector>

namespace hub::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Streams we advertise, and the most requests one connection may have in
// the works at once: open streams plus handlers still running for streams
// the client has already reset.
constexpr uint32_t max_streams = 100;

struct StreamState {
    explicit StreamState(BodyBudget& budget) : reservation(budget) {}
    HttpRequest request;
    HttpResponse response;
    size_t sent = 0;
    // Decoded header bytes so far, counted like SETTINGS_MAX_HEADER_LIST_SIZE.
    size_t header_bytes = 0;
    BodyReservation reservation;
    bool dispatched = false;
    // Answered from its head; whatever body follows is dropped unread.
    bool answered_early = false;
    size_t dropped_bytes = 0;
};

struct SessionDeleter {
    void operator()(nghttp2_session* session) const { nghttp2_session_del(session); }
};

template <class Stream>
class Http2Connection : public std::enable_shared_from_this<Http2Connection<Stream>> {
public:
    Http2Connection(Stream& stream, const ConnectionServices& services)
        : m_stream(stream)
        , m_router(services.router)
        , m_local_port(services.local_port)
        , m_limits(services.limits)
        , m_budget(services.body_budget)
        , m_slot(services.slot)
        , m_wake(stream.get_executor())
        , m_idle(stream.get_executor())
    {
    }

    asio::awaitable<void> run(beast::flat_buffer& buffer)
    {
        if (!create_session())
            co_return;
        nghttp2_settings_entry settings[] = {
            { NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, max_streams },
            { NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(max_header_list_bytes) },
        };
        nghttp2_submit_settings(m_session.get(), NGHTTP2_FLAG_NONE, settings, std::size(settings));

        auto self = this->shared_from_this();
        m_writer_running = true; // before the writer runs, so the owner waits for it
        asio::co_spawn(m_stream.get_executor(), [self]() { return self->write_loop(); }, asio::detached);
        m_last_read = std::chrono::steady_clock::now();
        asio::co_spawn(m_stream.get_executor(), [self]() { return self->idle_loop(); }, asio::detached);

        if (buffer.size() > 0) {
            if (!feed(static_cast<const uint8_t*>(buffer.data().data()), buffer.size()))
                co_return finish();
            buffer.consume(buffer.size());
        }
        std::vector<uint8_t> chunk(16 * 1024);
        // Reads have no deadline of their own: the idle loop decides when the
        // client has been silent too long, which depends on the streams.
        beast::get_lowest_layer(m_stream).expires_never();
        while (!m_closed && (nghttp2_session_want_read(m_session.get()) || nghttp2_session_want_write(m_session.get()))) {
            auto [error, count] = co_await m_stream.async_read_some(asio::buffer(chunk), use_tuple);
            if (error)
                break;
            m_last_read = std::chrono::steady_clock::now();
            if (!feed(chunk.data(), count))
                break;
        }
        finish();
    }

    [[nodiscard]] bool writer_running() const { return m_writer_running; }

private:
    bool create_session()
    {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0)
            return false;
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Connection::on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Connection::on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Http2Connection::on_data_chunk);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Connection::on_frame);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Connection::on_stream_close);
        nghttp2_session* session = nullptr;
        int created = nghttp2_session_server_new(&session, callbacks, this);
        nghttp2_session_callbacks_del(callbacks);
        if (created != 0)
            return false;
        m_session.reset(session);
        return true;
    }

    bool feed(const uint8_t* data, size_t size)
    {
        auto consumed = nghttp2_session_mem_recv(m_session.get(), data, size);
        wake_writer();
        return consumed >= 0;
    }

    void finish()
    {
        m_closed = true;
        m_idle.cancel();
        wake_writer();
        // Nobody is left to receive what the running handlers would answer.
        std::vector<std::shared_ptr<asio::cancellation_signal>> signals;
        for (auto& [id, signal] : m_handlers)
            signals.push_back(signal);
        for (auto& signal : signals)
            signal->emit(asio::cancellation_type::terminal);
    }

    // A connection is idle when no stream is open: then the client may stay
    // silent for the idle time-out. While a stream is still arriving, the
    // body time-out applies to the silence; while a route works on a stream
    // (a slow page, a ready wait) the client owes us nothing and the
    // connection stays.
    asio::awaitable<void> idle_loop()
    {
        auto self = this->shared_from_this();
        for (;;) {
            if (m_closed)
                co_return;
            auto now = std::chrono::steady_clock::now();
            bool working = false;
            for (const auto& [id, state] : m_streams)
                working = working || state.dispatched;
            std::chrono::steady_clock::time_point deadline;
            if (working)
                deadline = now + m_limits.idle_timeout;
            else if (!m_streams.empty())
                deadline = m_last_read + m_limits.body_timeout;
            else
                deadline = m_last_read + m_limits.idle_timeout;
            bool write_stalled = false;
            if (m_writing_since) {
                auto write_deadline = *m_writing_since + m_limits.body_timeout;
                write_stalled = now >= write_deadline;
                deadline = std::min(deadline, write_deadline);
            }
            if (write_stalled || (!working && now >= deadline)) {
                m_closed = true;
                boost::system::error_code ignored;
                beast::get_lowest_layer(m_stream).socket().cancel(ignored);
                wake_writer();
                co_return;
            }
            m_idle.expires_at(deadline);
            co_await m_idle.async_wait(use_tuple);
        }
    }

    void update_activity()
    {
        bool working = false;
        for (const auto& [id, state] : m_streams)
            working = working || state.dispatched || state.answered_early;
        m_slot->set_activity(working ? ConnectionActivity::busy
                : m_streams.empty()  ? ConnectionActivity::idle
                                     : ConnectionActivity::receiving);
        // A server that stops lets streams in progress finish, then says
        // goodbye with GOAWAY instead of waiting for more.
        if (m_streams.empty() && m_slot->closing() && m_session && !m_closed) {
            nghttp2_session_terminate_session(m_session.get(), NGHTTP2_NO_ERROR);
            wake_writer();
        }
        // The idle loop recomputes its deadline from the new state.
        m_idle.cancel();
    }

    void wake_writer() { m_wake.cancel(); }

    asio::awaitable<void> write_loop()
    {
        auto self = this->shared_from_this();
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done { m_writer_running };
        std::string pending;
        for (;;) {
            pending.clear();
            if (m_session) {
                for (;;) {
                    const uint8_t* data = nullptr;
                    auto length = nghttp2_session_mem_send(m_session.get(), &data);
                    if (length <= 0)
                        break;
                    pending.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
                    if (pending.size() > 256 * 1024)
                        break;
                }
            }
            if (!pending.empty()) {
                // The idle loop watches this write's deadline; the stream's own
                // timer would also cut the reads, which wait without one.
                m_writing_since = std::chrono::steady_clock::now();
                m_idle.cancel();
                auto [error, written] = co_await asio::async_write(m_stream, asio::buffer(pending), use_tuple);
                m_writing_since.reset();
                if (error) {
                    m_closed = true;
                    beast::get_lowest_layer(m_stream).cancel();
                    co_return;
                }
                continue;
            }
            if (m_closed || !m_session
                || (!nghttp2_session_want_read(m_session.get()) && !nghttp2_session_want_write(m_session.get()))) {
                if (!m_closed)
                    beast::get_lowest_layer(m_stream).cancel();
                co_return;
            }
            m_wake.expires_at(asio::steady_timer::time_point::max());
            co_await m_wake.async_wait(use_tuple);
        }
    }

    StreamState* stream_state(int32_t stream_id)
    {
        auto found = m_streams.find(stream_id);
        return found == m_streams.end() ? nullptr : &found->second;
    }

    void dispatch(int32_t stream_id)
    {
        auto* state = stream_state(stream_id);
        if (!state || state->dispatched)
            return;
        state->dispatched = true;
        update_activity();
        auto self = this->shared_from_this();
        // A reset of the stream cancels its handler through this signal, so
        // resetting streams cannot pile up handlers that wait on pages.
        auto signal = std::make_shared<asio::cancellation_signal>();
        m_handlers[stream_id] = signal;
        // The request and its share of the body budget move into the task:
        // the stream may be reset while the route works.
        asio::co_spawn(
            m_stream.get_executor(),
            [self, stream_id, request = std::move(state->request),
                reservation = std::move(state->reservation)]() mutable -> asio::awaitable<void> {
                auto response = co_await self->m_router.handle(request);
                reservation.release();
                self->submit_response(stream_id, std::move(response), request.method == "HEAD");
            },
            asio::bind_cancellation_slot(signal->slot(), [self, stream_id, signal](std::exception_ptr) {
                // Runs on the connection's strand, like everything here.
                auto found = self->m_handlers.find(stream_id);
                if (found != self->m_handlers.end() && found->second == signal)
                    self->m_handlers.erase(found);
            }));
    }

    // Requests this connection has in the works: open streams and handlers
    // still running (a reset stream's handler may need a moment to end).
    [[nodiscard]] size_t requests_in_the_works() const
    {
        size_t waiting = 0;
        for (const auto& [id, state] : m_streams)
            if (!state.dispatched)
                ++waiting;
        return waiting + m_handlers.size();
    }

    void submit_response(int32_t stream_id, HttpResponse response, bool head)
    {
        auto* state = stream_state(stream_id);
        if (!state || m_closed)
            return;
        state->response = std::move(response);
        auto status = std::to_string(state->response.status);
        auto length = std::to_string(state->response.body.size());
        std::vector<nghttp2_nv> headers;
        auto add = [&](const std::string& name, const std::string& value) {
            headers.push_back({ const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(name.data())),
                const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(value.data())), name.size(), value.size(),
                NGHTTP2_NV_FLAG_NONE });
        };
        static const std::string status_name = ":status";
        static const std::string length_name = "content-length";
        add(status_name, status);
        for (const auto& [name, value] : state->response.headers)
            add(name, value);
        add(length_name, length);
        nghttp2_data_provider provider {};
        provider.source.ptr = state;
        provider.read_callback = &Http2Connection::read_body;
        bool has_body = !head && !state->response.body.empty();
        nghttp2_submit_response(m_session.get(), stream_id, headers.data(), headers.size(), has_body ? &provider : nullptr);
        wake_writer();
    }

    static ssize_t read_body(nghttp2_session*, int32_t, uint8_t* buffer, size_t length, uint32_t* flags,
        nghttp2_data_source* source, void*)
    {
        auto* state = static_cast<StreamState*>(source->ptr);
        const auto& body = state->response.body;
        size_t count = std::min(length, body.size() - state->sent);
        std::memcpy(buffer, body.data() + state->sent, count);
        state->sent += count;
        if (state->sent == body.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(count);
    }

    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user)
    {
        auto* self = static_cast<Http2Connection*>(user);
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            if (self->requests_in_the_works() >= max_streams) {
                // Its headers are still decoded (HPACK needs them) but not
                // kept, and no handler runs for it.
                nghttp2_submit_rst_stream(self->m_session.get(), NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                    NGHTTP2_REFUSED_STREAM);
                self->wake_writer();
                return 0;
            }
            auto [entry, added] = self->m_streams.try_emplace(frame->hd.stream_id, self->m_budget);
            entry->second.request.local_port = self->m_local_port;
            self->update_activity();
        }
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t name_length,
        const uint8_t* value, size_t value_length, uint8_t, void* user)
    {
        auto* self = static_cast<Http2Connection*>(user);
        auto* state = self->stream_state(frame->hd.stream_id);
        if (!state)
            return 0;
        // HPACK lets a client name one big header thousands of times for a
        // few bytes each; count what it decodes to and reset the stream past
        // the limit we advertised, before it is stored.
        state->header_bytes += name_length + value_length + 32;
        if (state->header_bytes > max_header_list_bytes) {
            nghttp2_submit_rst_stream(self->m_session.get(), NGHTTP2_FLAG_NONE, frame->hd.stream_id,
                NGHTTP2_ENHANCE_YOUR_CALM);
            state->request = HttpRequest {};
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        std::string key(reinterpret_cast<const char*>(name), name_length);
        std::string text(reinterpret_cast<const char*>(value), value_length);
        if (key == ":method")
            state->request.method = std::move(text);
        else if (key == ":path")
            state->request.target = std::move(text);
        else if (key == ":authority")
            state->request.authority = std::move(text);
        else if (!key.starts_with(":"))
            state->request.headers.emplace_back(std::move(key), std::move(text));
        return 0;
    }

    static int on_data_chunk(nghttp2_session*, uint8_t, int32_t stream_id, const uint8_t* data, size_t length, void* user)
    {
        auto* self = static_cast<Http2Connection*>(user);
        auto* state = self->stream_state(stream_id);
        if (state && state->answered_early) {
            // The body of a request answered from its head is read and
            // dropped: some clients (curl 7.88) throw the answer away when
            // the stream is reset before they finish sending. Past a few
            // bodies' worth the stream is reset all the same.
            state->dropped_bytes += length;
            if (state->dropped_bytes > 4 * max_body_bytes)
                nghttp2_submit_rst_stream(self->m_session.get(), NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_NO_ERROR);
            return 0;
        }
        if (!state || state->dispatched || state->request.body_state != BodyState::complete)
            return 0;
        auto drop_body = [state] {
            state->request.body.clear();
            state->request.body.shrink_to_fit();
            state->reservation.release();
        };
        if (state->request.body.size() + length > max_body_bytes) {
            state->request.body_state = BodyState::too_large;
            drop_body();
            return 0;
        }
        if (!state->reservation.grow_to(state->request.body.size() + length)) {
            state->request.body_state = BodyState::failed;
            state->request.body_failure = std::string(text::bodies_in_flight);
            drop_body();
            return 0;
        }
        state->request.body.append(reinterpret_cast<const char*>(data), length);
        return 0;
    }

    static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user)
    {
        auto* self = static_cast<Http2Connection*>(user);
        bool ends_stream = frame->hd.flags & NGHTTP2_FLAG_END_STREAM;
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST && !ends_stream) {
            // A body follows: refuse from the head first, so a caller without
            // the token never gets a body buffered.
            if (self->m_authority_fixed(frame->hd.stream_id))
                self->answer_from_head(frame->hd.stream_id);
            return 0;
        }
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) && ends_stream) {
            auto* state = self->stream_state(frame->hd.stream_id);
            if (!state || state->answered_early || !self->m_authority_fixed(frame->hd.stream_id))
                return 0;
            self->dispatch(frame->hd.stream_id);
        }
        return 0;
    }

    void answer_from_head(int32_t stream_id)
    {
        auto* state = stream_state(stream_id);
        if (!state)
            return;
        auto answer = m_router.answer_from_head(state->request);
        if (!answer)
            return;
        state->answered_early = true;
        update_activity();
        submit_response(stream_id, std::move(*answer), state->request.method == "HEAD");
    }

    bool m_authority_fixed(int32_t stream_id)
    {
        // HTTP/2 clients may send Host instead of :authority.
        auto* state = stream_state(stream_id);
        if (!state)
            return false;
        if (!state->request.authority)
            if (auto host = state->request.header("host"))
                state->request.authority = std::string(*host);
        return true;
    }

    static int on_stream_close(nghttp2_session*, int32_t stream_id, uint32_t, void* user)
    {
        auto* self = static_cast<Http2Connection*>(user);
        self->m_streams.erase(stream_id);
        // A stream closed before its answer was sent (the client reset it):
        // its handler stops. It stays counted until it has ended.
        if (auto running = self->m_handlers.find(stream_id); running != self->m_handlers.end()) {
            auto signal = running->second;
            signal->emit(asio::cancellation_type::terminal);
        }
        self->update_activity();
        return 0;
    }

    Stream& m_stream;
    const Router& m_router;
    uint16_t m_local_port;
    ConnectionLimits m_limits;
    BodyBudget& m_budget;
    std::shared_ptr<ConnectionSlot> m_slot;
    asio::steady_timer m_wake;
    asio::steady_timer m_idle;
    std::chrono::steady_clock::time_point m_last_read;
    std::optional<std::chrono::steady_clock::time_point> m_writing_since;
    std::unique_ptr<nghttp2_session, SessionDeleter> m_session;
    std::map<int32_t, StreamState> m_streams;
    // The handlers still running, by stream, with the signal that cancels
    // each.
    std::map<int32_t, std::shared_ptr<asio::cancellation_signal>> m_handlers;
    bool m_closed = false;
    bool m_writer_running = false;
};

} // namespace

template <class Stream>
asio::awaitable<void> serve_http2(Stream& stream, beast::flat_buffer& buffer, const ConnectionServices& services)
{
    auto connection = std::make_shared<Http2Connection<Stream>>(stream, services);
    co_await connection->run(buffer);
    // Let the writer flush what is queued (a GOAWAY, the last answers) before
    // the stream goes away with this frame.
    // Requests still running keep the connection object but no longer touch
    // the stream; only the writer does.
    asio::steady_timer settle(stream.get_executor());
    for (int i = 0; connection->writer_running(); ++i) {
        if (i == 50) {
            boost::system::error_code ignored;
            beast::get_lowest_layer(stream).socket().close(ignored);
        }
        settle.expires_after(std::chrono::milliseconds(20));
        co_await settle.async_wait(use_tuple);
    }
}

template asio::awaitable<void> serve_http2<PlainStream>(PlainStream&, beast::flat_buffer&, const ConnectionServices&);
template asio::awaitable<void> serve_http2<TlsStream>(TlsStream&, beast::flat_buffer&, const ConnectionServices&);

} // namespace hub::http
