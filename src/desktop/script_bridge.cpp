/*
 * Links page JavaScript to the native Hub through WebKit script messages. `install_page_bridge`
 * adds a bootstrap script and registers a reply-capable handler. `on_page_message` turns each
 * posted message into a `PageCommand` for the desktop, paired with a `ScriptReplySink` that
 * settles the page's promise. In the other direction, `emit_page_event` runs the page's emit
 * function, `call_page_function` calls a named window function and parses its JSON result, and
 * `evaluate_page_script` runs raw script. Answers may come from worker threads, so reply work and
 * the release of WebKit objects are routed to the UI thread.
 */
#include "desktop/script_bridge.h"

#include "common/debug_log.h"
#include "desktop/gobject_ptr.h"
#include "desktop/gtk_desktop.h"
#include "desktop/gtk_window.h"
#include "desktop/web_view.h"

namespace desktop {

using hub::platform::CommandResponder;
using hub::platform::PageCommand;

namespace {

// Installed before any page script runs, in the top frame only. The page sees
// window.__quillframeIpc.{invoke, listen}; the native side calls
// window.__quillframeEmit. A rejected call carries the native error value.
constexpr const char* bootstrap_script = R"JS((() => {
  'use strict';
  if (window.__quillframeIpc) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quillframeIpc;
  const listeners = new Map();
  const errorValue = (error) => {
    const text = error && typeof error.message === 'string' ? error.message : String(error);
    try { return JSON.parse(text); } catch (_) { return text; }
  };
  // WebKit hands an answer object over as a map without its member order;
  // an answer whose order matters crosses as its JSON text and is read here.
  const answerValue = (value) => value && typeof value === 'object' && typeof value.__quillframeJsonText === 'string'
    ? JSON.parse(value.__quillframeJsonText) : value;
  const invoke = (command, args) => {
    if (!channel) return Promise.reject('the desktop bridge is not available');
    let message = { command: String(command), payload: args === undefined ? null : args };
    // Message passing keeps no typed arrays, so a byte body travels as base64.
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer
        ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      let binary = '';
      for (let start = 0; start < bytes.length; start += 0x8000)
        binary += String.fromCharCode.apply(null, bytes.subarray(start, start + 0x8000));
      message = { command: String(command), bytes: btoa(binary) };
    }
    let sent;
    try { sent = channel.postMessage(message); }
    catch (error) { return Promise.reject(String(error && error.message || error)); }
    return Promise.resolve(sent).then(answerValue, (error) => { throw errorValue(error); });
  };
  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (message) => handler(message);
    listeners.get(name).add(entry);
    return () => { const set = listeners.get(name); if (set) set.delete(entry); };
  };
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (set) {
      for (const entry of Array.from(set)) {
        try { entry({ event, payload }); } catch (error) { console.error(error); }
      }
    }
    window.dispatchEvent(new CustomEvent(event, { detail: payload }));
  };
  Object.defineProperty(window, '__quillframeIpc', { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__quillframeEmit', { value: emit });
})();)JS";

// Run as an async function body whose variables `event` and `payload` come from the argument
// dictionary. `payload` must be JSON text, because it is parsed in the page. On a page without the
// bootstrap, nothing happens.
constexpr const char* emit_body =
    "if (typeof window.__quillframeEmit === 'function') window.__quillframeEmit(event, JSON.parse(payload));";

// Polls every 25 ms until `window[name]` is a function or `wait` milliseconds of `Date.now()` have
// passed; for example, a wait of 1000 allows about 40 polls. The result goes back as JSON text,
// with `undefined` sent as 'null', so the native side always gets parseable text.
constexpr const char* call_body = R"JS(
const deadline = Date.now() + wait;
let target = window[name];
while (typeof target !== 'function' && Date.now() < deadline) {
  await new Promise((resolve) => setTimeout(resolve, 25));
  target = window[name];
}
if (typeof target !== 'function') throw new Error('page function ' + name + ' is not defined');
const value = await target.apply(window, JSON.parse(args));
const text = JSON.stringify(value);
return text === undefined ? 'null' : text;
)JS";

// Compact output with non-ASCII kept as it is. Invalid UTF-8 in strings is replaced instead of
// throwing, so a bad string cannot abort an answer.
std::string dump_json(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// GVariant strings must be UTF-8.
GVariant* utf8_variant(const std::string& text)
{
    // Valid text is used as it is. Otherwise the invalid bytes are replaced by `g_utf8_make_valid`
    // and the variant copies the result before the temporary is freed.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return g_variant_new_string(text.c_str());
    GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

// A WebKit or JavaScriptCore object shared by the parties of one answer. The
// sink and its answer tasks may be dropped on a worker thread, in any order;
// whichever copy goes last, the object is released on the UI thread, the only
// one WebKit allows to touch it.
template <class T>
std::shared_ptr<T> share_released_on_ui(GtkDesktop& desktop, T* object, void (*release)(T*))
{
    // The deleter captures the desktop by reference, so the desktop must outlive every copy of the
    // pointer.
    return std::shared_ptr<T>(object, [&desktop, release](T* pointer) {
        if (desktop.on_ui_thread())
            release(pointer);
        else
            desktop.post_ui([pointer, release] { release(pointer); });
    });
}

void unref_reply(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }
void unref_context(JSCContext* context) { g_object_unref(context); }

// Answers on the UI thread, where WebKit wants its reply objects used.
class ScriptReplySink final : public CommandResponder::Sink {
public:
    // Takes its own references to the reply and the JS context, so both outlive the signal handler
    // that created the sink.
    ScriptReplySink(GtkDesktop& desktop, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_desktop(desktop)
        , m_reply(share_released_on_ui(desktop, webkit_script_message_reply_ref(reply), unref_reply))
        , m_context(share_released_on_ui(desktop, static_cast<JSCContext*>(g_object_ref(context)), unref_context))
    {
    }

    void resolve(nlohmann::json value) override
    {
        // The answer is built in the page's own JS context from the JSON text; when that yields no
        // value, the page receives null instead.
        answer([reply = m_reply, context = m_context, text = dump_json(value)] {
            auto result = adopt_object(jsc_value_new_from_json(context.get(), text.c_str()));
            if (!result)
                result = adopt_object(jsc_value_new_null(context.get()));
            webkit_script_message_reply_return_value(reply.get(), result.get());
        });
    }

    // Wraps the text in an object with one string member, which keeps the member order intact on
    // the way to the page.
    void resolve_text(std::string json_text) override
    {
        // The page's bridge reads the text back in its own order (see answerValue).
        nlohmann::json wrapper = {{"__quillframeJsonText", std::move(json_text)}};
        resolve(std::move(wrapper));
    }

    // The error crosses as JSON text and the page's `errorValue` parses it back. For example, the
    // string `invalid command message` arrives in the page as that same string, not as its quoted
    // JSON form.
    void reject(nlohmann::json error) override
    {
        answer([reply = m_reply, text = dump_json(error)] {
            webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
        });
    }

private:
    // The tasks hold their own copies of the shared pointers, so a posted task still has live
    // objects even after the sink is gone.
    void answer(std::function<void()> task)
    {
        if (m_desktop.on_ui_thread())
            task();
        else
            m_desktop.post_ui(std::move(task));
    }

    GtkDesktop& m_desktop;
    std::shared_ptr<WebKitScriptMessageReply> m_reply;
    std::shared_ptr<JSCContext> m_context;
};

// Decodes the base64 string the bootstrap made from a byte body; a null decode result gives an
// empty vector.
std::vector<std::uint8_t> read_byte_body(JSCValue* encoded)
{
    GCharPtr text(jsc_value_to_string(encoded));
    gsize size = 0;
    GCharPtr decoded(reinterpret_cast<gchar*>(g_base64_decode(text ? text.get() : "", &size)));
    const auto* data = reinterpret_cast<const std::uint8_t*>(decoded.get());
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

// The argument stays JSON text here: the Hub reads it once it knows what the
// command may carry, and a report too large for its command is never parsed.
hub::platform::PageArguments read_payload(JSCValue* payload)
{
    // A missing, undefined or null payload becomes JSON null; anything else is kept as unindented
    // JSON text.
    if (!payload || jsc_value_is_undefined(payload) || jsc_value_is_null(payload))
        return nlohmann::json();
    GCharPtr text(jsc_value_to_json(payload, 0));
    if (!text)
        return nlohmann::json();
    return hub::platform::JsonText {std::string(text.get())};
}

// Heap state for one page call, handed through WebKit's user data and owned by `finish_page_call`
// from then on.
struct PageCallState {
    GtkDesktop* desktop;
    hub::platform::PageCallCallback done;
};

void finish_page_call(GObject* source, GAsyncResult* result, gpointer data)
{
    // Taking ownership first means the state is freed on every path, including an empty callback
    // or an error.
    std::unique_ptr<PageCallState> state(static_cast<PageCallState*>(data));
    GError* raw_error = nullptr;
    auto value = adopt_object(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
    GErrorPtr error(raw_error);
    if (!state->done)
        return;
    if (error) {
        state->done(common::Error(error->message ? error->message : "the page call failed"));
        return;
    }
    GCharPtr text(value ? jsc_value_to_string(value.get()) : nullptr);
    // Parsing without exceptions means text that is not JSON yields a null value rather than an
    // error.
    auto parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
    state->done(parsed.is_discarded() ? nlohmann::json() : std::move(parsed));
}

void finish_emit(GObject* source, GAsyncResult* result, gpointer)
{
    GError* raw_error = nullptr;
    // Finishing the call collects its result and error so that both are released, even though
    // nothing is reported.
    auto value = adopt_object(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
    GErrorPtr error(raw_error);  // a page that is gone or navigating: nothing to tell
}

void finish_evaluation(GObject* source, GAsyncResult* result, gpointer)
{
    GError* raw_error = nullptr;
    auto value = adopt_object(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
    // The caller was answered at hand-over; the wrapper reports a script's
    // own errors to the page console and the result slot.
    GErrorPtr error(raw_error);
}

} // namespace

// Injected into the top frame at document start, so the bridge exists before any page script runs.
// The handler is registered in the default script world.
void install_page_bridge(WebKitUserContentManager* manager)
{
    WebKitUserScript* script = webkit_user_script_new(bootstrap_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, message_handler_name, nullptr);
}

// Returns TRUE in every case, telling WebKit that the reply is handled; it is settled later
// through the sink. Only an object with a string `command` is accepted; anything else is rejected
// at once.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* context = static_cast<BridgeContext*>(data);
    GtkDesktop& desktop = *context->desktop;
    auto sink = std::make_unique<ScriptReplySink>(desktop, reply, jsc_value_get_context(message));

    std::string name;
    JSCValue* payload = nullptr;
    GObjectPtr<JSCValue> command_value;
    GObjectPtr<JSCValue> payload_value;
    GObjectPtr<JSCValue> bytes_value;
    if (jsc_value_is_object(message)) {
        command_value = adopt_object(jsc_value_object_get_property(message, "command"));
        payload_value = adopt_object(jsc_value_object_get_property(message, "payload"));
        payload = payload_value.get();
        if (jsc_value_object_has_property(message, "bytes"))
            bytes_value = adopt_object(jsc_value_object_get_property(message, "bytes"));
    }
    if (!command_value || !jsc_value_is_string(command_value.get())) {
        sink->reject(nlohmann::json("invalid command message"));
        return TRUE;
    }
    GCharPtr command_text(jsc_value_to_string(command_value.get()));
    name = command_text ? command_text.get() : "";

    PageCommand command;
    command.name = name;
    command.window_label = context->window_label;
    // The page URI, and from it the origin, is read from the view when the command arrives. It is
    // empty if the window is no longer known.
    if (DesktopWindow* window = desktop.find_window(context->window_label)) {
        const char* uri = webkit_web_view_get_uri(window->web_view());
        command.page_uri = uri ? uri : "";
    }
    command.origin = origin_of(command.page_uri);
    // A string `bytes` member takes precedence over `payload`, matching the bootstrap, which sends
    // only one of the two.
    if (bytes_value && jsc_value_is_string(bytes_value.get()))
        command.arguments = read_byte_body(bytes_value.get());
    else
        command.arguments = read_payload(payload);
    desktop.dispatch_command(std::move(command), CommandResponder(name, std::move(sink)));
    return TRUE;
}

// Fire-and-forget: the page gets the payload only if it is valid JSON text, and failures are
// dropped in `finish_emit`.
void emit_page_event(WebKitWebView* web_view, const std::string& event, const std::string& payload_text)
{
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", utf8_variant(event));
    g_variant_builder_add(&arguments, "{sv}", "payload", utf8_variant(payload_text));
    // WebKit reads the arguments during the call and leaves a floating
    // variant floating: unless it is ours to free, every event (an apply's
    // carries its whole document) would stay in the Hub for its life.
    const GVariantPtr argument_variant = ref_sink_variant(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(web_view, emit_body, -1, argument_variant.get(), nullptr, nullptr,
                                                   nullptr, finish_emit, nullptr);
}

// Fire-and-forget: the script runs in the default world with no source URI, and its result is
// discarded in `finish_evaluation`.
void evaluate_page_script(WebKitWebView* web_view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finish_evaluation, nullptr);
}

void call_page_function(GtkDesktop& desktop, WebKitWebView* web_view, const std::string& function_name,
                        const nlohmann::json& arguments, hub::platform::PageCallOptions options,
                        hub::platform::PageCallCallback done)
{
    // Written from the arguments as they are: a copy of a large document's
    // tree would cost ten times its text for the length of the call.
    const std::string argument_text
        = arguments.is_array() ? dump_json(arguments) : dump_json(nlohmann::json::array({arguments}));
    GVariantBuilder variables;
    g_variant_builder_init(&variables, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&variables, "{sv}", "name", utf8_variant(function_name));
    g_variant_builder_add(&variables, "{sv}", "args", utf8_variant(argument_text));
    // The count is compared with `Date.now()` in the page, which counts in milliseconds.
    g_variant_builder_add(&variables, "{sv}", "wait",
                          g_variant_new_double(static_cast<double>(options.wait_for_function.count())));
    // Ours to free once the call has read it, as in emit_page_event.
    const GVariantPtr variable_variant = ref_sink_variant(g_variant_builder_end(&variables));
    // Ownership of the new state passes to `finish_page_call`, which runs once when the call ends.
    webkit_web_view_call_async_javascript_function(web_view, call_body, -1, variable_variant.get(), nullptr, nullptr,
                                                   nullptr, finish_page_call,
                                                   new PageCallState{&desktop, std::move(done)});
}

} // namespace desktop
